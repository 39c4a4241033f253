// ImageBuffer and the pixel types.
#include "vellum/raster/buffer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "vellum/raster/color/types.hpp"
#include "vellum/raster/traits/pixel.hpp"

using namespace vellum::raster;
using color::types::Luma;
using color::types::LumaA;
using color::types::Rgb;
using color::types::Rgba;
using buffer::ImageBuffer;

// Both pixel types must satisfy the Pixel concept, one with integer samples and one with float
// samples.
static_assert(traits::pixel::Pixel<Luma<std::uint8_t>>);
static_assert(traits::pixel::Pixel<Rgba<float>>);
static_assert(Luma<std::uint16_t>::CHANNEL_COUNT == 1 && LumaA<std::uint8_t>::CHANNEL_COUNT == 2);
static_assert(Rgb<float>::CHANNEL_COUNT == 3 && Rgba<std::uint16_t>::CHANNEL_COUNT == 4);
// The sizes show that a pixel is just its samples with no padding: 4 x 1 byte and 3 x 2 bytes, so
// the flat sample arrays below line up with the pixels.
static_assert(sizeof(Rgba<std::uint8_t>) == 4 && sizeof(Rgb<std::uint16_t>) == 6);

TEST(ImageBuffer, NewIsZeroFilledRowMajor) {
    // A 3 x 2 Rgb8 buffer holds 3 * 2 * 3 = 18 samples, all starting at zero.
    auto b = ImageBuffer<Rgb<std::uint8_t>>::new_(3, 2);
    EXPECT_EQ(b.width(), 3u);
    EXPECT_EQ(b.height(), 2u);
    ASSERT_EQ(b.as_raw().size(), 18u);
    for (auto s : b.as_raw()) EXPECT_EQ(s, 0);
    // Pixel (2, 1) starts at sample (1 * 3 + 2) * 3 = 15, so 7, 8 and 9 land in samples 15 to 17.
    b.put_pixel(2, 1, Rgb<std::uint8_t>{7, 8, 9});
    // pixel (x, y) starts at (y * width + x) * channels
    EXPECT_EQ(b.as_raw()[(1 * 3 + 2) * 3 + 0], 7);
    EXPECT_EQ(b.as_raw()[(1 * 3 + 2) * 3 + 2], 9);
    EXPECT_EQ(b.get_pixel(2, 1), (Rgb<std::uint8_t>{7, 8, 9}));
}

TEST(ImageBuffer, FromPixelFillsEveryPixel) {
    // Two by three Rgba8 pixels give 6 * 4 = 24 samples, and pixels() yields one view per pixel
    // that is indexed by channel.
    auto b = ImageBuffer<Rgba<std::uint8_t>>::from_pixel(2, 3, Rgba<std::uint8_t>{1, 2, 3, 4});
    ASSERT_EQ(b.as_raw().size(), 24u);
    for (auto p : b.pixels()) {
        EXPECT_EQ(p[0], 1);
        EXPECT_EQ(p[3], 4);
    }
    // The largest 16-bit value and a zero pixel check that the fill copies every sample unchanged
    // at both ends of the range.
    auto g = ImageBuffer<Luma<std::uint16_t>>::from_pixel(4, 1, Luma<std::uint16_t>{65535});
    EXPECT_EQ(g.as_raw(), (std::vector<std::uint16_t>{65535, 65535, 65535, 65535}));
    auto z = ImageBuffer<Luma<std::uint8_t>>::from_pixel(2, 2, Luma<std::uint8_t>{0});
    EXPECT_EQ(z.as_raw(), (std::vector<std::uint8_t>(4, 0)));
}

TEST(ImageBuffer, FromFnCallsRowMajorXFastest) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> calls;
    // The callback logs each coordinate it is given, so the log shows the visiting order, and it
    // encodes 10 * y + x in the luma.
    auto b = ImageBuffer<LumaA<std::uint8_t>>::from_fn(3, 2, [&](std::uint32_t x, std::uint32_t y) {
        calls.emplace_back(x, y);
        return LumaA<std::uint8_t>{static_cast<std::uint8_t>(10 * y + x), 200};
    });
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> want = {{0, 0}, {1, 0}, {2, 0},
                                                                       {0, 1}, {1, 1}, {2, 1}};
    EXPECT_EQ(calls, want);
    // Luma runs 0, 1, 2 and then 10, 11, 12, each followed by its alpha of 200.
    EXPECT_EQ(b.as_raw(), (std::vector<std::uint8_t>{0, 200, 1, 200, 2, 200, 10, 200, 11, 200, 12, 200}));
}

TEST(ImageBuffer, PixelsAndRows) {
    // Pixel (x, y) holds {x, y, 5}, so with width 2 the n-th pixel visited has x = n % 2 and y = n
    // / 2.
    auto b = ImageBuffer<Rgb<std::uint8_t>>::from_fn(
        2, 3, [](std::uint32_t x, std::uint32_t y) { return Rgb<std::uint8_t>{std::uint8_t(x), std::uint8_t(y), 5}; });
    std::size_t n = 0;
    for (auto p : b.pixels()) {
        static_assert(decltype(p)::extent == 3);
        EXPECT_EQ(p[0], n % 2);
        EXPECT_EQ(p[1], n / 2);
        ++n;
    }
    EXPECT_EQ(n, 6u);
    std::size_t r = 0;
    for (auto row : b.rows()) {
        // A row spans width * channels = 2 * 3 = 6 samples, and its sample 1 is the green of its
        // first pixel, which holds the row index.
        EXPECT_EQ(row.size(), 6u);
        EXPECT_EQ(row[1], r);
        ++r;
    }
    EXPECT_EQ(r, 3u);
    // The mutable span covers all 18 samples of the buffer's own storage, so the write shows
    // through get_pixel.
    auto s = b.inner_pixels_mut();
    EXPECT_EQ(s.size(), 18u);
    s[0] = 99;
    EXPECT_EQ(b.get_pixel(0, 0)[0], 99);
}

// Zero width yields no rows even with a height of 5, and zero height yields none either.
TEST(ImageBuffer, WidthZeroHasNoRows) {
    ImageBuffer<Rgba<float>> b(0, 5);
    EXPECT_TRUE(b.rows().empty());
    EXPECT_TRUE(b.pixels().empty());
    EXPECT_EQ(b.inner_pixels().size(), 0u);
    ImageBuffer<Rgba<float>> c(5, 0);
    EXPECT_TRUE(c.rows().empty());
}

TEST(ImageBuffer, FromRawChecksLength) {
    // Two by two Rgb8 needs 12 samples: 11 is refused, while 13 is accepted and the extra sample
    // is kept.
    EXPECT_FALSE((ImageBuffer<Rgb<std::uint8_t>>::from_raw(2, 2, std::vector<std::uint8_t>(11))).has_value());
    auto b = ImageBuffer<Rgb<std::uint8_t>>::from_raw(2, 2, std::vector<std::uint8_t>(13, 1));
    ASSERT_TRUE(b.has_value());
    // len() and inner_pixels() count only the 12 samples the pixels use, yet into_raw hands back
    // all 13.
    EXPECT_EQ(b->len(), 12u);
    EXPECT_EQ(b->inner_pixels().size(), 12u);
    auto raw = std::move(*b).into_raw();
    EXPECT_EQ(raw.size(), 13u);
}
