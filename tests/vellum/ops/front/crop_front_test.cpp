// Crop front end: rounding, the bomb check, the range checks in their order,
// boxes inside, across and outside the image.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "front_fixtures.hpp"
#include "vellum/ops/crop_front.hpp"

namespace {

using namespace front_fixtures;
using namespace vellum::ops::crop_front;
using Kind = VlmError::Kind;

// Ties round to the even neighbour: 2.5 goes to 2 and -1.5 to -2. 0.49999999999999994, the largest
// double below one half, goes to 0, and -2^63 converts exactly to the smallest int64.
TEST(FrontVellumRound, HalvesGoToEven) {
    const struct {
        double in;
        std::int64_t out;
    } cases[] = {{2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {0.49999999999999994, 0}, {7.0, 7},
                 {-2.6, -3}, {1e15 + 0.5, 1000000000000000}, {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()}};
    for (const auto& c : cases) {
        auto r = vellum_round(c.in);
        ASSERT_TRUE(r.has_value()) << c.in;
        EXPECT_EQ(*r, c.out) << c.in;
    }
}

// NaN is a value error, while infinities and 2^63, one past the largest int64, are overflow
// errors.
TEST(FrontVellumRound, RefusesWhatPythonRefuses) {
    EXPECT_TRUE(fails_with(vellum_round(std::nan("")), Kind::ValueError, "cannot convert float NaN to integer"));
    EXPECT_TRUE(fails_with(vellum_round(-INFINITY), Kind::OverflowError, "cannot convert float infinity to integer"));
    EXPECT_TRUE(fails_with(vellum_round(9223372036854775808.0), Kind::OverflowError,
                           "Python int too large to convert to C long"));
}

TEST(FrontCheckCropExtent, LimitAndSmallSides) {
    // 20000 × 20000 = 400000000 pixels is over the limit, while 13377² = 178944129 is under it;
    // 13378² = 178970884 would be over.
    EXPECT_TRUE(fails_with(check_crop_extent(20000, 20000), Kind::DecompressionBombError,
                           "Image size (400000000 pixels) exceeds limit of 178956970 pixels, could be "
                           "decompression bomb DOS attack."));
    EXPECT_TRUE(check_crop_extent(13377, 13377).has_value());
    // Sides below 1 count as 1; the product is taken without overflow.
    EXPECT_TRUE(check_crop_extent(-5, 178956970).has_value());
    // A product equal to the limit, as with -5 counted as 1 just above, passes, so only larger
    // ones fail. Here the largest int64 times 4 is reported in full as 36893488147419103228.
    EXPECT_TRUE(fails_with(check_crop_extent(std::numeric_limits<std::int64_t>::max(), 4), Kind::DecompressionBombError,
                           "Image size (36893488147419103228 pixels) exceeds limit of 178956970 pixels, could be "
                           "decompression bomb DOS attack."));
}

// Without a box, the result shares the source's pixel buffer, so the two pointers are equal.
TEST(FrontCrop, NoBoxIsACopySharingStorage) {
    Image src = pattern_image("RGB", 4, 3);
    auto out = crop(src, std::nullopt);
    ASSERT_TRUE(out.has_value());
    const auto* a = src.get_if<Image::Materialized>();
    const auto* b = out->get_if<Image::Materialized>();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->pixels.get(), b->pixels.get());
}

TEST(FrontCrop, ErrorsInTheirOrder) {
    Image src = pattern_image("L", 10, 10);
    // The box reads as left, upper, right, lower. This one is also upside down, but the
    // right-versus-left check fails first.
    EXPECT_TRUE(fails_with(crop(src, Box32{5, 9, 4, 0}), Kind::ValueError, "Coordinate 'right' is less than 'left'"));
    EXPECT_TRUE(fails_with(crop(src, Box32{0, 9, 4, 0}), Kind::ValueError, "Coordinate 'lower' is less than 'upper'"));
    constexpr std::int64_t big = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t small = std::numeric_limits<std::int64_t>::min();
    // In the 64-bit form, right minus left here is the largest minus the smallest int64, which
    // does not fit an int64.
    EXPECT_TRUE(fails_with(crop_signed(src, Box64{small, 0, big, 1}), Kind::OverflowError, "crop width overflow"));
    EXPECT_TRUE(fails_with(crop_signed(src, Box64{0, small, 1, big}), Kind::OverflowError, "crop height overflow"));
    // The pixel limit is applied to the box itself, whatever the source size.
    EXPECT_TRUE(fails_with(crop_signed(src, Box64{0, 0, 20000, 20000}), Kind::DecompressionBombError,
                           "Image size (400000000 pixels) exceeds limit of 178956970 pixels, could be "
                           "decompression bomb DOS attack."));
    // 2147483648 is one above the int32 maximum, and -2147483649 below is one below the minimum;
    // each box is small enough to pass the pixel limit.
    EXPECT_TRUE(fails_with(crop_signed(src, Box64{2147483648, 0, 2147483650, 1}), Kind::OverflowError,
                           "signed integer is greater than maximum"));
    EXPECT_TRUE(fails_with(crop_signed(src, Box64{0, -2147483649, 1, -2147483640}), Kind::OverflowError,
                           "signed integer is less than minimum"));
    // A reversed box reaches the u32 check, width first.
    EXPECT_TRUE(fails_with(crop_signed(src, Box64{10, 10, 5, 5}), Kind::OverflowError, "crop width exceeds u32"));
    // Here the width of 5 passes and the height of -5 fails.
    EXPECT_TRUE(fails_with(crop_signed(src, Box64{0, 10, 5, 5}), Kind::OverflowError, "crop height exceeds u32"));
}

TEST(FrontCrop, InsideBoxIsOneCropOperation) {
    Image src = pattern_image("RGB", 10, 8);
    auto out = crop(src, Box32{2, 1, 7, 5});
    ASSERT_TRUE(out.has_value());
    // A box inside the image becomes a single pending Crop step that holds the box corners.
    const PipelineOp* op = last_op(*out);
    ASSERT_NE(op, nullptr);
    const auto& c = op->as<PipelineOp::Crop>();
    EXPECT_EQ(c.x0, 2u);
    EXPECT_EQ(c.y0, 1u);
    EXPECT_EQ(c.x1, 7u);
    EXPECT_EQ(c.y1, 5u);
    EXPECT_EQ(*out->size(), (vellum::image::Size{5, 4}));
    // The evaluated pixels are the box's rows.
    const auto all = pixels_of(src);
    const auto part = pixels_of(*out);
    ASSERT_EQ(part.size(), 5u * 4 * 3);
    for (std::size_t y = 0; y < 4; ++y) {
        // Each output row is 5 RGB pixels, 15 bytes, taken from source row y + 1 starting at
        // column 2.
        for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ(part[y * 15 + i], all[((y + 1) * 10 + 2) * 3 + i]);
    }
}

TEST(FrontCrop, BoxAcrossTheCornerPlacesThePartOnABlankCanvas) {
    Image src = pattern_image("L", 100, 100);
    // The 20×20 box starts 10 pixels above and left of the image. Its first 10 rows and columns
    // are 0, and the rest copy source pixel (x - 10, y - 10).
    auto out = crop(src, Box32{-10, -10, 10, 10});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out->mode(), "L");
    const auto all = pixels_of(src);
    const auto got = pixels_of(*out);
    ASSERT_EQ(got.size(), 400u);
    for (std::size_t y = 0; y < 20; ++y) {
        for (std::size_t x = 0; x < 20; ++x) {
            const std::uint8_t want = (x < 10 || y < 10) ? 0 : all[(y - 10) * 100 + (x - 10)];
            ASSERT_EQ(got[y * 20 + x], want) << x << "," << y;
        }
    }
}

