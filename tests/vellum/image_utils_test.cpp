// raw_bytes_to_image_with_empty.
#include "vellum/image_utils.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

using vellum::error::VlmError;
using vellum::image_utils::raw_bytes_to_image_with_empty;
using namespace vellum::raster::dynamic;

namespace {
// Bytes 1, 2, …, n, so each byte's value is its position plus one.
std::vector<std::uint8_t> iota(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{1});
    return v;
}
}  // namespace

TEST(RawBytesToImage, LongerArrayIsCut) {
    // 17 bytes for a 2×2 RGBA image that needs 16: the extra trailing byte is dropped, not
    // refused.
    const auto r = raw_bytes_to_image_with_empty(2, 2, iota(17), 4, false);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->tag(), DynamicTag::ImageRgba8);
    EXPECT_EQ(r->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
    const auto b = r->as_bytes();
    EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.end()), iota(16));
}

TEST(RawBytesToImage, ShortArray) {
    // One byte short of the 16 required is a ValueError that names both counts.
    const auto r = raw_bytes_to_image_with_empty(2, 2, iota(15), 4, false);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), VlmError::Kind::ValueError);
    EXPECT_EQ(r.error().to_string(), "raw_bytes_to_image: expected 16 bytes for 2\u00D72\u00D74, got 15");
}

TEST(RawBytesToImage, EmptyImages) {
    // With allow_empty a zero width still yields an RGB image of 0×7 holding no bytes; without it
    // the same call is a DimensionError.
    const auto r = raw_bytes_to_image_with_empty(0, 7, {}, 3, true);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->tag(), DynamicTag::ImageRgb8);
    EXPECT_EQ(r->width(), 0u);
    EXPECT_EQ(r->height(), 7u);
    EXPECT_TRUE(r->as_bytes().empty());
    const auto f = raw_bytes_to_image_with_empty(0, 7, {}, 3, false);
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().kind(), VlmError::Kind::DimensionError);
    EXPECT_EQ(*f.error().text(), "image dimensions cannot be zero: 0\u00D77");
}

TEST(RawBytesToImage, ChannelCountFirst) {
    // 0, 5 and 256 each lie outside the 1 to 4 channels that LayoutByChannels accepts.
    for (std::size_t c : {std::size_t{0}, std::size_t{5}, std::size_t{256}}) {
        // refused before any dimension check (the dimensions here are zero)
        const auto r = raw_bytes_to_image_with_empty(0, 0, {}, c, false);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), VlmError::Kind::ValueError);
        EXPECT_EQ(*r.error().text(), "raw_bytes_to_image: unsupported channel count " + std::to_string(c));
    }
}

TEST(RawBytesToImage, LayoutByChannels) {
    const DynamicTag want[] = {DynamicTag::ImageLuma8, DynamicTag::ImageLumaA8, DynamicTag::ImageRgb8,
                               DynamicTag::ImageRgba8};
    for (std::size_t c = 1; c <= 4; ++c) {
        // A 3×2 image of c channels needs 6·c bytes; channel counts 1 to 4 map in order to Luma8,
        // LumaA8, Rgb8 and Rgba8.
        const auto r = raw_bytes_to_image_with_empty(3, 2, iota(6 * c), c, false);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->tag(), want[c - 1]);
        // For c = 3, pixel 1 starts at byte 3, which holds 4.
        EXPECT_EQ(r->get_pixel(1, 0)[0], 1 + c);  // pixel 1 starts at byte c
    }
}

TEST(RawBytesToImage, PixelLimit) {
    // 16385 × 16384 = 268451840, which is 16384 over the limit of 16384 × 16384 = 268435456.
    const std::string msg =
        "image size 268451840 exceeds MAX_PIXELS (268435456) \u2014 increase limit with CheckedDims::set_max_pixels()";
    for (bool allow_empty : {true, false}) {
        // An oversized image is refused the same way whether allow_empty is set or not.
        const auto r = raw_bytes_to_image_with_empty(16385, 16384, {}, 1, allow_empty);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), VlmError::Kind::DimensionError);
        EXPECT_EQ(*r.error().text(), msg);
    }
    // With allow_empty a zero side passes even when the other side is huge.
    EXPECT_TRUE(raw_bytes_to_image_with_empty(0, UINT32_MAX, {}, 2, true).has_value());
}
