// "F" and "I" images (one 32-bit number per pixel in four-byte storage) through the
// general resizes: vlm_resize and vlm_resize_boxed must weight the numbers, not
// their four bytes, and agree with the 32-bit resizes and the naive reference.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "test_images.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
using vellum::ops::resize::float_resize::resize_f;
using vellum::ops::resize::float_resize::resize_i;

using resize_test::random_floats;

std::vector<std::int32_t> random_ints(std::mt19937& rng, std::size_t n) {
    std::vector<std::int32_t> v(n);
    for (auto& x : v) x = std::int32_t(rng()) >> (rng() % 24);
    return v;
}

// The naive "I" region resize with the box start: the region tables weight with the
// 8-bit kernel set and their centres move by the box start.
std::vector<std::int32_t> naive_i_region(const std::vector<std::int32_t>& s, long w, long h, long ow, long oh,
                                         ResampleFilter f, float x0, float y0, float x1, float y1) {
    const FilterKernel fk = filter_from_resample(f);
    auto r32 = [](double v) {
        const double r = v < 0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5);
        return std::int32_t(std::clamp(r, -2147483648.0, 2147483647.0));
    };
    std::vector<std::int32_t> mid(ow * h), o(ow * oh);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < ow; ++x) {
            const auto t = naive::taps(x, w, fk.kernel, fk.support, double(x1 - x0) / double(ow), x0, false);
            double acc = 0;
            for (std::size_t i = 0; i < t.w.size(); ++i) acc = std::fma(t.w[i], double(s[y * w + t.first + long(i)]), acc);
            mid[y * ow + x] = r32(acc);
        }
    for (long y = 0; y < oh; ++y) {
        const auto t = naive::taps(y, h, fk.kernel, fk.support, double(y1 - y0) / double(oh), y0, false);
        for (long x = 0; x < ow; ++x) {
            double acc = 0;
            for (std::size_t j = 0; j < t.w.size(); ++j) acc = std::fma(t.w[j], double(mid[(t.first + long(j)) * ow + x]), acc);
            o[y * ow + x] = r32(acc);
        }
    }
    return o;
}

TEST(ScalarResizeRoutes, VlmResizeOfFAndIEqualsTheThirtyTwoBitResizes) {
    std::mt19937 rng(27);
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t w = 1 + rng() % 12, h = 1 + rng() % 12, ow = 1 + rng() % 15, oh = 1 + rng() % 15;
        const auto filter = static_cast<ResampleFilter>(rng() % 6);
        const DynamicImage f = words_image(w, h, random_floats(rng, std::size_t{w} * h));
        const DynamicImage i = words_image(w, h, random_ints(rng, std::size_t{w} * h));
        const auto gf = vlm_resize(f, ow, oh, filter, "F");
        const auto gi = vlm_resize(i, ow, oh, filter, "I");
        ASSERT_TRUE(gf && gi);
        EXPECT_EQ(*gf, *resize_f(f, ow, oh, filter)) << w << "x" << h << "->" << ow << "x" << oh;
        EXPECT_EQ(*gi, *resize_i(i, ow, oh, filter)) << w << "x" << h << "->" << ow << "x" << oh;
    }
}

TEST(ScalarResizeRoutes, FourByOneFloatRowKeepsItsValues) {
    // Read as bytes the row gave garbage such as -4.9e-38; as numbers every output
    // lies within the input's range and matches the naive reference.
    const std::vector<float> row = {12.5f, 40.0f, 57.25f, 4.0f};
    const auto got = vlm_resize(words_image(4, 1, row), 3, 1, ResampleFilter::Bilinear, "F");
    ASSERT_TRUE(got);
    const FilterKernel fk = filter_from_resample(ResampleFilter::Bilinear);
    const auto want = naive::resize_f(row, 4, 1, 3, 1, fk.kernel, fk.support, false, true);
    EXPECT_EQ(words_of<float>(*got), want);
    for (float v : words_of<float>(*got)) EXPECT_TRUE(v >= 4.0f && v <= 57.25f) << v;
}

TEST(ScalarResizeRoutes, IntegerRegionsAnywhereInTheSource) {
    std::mt19937 rng(31);
    struct Box {
        float x0, y0, x1, y1;
        std::uint32_t ow, oh;
    };
    const Box boxes[] = {{2.5f, 1.0f, 9.0f, 6.75f, 4, 3},  {0.0f, 0.0f, 11.0f, 8.0f, 5, 9},
                         {3.25f, 2.5f, 5.5f, 4.0f, 7, 6}, {1.0f, 0.0f, 10.0f, 8.0f, 9, 8}};
    for (const Box& b : boxes)
        for (auto filter : {ResampleFilter::Bilinear, ResampleFilter::Bicubic, ResampleFilter::Lanczos,
                            ResampleFilter::Box, ResampleFilter::Hamming}) {
            const auto v = random_ints(rng, 11 * 8);
            const auto got = vlm_resize_boxed(words_image(11, 8, v), b.ow, b.oh, filter, "I", b.x0, b.y0, b.x1, b.y1);
            ASSERT_TRUE(got);
            EXPECT_EQ(words_of<std::int32_t>(*got), naive_i_region(v, 11, 8, b.ow, b.oh, filter, b.x0, b.y0, b.x1, b.y1))
                << b.x0 << "," << b.y0 << "," << b.x1 << "," << b.y1 << " filter " << int(filter);
        }
    // Nearest copies whole samples, and a whole-pixel box of the output size crops.
    const std::vector<std::int32_t> v = {-1, 70000, -70000, 5, 1 << 30, -(1 << 30)};
    const auto near = vlm_resize_boxed(words_image(3, 2, v), 2, 1, ResampleFilter::Nearest, "I", 0, 0, 3, 1);
    ASSERT_TRUE(near);
    EXPECT_EQ(words_of<std::int32_t>(*near), (std::vector<std::int32_t>{-1, -70000}));
    const auto crop = vlm_resize_boxed(words_image(3, 2, v), 2, 1, ResampleFilter::Bicubic, "I", 1, 1, 3, 2);
    ASSERT_TRUE(crop);
    EXPECT_EQ(words_of<std::int32_t>(*crop), (std::vector<std::int32_t>{1 << 30, -(1 << 30)}));
}

}  // namespace