TEST(FrontCrop, RightEdgeOverhangOfAnRgbaImageIsTransparent) {
    Image src = pattern_image("RGBA", 6, 4);
    // Only columns 4 and 5 exist in the 6-wide source, so output columns 2 and 3 are all zero
    // bytes, alpha included.
    auto out = crop(src, Box32{4, 0, 8, 4});
    ASSERT_TRUE(out.has_value());
    const auto all = pixels_of(src);
    const auto got = pixels_of(*out);
    ASSERT_EQ(got.size(), 4u * 4 * 4);
    for (std::size_t y = 0; y < 4; ++y) {
        for (std::size_t x = 0; x < 4; ++x) {
            for (std::size_t c = 0; c < 4; ++c) {
                const std::uint8_t want = x < 2 ? all[(y * 6 + 4 + x) * 4 + c] : 0;
                ASSERT_EQ(got[(y * 4 + x) * 4 + c], want);
            }
        }
    }
}

TEST(FrontCrop, BoxOutsideAPaletteImageIsIndexZeroWithThePalette) {
    Image src = pattern_image("P", 8, 8);
    auto* idx = src.get_if_mut<Image::Indexed>();
    ASSERT_NE(idx, nullptr);
    idx->palette = vellum::image::Bytes{1, 2, 3, 4, 5, 6};
    // A box entirely outside gives a 5×3 canvas of index 0 that keeps the source palette.
    auto out = crop(src, Box32{20, 20, 25, 23});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out->mode(), "P");
    EXPECT_EQ(*out->size(), (vellum::image::Size{5, 3}));
    EXPECT_EQ(out->palette(), (vellum::image::Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(pixels_of(*out), std::vector<std::uint8_t>(15, 0));
}

TEST(FrontCrop, OverhangOfAPaletteImageKeepsIndicesAndPalette) {
    Image src = pattern_image("P", 4, 4);
    auto* idx = src.get_if_mut<Image::Indexed>();
    ASSERT_NE(idx, nullptr);
    idx->palette = vellum::image::Bytes{9, 9, 9, 7, 7, 7};
    idx->palette_alpha = vellum::image::Bytes{255, 0};
    const auto all = pixels_of(src);
    // The 4×2 result's first row lies above the image and is index 0. The second row holds source
    // pixels 2 and 3 of row 0, followed by two padding zeros.
    auto out = crop(src, Box32{2, -1, 6, 1});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out->mode(), "P");
    EXPECT_EQ(out->palette(), (vellum::image::Bytes{9, 9, 9, 7, 7, 7}));
    EXPECT_EQ(out->palette_alpha(), (vellum::image::Bytes{255, 0}));
    EXPECT_EQ(pixels_of(*out), (std::vector<std::uint8_t>{0, 0, 0, 0, all[2], all[3], 0, 0}));
}

