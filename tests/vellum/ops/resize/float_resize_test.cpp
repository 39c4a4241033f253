// Resize of "F" and "I" images, and the Resize kernel's dispatch.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "test_images.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/resize/execute.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/resize_register.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::resize::float_resize;
using vellum::ops::resize::execute::execute_resize;
using vellum::ops::vlm_resize::filter_from_resample;
using vellum::error::VlmError;

using resize_test::random_floats;

TEST(ResizeF, MatchesNaiveReferenceInBothPassOrders) {
    std::mt19937 rng(99);
    struct Case {
        std::uint32_t w, h, ow, oh;
        ResampleFilter f;
    } cases[] = {
        {40, 3, 10, 5, ResampleFilter::Bicubic},   // 16 taps: all separately rounded
        {64, 4, 4, 2, ResampleFilter::Box},         // 16:1 box
        {37, 5, 1, 2, ResampleFilter::Lanczos},     // 37 * 3 * 2 taps: 16 x k plus a fused tail
        {9, 7, 9, 3, ResampleFilter::Hamming},      // width kept: no horizontal pass
        {9, 7, 4, 7, ResampleFilter::Bilinear},     // height kept: no vertical pass
        {13, 8, 29, 17, ResampleFilter::Lanczos},   // upscale
    };
    for (const Case& c : cases) {
        const auto v = random_floats(rng, std::size_t{c.w} * c.h);
        const auto r = resize_f(words_image(c.w, c.h, v), c.ow, c.oh, c.f);
        ASSERT_TRUE(r);
        const auto fk = float_filter_kernel(c.f);
        const auto want = naive::resize_f(v, c.w, c.h, c.ow, c.oh, fk.kernel, fk.support, c.ow == c.w, c.oh == c.h);
        EXPECT_EQ(words_of<std::uint32_t>(*r), words_of<std::uint32_t>(words_image(c.ow, c.oh, want)))
            << c.w << "x" << c.h << " -> " << c.ow << "x" << c.oh;
    }
}

// The row kernels (compiled per processor, fused steps as single instructions
// where the processor has them) on images large enough to be split over the pool,
// with odd sides, and again with the whole resize on one thread.
TEST(ResizeF, RowKernelsMatchNaiveReferenceOnPoolAndOneThread) {
    std::mt19937 rng(69);
    struct Case {
        std::uint32_t w, h, ow, oh;
        ResampleFilter f;
    } cases[] = {
        {203, 157, 101, 79, ResampleFilter::Bilinear},  // the half-size shrink
        {331, 45, 17, 91, ResampleFilter::Lanczos},      // 20:1 across: 16 split taps and a fused tail
        {15, 9, 61, 37, ResampleFilter::Bicubic},        // enlargement
        // Exact shrinks across: equally weighted windows summed across positions.
        {202, 31, 101, 17, ResampleFilter::Bilinear},
        {340, 23, 17, 11, ResampleFilter::Lanczos},  // 20:1, 120 taps: 112 split and 8 fused
        {99, 30, 33, 10, ResampleFilter::Bicubic},
        // Enough output rows that the two passes stream through blocks of lines
        // (blocks over the pool, lines shared by neighbouring blocks computed again).
        {61, 301, 29, 149, ResampleFilter::Bilinear},
        {23, 300, 37, 451, ResampleFilter::Lanczos},  // enlargement: taller blocks
        {45, 257, 44, 130, ResampleFilter::Bicubic},
        // Box halvings streamed: equal windows across, uneven ones down (odd
        // height); window lines of 61 and 64 words padded to whole cache lines
        // or already whole.
        {122, 301, 61, 150, ResampleFilter::Box},
        {128, 257, 64, 128, ResampleFilter::Box},
    };
    for (const Case& c : cases) {
        const auto v = random_floats(rng, std::size_t{c.w} * c.h);
        const auto fk = float_filter_kernel(c.f);
        const auto want = naive::resize_f(v, c.w, c.h, c.ow, c.oh, fk.kernel, fk.support, false, false);
        std::vector<std::int32_t> iv(v.size());
        for (auto& x : iv) x = std::int32_t(rng());
        const auto want_i = naive::resize_i(iv, c.w, c.h, c.ow, c.oh, fk.kernel, fk.support, c.w, c.h);
        for (bool one : {false, true}) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (one ? " one thread" : " pool"));
            vellum::error::VlmResult<DynamicImage> f = std::unexpected(VlmError::internal_error("not run"));
            vellum::error::VlmResult<DynamicImage> i = f;
            const auto work = [&] {
                f = resize_f(words_image(c.w, c.h, v), c.ow, c.oh, c.f);
                i = resize_i(words_image(c.w, c.h, iv), c.ow, c.oh, c.f);
            };
            // A loop started inside a pool task runs inline: the whole resize on one thread.
            if (one) vellum::compute::parallel::parallel_for(0, 1, 1, [&](std::size_t, std::size_t) { work(); });
            else work();
            ASSERT_TRUE(f && i);
            EXPECT_EQ(words_of<std::uint32_t>(*f), words_of<std::uint32_t>(words_image(c.ow, c.oh, want)));
            EXPECT_EQ(words_of<std::int32_t>(*i), want_i);
        }
    }
}

