// Region resize of 8-bit, "F", "I" and 16-bit images.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "test_images.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
using vellum::error::VlmError;

// Random sources of 2 to 31 pixels per side, outputs of 1 to 30, 1 to 4 channels and five filter
// values, each resized over a random fractional box compared with the naive reference.
TEST(ResizeBoxed, MatchesNaiveReferenceOverRandomBoxes) {
    std::mt19937 rng(31);
    for (int round = 0; round < 120; ++round) {
        const std::uint32_t w = 2 + rng() % 30, h = 2 + rng() % 30;
        const std::uint32_t ow = 1 + rng() % 30, oh = 1 + rng() % 30;
        const std::size_t ch = 1 + rng() % 4;
        const auto filter = static_cast<ResampleFilter>(1 + rng() % 5);
        std::uniform_real_distribution<float> pos(0.0f, 1.0f);
        const float x0 = pos(rng) * float(w) / 2, y0 = pos(rng) * float(h) / 2;
        // The box starts in the first half of the image and is at least 0.5 pixel wide; x0 + 0.5 +
        // pos × (w − x0 − 0.5) never passes w, so the box stays inside the image. The same holds
        // for y1.
        const float x1 = x0 + 0.5f + pos(rng) * (float(w) - x0 - 0.5f);
        const float y1 = y0 + 0.5f + pos(rng) * (float(h) - y0 - 0.5f);
        const DynamicImage src = image8(w, h, ch, random_bytes(rng, std::size_t{w} * h * ch, ch, true));
        const auto got = vlm_resize_boxed(src, ow, oh, filter, std::nullopt, x0, y0, x1, y1);
        ASSERT_TRUE(got);
        const FilterKernel fk = filter_from_resample(filter);
        // Two- and four-channel images carry alpha, so the reference is asked to premultiply as
        // the library does.
        const bool alpha = ch == 2 || ch == 4;
        // The box enters as start and single-precision width, as the kernel forms it.
        const naive::Img8 want2 = naive::resize8(as_naive(src), ow, oh, fk.kernel, fk.support, double(x0), double(y0),
                                                 double(x0) + double(x1 - x0), double(y0) + double(y1 - y0), alpha);
        ASSERT_EQ(bytes_of(*got), want2.px) << w << "x" << h << " box " << x0 << "," << y0 << "," << x1 << "," << y1
                                            << " -> " << ow << "x" << oh << " f" << int(filter);
    }
}

TEST(ResizeBoxed, CopyAndCropShortcuts) {
    std::mt19937 rng(2);
    for (std::size_t ch : {1u, 4u}) {
        const DynamicImage src = image8(130, 90, ch, random_bytes(rng, 130 * 90 * ch, ch, true));
        // A box covering the whole image at the source size must give back an identical image.
        EXPECT_EQ(*vlm_resize_boxed(src, 130, 90, ResampleFilter::Lanczos, std::nullopt, 0, 0, 130, 90), src);
    }
    const DynamicImage grey = image8(130, 90, 1, random_bytes(rng, 130 * 90, 1, false));
    // An integer box exactly the size of the output equals a plain crop of that region.
    EXPECT_EQ(*vlm_resize_boxed(grey, 100, 50, ResampleFilter::Bicubic, std::nullopt, 10, 20, 110, 70),
              grey.crop_imm(10, 20, 100, 50));
    // The same box on RGBA premultiplies: colour 1 at alpha 2 comes back as 0.
    std::vector<std::uint8_t> px(130 * 90 * 4, 255);
    // Source pixel (15, 25) becomes output pixel (5, 5), since the box starts at (10, 20).
    px[(25 * 130 + 15) * 4 + 0] = 1;
    px[(25 * 130 + 15) * 4 + 3] = 2;
    const auto rgba = vlm_resize_boxed(image8(130, 90, 4, px), 100, 50, ResampleFilter::Bicubic, std::nullopt, 10,
                                       20, 110, 70);
    // Premultiplying gives (1 × 2 + 127) / 255 = 0, and 0 cannot be restored, so the colour reads
    // 0 while alpha stays 2.
    EXPECT_EQ(rgba->get_if<ImageRgba8>()->get_pixel(5, 5).data[0], 0);
    EXPECT_EQ(rgba->get_if<ImageRgba8>()->get_pixel(5, 5).data[3], 2);
    // A box of the output size that leaves the source is resampled, not cropped out of bounds.
    const auto outside = vlm_resize_boxed(grey, 100, 50, ResampleFilter::Bilinear, std::nullopt, 100, 60, 200, 110);
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->dimensions(), (std::pair{100u, 50u}));
}

TEST(ResizeBoxed, HalfPixelShiftRunsTheHorizontalPass) {
    const DynamicImage src = image8(4, 1, 1, {0, 100, 200, 250});
    // The width is unchanged, but the half-pixel offset keeps this from being a crop. The outputs
    // are 50 = (0 + 100) / 2, 150, 225 = (200 + 250) / 2, and 250 at the clamped edge.
    const auto r = vlm_resize_boxed(src, 4, 1, ResampleFilter::Bilinear, std::nullopt, 0.5, 0, 4.5, 1);
    ASSERT_TRUE(r);
    // Centres move to 1, 2, 3, 4: halfway between neighbours, the last clamped.
    EXPECT_EQ(bytes_of(*r), (std::vector<std::uint8_t>{50, 150, 225, 250}));
}