TEST(FrontCrop, ZeroWidthBoxIsAnEmptyCanvas) {
    Image src = pattern_image("RGB", 30, 30);
    // Left equal to right gives width 0, and the canvas still carries the height of 10 and the
    // mode.
    auto out = crop(src, Box32{10, 10, 10, 20});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(*out->size(), (vellum::image::Size{0, 10}));
    EXPECT_EQ(*out->mode(), "RGB");
}

TEST(FrontCropFloat, RoundsAfterTheOrderChecks) {
    Image src = pattern_image("L", 10, 10);
    // Halves round to even, so 2.5 gives 2 and 3.5 gives 4, a width of 2.
    auto out = crop_float(src, BoxF{2.5, 0, 3.5, 1});
    ASSERT_TRUE(out.has_value());
    const auto& c = last_op(*out)->as<PipelineOp::Crop>();
    EXPECT_EQ(c.x0, 2u);
    EXPECT_EQ(c.x1, 4u);
    EXPECT_TRUE(fails_with(crop_float(src, BoxF{3, 0, 1, 1}), Kind::ValueError, "Coordinate 'right' is less than 'left'"));
    // NaN compares false, so it passes the order check and fails in the rounding.
    EXPECT_TRUE(fails_with(crop_float(src, BoxF{std::nan(""), 0, 1, 1}), Kind::ValueError,
                           "cannot convert float NaN to integer"));
    // Beyond 32 bits the 64-bit path reports the range.
    EXPECT_TRUE(fails_with(crop_float(src, BoxF{3e9, 0, 3e9 + 1, 1}), Kind::OverflowError,
                           "signed integer is greater than maximum"));
}

}  // namespace