TEST(ResizeF, TallNarrowImagesRunTheVerticalPassFirst) {
    std::mt19937 rng(4);
    const auto v = random_floats(rng, 10 * 2000);
    const auto r = resize_f(words_image(10, 2000, v), 5, 10, ResampleFilter::Bilinear);
    ASSERT_TRUE(r);
    // Vertical first (fused), then horizontal (fused under 16 taps): build that order naively.
    const auto fk = float_filter_kernel(ResampleFilter::Bilinear);
    std::vector<float> t(10 * 2000);
    for (std::size_t y = 0; y < 2000; ++y)
        for (std::size_t x = 0; x < 10; ++x) t[x * 2000 + y] = v[y * 10 + x];
    const auto vert = naive::resize_f(t, 2000, 10, 10, 10, fk.kernel, fk.support, false, true);  // columns as rows
    std::vector<float> mid(10 * 10);
    for (std::size_t x = 0; x < 10; ++x)
        for (std::size_t y = 0; y < 10; ++y) mid[y * 10 + x] = vert[x * 10 + y];
    const auto want = naive::resize_f(mid, 10, 10, 5, 10, fk.kernel, fk.support, false, true);
    EXPECT_EQ(words_of<float>(*r), want);
    // Same width: plain order, no horizontal pass.
    const auto same_w = resize_f(words_image(10, 2000, v), 10, 10, ResampleFilter::Bilinear);
    EXPECT_EQ(words_of<float>(*same_w), naive::resize_f(v, 10, 2000, 10, 10, fk.kernel, fk.support, true, false));
    // An exact 2:1 across, wide enough for the positions to be summed side by side.
    const auto u = random_floats(rng, 40 * 4001);
    const auto r2 = resize_f(words_image(40, 4001, u), 20, 9, ResampleFilter::Hamming);
    ASSERT_TRUE(r2);
    const auto hk = float_filter_kernel(ResampleFilter::Hamming);
    std::vector<float> t2(40 * 4001);
    for (std::size_t y = 0; y < 4001; ++y)
        for (std::size_t x = 0; x < 40; ++x) t2[x * 4001 + y] = u[y * 40 + x];
    const auto vert2 = naive::resize_f(t2, 4001, 40, 9, 40, hk.kernel, hk.support, false, true);
    std::vector<float> mid2(40 * 9);
    for (std::size_t x = 0; x < 40; ++x)
        for (std::size_t y = 0; y < 9; ++y) mid2[y * 40 + x] = vert2[x * 9 + y];
    EXPECT_EQ(words_of<float>(*r2), naive::resize_f(mid2, 40, 9, 20, 9, hk.kernel, hk.support, false, true));
}