TEST(ResizeBoxed, NearestSamplesAccumulatedPositions) {
    std::vector<std::uint8_t> px(100);
    for (int i = 0; i < 100; ++i) px[i] = std::uint8_t(i);
    // Each sample is row × 10 + column. Centres at (i + 0.5) × 10/3 fall at 1.67, 5.0 and 8.33,
    // which give indices 1, 5 and 8, for example 55 at row 5, column 5.
    const auto r = vlm_resize_boxed(image8(10, 10, 1, px), 3, 3, ResampleFilter::Nearest, std::nullopt, 0, 0, 10, 10);
    // Columns and rows 1, 5, 8.
    EXPECT_EQ(bytes_of(*r), (std::vector<std::uint8_t>{11, 15, 18, 51, 55, 58, 81, 85, 88}));
}

TEST(ResizeBoxed, FloatPathSkipsUnchangedAxesAndStoresPositiveZero) {
    // Full width at the same width: the vertical pass alone, and -0.0 sums store +0.0.
    const std::vector<float> v = {-0.0f, 1.0f, -0.0f, 3.0f};
    // Halving the height of the 2 × 2 "F" image averages each column: column 0 sums −0.0 and −0.0,
    // column 1 gives (1 + 3) / 2 = 2.
    const auto r = vlm_resize_boxed(words_image(2, 2, v), 2, 1, ResampleFilter::Bilinear, "F", 0, 0, 2, 2);
    ASSERT_TRUE(r);
    const auto out = words_of<float>(*r);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_FALSE(std::signbit(out[0]));
    EXPECT_EQ(out[1], 2.0f);
    // A 40-tap horizontal pass: 32 products rounded separately, 8 fused.
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> d(-1e6f, 1e6f);
    std::vector<float> row(80);
    for (auto& x : row) x = d(rng);
    const auto h = vlm_resize_boxed(words_image(80, 1, row), 2, 1, ResampleFilter::Box, "F", 0, 0, 80, 1);
    const auto fk = filter_from_resample(ResampleFilter::Box);
    EXPECT_EQ(words_of<float>(*h), naive::resize_f(row, 80, 1, 2, 1, fk.kernel, fk.support, false, true));
}

TEST(ResizeBoxed, IntegerBoxRoundsAndSaturates) {
    using vellum::ops::resize::float_resize::resize_i_boxed;
    // Each pair averages to −2.5 and 2.5, which come out as −3 and 3, so halves round away from
    // zero.
    const auto r = resize_i_boxed(words_image(4, 1, std::vector<std::int32_t>{-2, -3, 2, 3}), 2, 1,
                                  ResampleFilter::Box, 4.0, 1.0);
    EXPECT_EQ(words_of<std::int32_t>(*r), (std::vector<std::int32_t>{-3, 3}));
    std::mt19937 rng(12);
    std::vector<std::int32_t> v(9 * 7);
    for (auto& x : v) x = std::int32_t(rng());
    const auto fk = filter_from_resample(ResampleFilter::Lanczos);  // box tables use the 8-bit kernel set
    // Fractional box sizes 8.5 and 6.25 on full-range random 32-bit values, where Lanczos lobes
    // can push sums past the int32 range, must match the reference exactly.
    const auto got = resize_i_boxed(words_image(9, 7, v), 4, 3, ResampleFilter::Lanczos, 8.5, 6.25);
    EXPECT_EQ(words_of<std::int32_t>(*got), naive::resize_i(v, 9, 7, 4, 3, fk.kernel, fk.support, 8.5, 6.25));
}

TEST(ResizeBoxed, RejectsNonFiniteBoxesAndHugeOutputs) {
    const DynamicImage src = image8(4, 4, 1, std::vector<std::uint8_t>(16, 1));
    // A NaN edge of the box is a ValueError.
    const auto nan = vlm_resize_boxed(src, 2, 2, ResampleFilter::Bilinear, std::nullopt, 0, 0, std::nan(""), 4);
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().kind(), VlmError::Kind::ValueError);
    // A 70000 × 70000 output is a DimensionError.
    const auto big = vlm_resize_boxed(src, 70000, 70000, ResampleFilter::Bilinear, std::nullopt, 0, 0, 4, 4);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind(), VlmError::Kind::DimensionError);
}

TEST(ResizeBoxed, SixteenBitImagesStaySixteenBit) {
    std::vector<std::uint16_t> v(6 * 4 * 3);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = std::uint16_t(900 * i);
    const auto r = vlm_resize_boxed(DynamicImage(*ImageRgb16::from_raw(6, 4, v)), 3, 2, ResampleFilter::Bilinear,
                                    std::nullopt, 0, 0, 6, 4);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->tag(), DynamicTag::ImageRgb16);
    const auto fk = filter_from_resample(ResampleFilter::Bilinear);
    // The reference works on the raw 16-bit words with 3 channels, and the result must keep the
    // ImageRgb16 tag rather than fall back to 8 bits.
    EXPECT_EQ(r->get_if<ImageRgb16>()->as_raw(), naive::resize16(v, 6, 4, 3, 3, 2, fk.kernel, fk.support));
}

}  // namespace
