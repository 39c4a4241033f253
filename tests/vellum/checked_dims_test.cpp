// CheckedDims and MAX_PIXELS.
#include "vellum/checked_dims.hpp"

#include <gtest/gtest.h>

using vellum::checked_dims::CheckedDims;
using vellum::checked_dims::MAX_PIXELS;
using vellum::error::VlmError;

namespace {
// Returns "ok" on success and the error text otherwise, and checks on the way that every refusal
// has the DimensionError kind.
std::string err(std::uint32_t w, std::uint32_t h, std::uint8_t c) {
    const auto r = CheckedDims::new_(w, h, c);
    if (r) return "ok";
    EXPECT_EQ(r.error().kind(), VlmError::Kind::DimensionError);
    return *r.error().text();
}
}  // namespace

TEST(CheckedDims, ZeroSides) {
    EXPECT_EQ(err(0, 5, 1), "image dimensions cannot be zero: 0\u00D75");
    // The zero channel count is reported with the zero-side text, so sides are checked before
    // channels.
    EXPECT_EQ(err(5, 0, 0), "image dimensions cannot be zero: 5\u00D70");  // not the channel text
    EXPECT_EQ(err(0, 0, 3), "image dimensions cannot be zero: 0\u00D70");
    // to_string puts "invalid dimensions: " in front of the text.
    EXPECT_EQ(CheckedDims::new_(0, 5, 1).error().to_string(), "invalid dimensions: image dimensions cannot be zero: 0\u00D75");
}

TEST(CheckedDims, ZeroChannels) { EXPECT_EQ(err(3, 3, 0), "channel count cannot be zero"); }

TEST(CheckedDims, PixelLimit) {
    // 268435456 is 16384 × 16384, so the square at the limit is accepted.
    EXPECT_EQ(MAX_PIXELS, 268435456u);
    const auto ok = CheckedDims::new_(16384, 16384, 4);
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->pixels, 268435456u);
    // bytes is pixels times channels: 268435456 × 4 = 1073741824.
    EXPECT_EQ(ok->bytes, 1073741824u);
    EXPECT_EQ(ok->width, 16384u);
    EXPECT_EQ(ok->height, 16384u);
    EXPECT_EQ(ok->channels, 4);
    EXPECT_EQ(err(16385, 16384, 1),
              "image size 268451840 exceeds MAX_PIXELS (268435456) \u2014 increase limit with "
              "CheckedDims::set_max_pixels()");
    // The product is formed in 64 bits and does not wrap.
    EXPECT_EQ(err(65535, 65535, 1),
              "image size 4294836225 exceeds MAX_PIXELS (268435456) \u2014 increase limit with "
              "CheckedDims::set_max_pixels()");
    EXPECT_EQ(err(65536, 65536, 1).substr(0, 22), "image size 4294967296 ");  // wraps to 0 in 32 bits
    // (2^32−1)² = 18446744065119617025. The message reports only the pixel product, not that
    // product times the 255 channels.
    EXPECT_EQ(err(UINT32_MAX, UINT32_MAX, 255).substr(0, 32), "image size 18446744065119617025 ");
    // The limit is inclusive: exactly MAX_PIXELS passes, while one more pixel, as in the next
    // line, fails.
    EXPECT_EQ(err(268435456, 1, 1), "ok");
    EXPECT_EQ(err(1, 268435457, 1).substr(0, 21), "image size 268435457 ");
}

TEST(CheckedDims, Fields) {
    const auto d = CheckedDims::new_(3, 2, 4);
    ASSERT_TRUE(d.has_value());
    // The aggregate order is pixels, bytes, width, height, channels: 3×2 = 6 and 6×4 = 24.
    EXPECT_EQ(*d, (CheckedDims{6, 24, 3, 2, 4}));
    // The buffer has bytes elements, all of them zero.
    const auto buf = d->alloc_buffer();
    EXPECT_EQ(buf.size(), 24u);
    for (auto b : buf) EXPECT_EQ(b, 0);
}