TEST(ResizeF, UniformImagesAreReplicated) {
    const auto ones = resize_f(words_image(7, 5, std::vector<float>(35, 1.5f)), 12, 3, ResampleFilter::Lanczos);
    for (float x : words_of<float>(*ones)) EXPECT_EQ(x, 1.5f);
    const auto negz = resize_f(words_image(7, 5, std::vector<float>(35, -0.0f)), 3, 2, ResampleFilter::Bilinear);
    for (float x : words_of<float>(*negz)) {
        EXPECT_EQ(x, 0.0f);
        EXPECT_FALSE(std::signbit(x));
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto nans = resize_f(words_image(4, 4, std::vector<float>(16, nan)), 2, 2, ResampleFilter::Bicubic);
    for (float x : words_of<float>(*nans)) EXPECT_TRUE(std::isnan(x));
}

TEST(ResizeI, MatchesNaiveReferenceWithRoundingAndSaturation) {
    std::mt19937 rng(8);
    std::vector<std::int32_t> v(11 * 6);
    for (auto& x : v) x = std::int32_t(rng());
    const auto fk = float_filter_kernel(ResampleFilter::Lanczos);
    const auto r = resize_i(words_image(11, 6, v), 5, 13, ResampleFilter::Lanczos);
    ASSERT_TRUE(r);
    EXPECT_EQ(words_of<std::int32_t>(*r), naive::resize_i(v, 11, 6, 5, 13, fk.kernel, fk.support, 11, 6));

    // Lanczos overshoot next to the maximum saturates.
    const std::vector<std::int32_t> edge = {0, 0, 0, 2147483647, 2147483647, 2147483647};
    const auto up = resize_i(words_image(6, 1, edge), 17, 1, ResampleFilter::Lanczos);
    std::int32_t top = 0;
    for (auto x : words_of<std::int32_t>(*up)) top = std::max(top, x);
    EXPECT_EQ(top, 2147483647);
    // Halves round away from zero: a 2:1 box average of (-2, -3) and (2, 3).
    const auto half = resize_i(words_image(4, 1, std::vector<std::int32_t>{-2, -3, 2, 3}), 2, 1, ResampleFilter::Box);
    EXPECT_EQ(words_of<std::int32_t>(*half), (std::vector<std::int32_t>{-3, 3}));
}

TEST(ResizeI, NearestMapsEachPixelOnItsOwn) {
    const auto r = resize_i(words_image(3, 1, std::vector<std::int32_t>{10, 20, 30}), 5, 1, ResampleFilter::Nearest);
    EXPECT_EQ(words_of<std::int32_t>(*r), (std::vector<std::int32_t>{10, 10, 20, 30, 30}));
    const auto s = resize_i(words_image(2, 1, std::vector<std::int32_t>{1, 2}), 7, 1, ResampleFilter::Nearest);
    EXPECT_EQ(words_of<std::int32_t>(*s)[3], 2);  // (3.5 * 2) / 7 = 1
}

TEST(ExecuteResize, DispatchByMode) {
    // "1": resampled grey thresholded at 128.
    const std::vector<std::uint8_t> corner = {255, 255, 255, 0, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0};
    const auto grey = vellum::ops::vlm_resize::vlm_resize(image8(4, 4, 1, corner), 2, 2,
                                                        vellum::ops::vlm_resize::ResampleFilter::Bilinear, "L");
    std::vector<std::uint8_t> want = bytes_of(*grey);
    bool has_mid_grey = false;
    for (auto& v : want) {
        has_mid_grey |= v != 0 && v != 255;
        v = v >= 128 ? 255 : 0;
    }
    EXPECT_TRUE(has_mid_grey);
    const auto bw = execute_resize(image8(4, 4, 1, corner), 2, 2, 1, "1");
    ASSERT_TRUE(bw);
    ASSERT_EQ(bw->tag(), DynamicTag::ImageLuma8);
    const std::vector<std::uint8_t> got = bytes_of(*bw);
    EXPECT_EQ(got, want);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], 255);
    EXPECT_EQ(got[3], 0);
    // Zero-area requests come back in the source layout, also for 16-bit ones.
    const auto z = execute_resize(DynamicImage(ImageRgb16(3, 3)), 0, 2, 2, std::nullopt);
    ASSERT_TRUE(z);
    EXPECT_EQ(z->tag(), DynamicTag::ImageRgb16);
    EXPECT_EQ(z->dimensions(), (std::pair{0u, 2u}));
    // "F" goes to the float resize; the same bytes without the mode are plain RGBA.
    const auto f = words_image(4, 1, std::vector<float>{1.0f, 2.0f, 3.0f, 4.0f});
    EXPECT_EQ(words_of<float>(*execute_resize(f, 2, 1, 4, "F")), (std::vector<float>{1.5f, 3.5f}));
    EXPECT_NE(words_of<float>(*execute_resize(f, 2, 1, 4, "RGBA")), (std::vector<float>{1.5f, 3.5f}));
    const auto bad = execute_resize(f, 2, 1, 9, std::nullopt);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), VlmError::Kind::ValueError);
}

TEST(ResizeAdapters, RejectOtherOperationsAndRunTheirKernels) {
    using namespace vellum::ops::resize_register;
    using vellum::pipeline::PipelineOp;
    const DynamicImage img = image8(4, 4, 1, std::vector<std::uint8_t>(16, 100));
    const PipelineOp reduce{PipelineOp::Reduce{2, 2}};
    const PipelineOp resize{PipelineOp::Resize{1, 2, 2}};
    const PipelineOp thumb{PipelineOp::Thumbnail{1, 2, 2}};
    const struct {
        decltype(&resize_cpu_adapter) fn;
        const PipelineOp* right;
        const PipelineOp* wrong;
        const char* message;
    } rows[] = {{resize_cpu_adapter, &resize, &reduce, "expected Resize op"},
                {reduce_cpu_adapter, &reduce, &thumb, "expected Reduce op"},
                {thumbnail_cpu_adapter, &thumb, &resize, "expected Thumbnail op"}};
    for (const auto& r : rows) {
        const auto bad = r.fn(img, *r.wrong, std::nullopt);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error(), VlmError::value_error(r.message));
        const auto ok = r.fn(img, *r.right, std::string("L"));
        ASSERT_TRUE(ok) << r.message;
        EXPECT_EQ(*ok, image8(2, 2, 1, std::vector<std::uint8_t>(4, 100)));
    }
    const auto thumb0 = thumbnail_cpu_adapter(img, PipelineOp{PipelineOp::Thumbnail{1, 0, 2}}, std::nullopt);
    EXPECT_EQ(thumb0.error(), VlmError::value_error("thumbnail size must be > 0"));
    const auto keys = resize_cpu_adapters();
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(keys[0].key, "Resize");
    EXPECT_EQ(keys[1].key, "Thumbnail");
    EXPECT_EQ(keys[2].key, "Reduce");
}

}  // namespace
