// Pixel layout conversions: the table of source layouts and targets
// and the worked examples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "vellum/raster/dynamic.hpp"

using namespace vellum::raster::dynamic;
using u8v = std::vector<std::uint8_t>;
using u16v = std::vector<std::uint16_t>;

namespace {
// NaN and the infinities probe how float samples are clamped when they are turned into integers.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Wraps a 1 x 1 buffer of layout B holding p, so each conversion can be checked on a single pixel.
template <typename B>
DynamicImage px(typename B::PixelType p) {
    return DynamicImage(B::from_pixel(1, 1, p));
}
}  // namespace

TEST(Convert, EmptyImagesStayEmpty) {
    // Zero width, zero height and both: every conversion keeps the dimensions and yields no
    // samples.
    for (auto img : {DynamicImage(ImageRgb16(0, 3)), DynamicImage(ImageRgba32F(4, 0)), DynamicImage(ImageLuma8(0, 0))}) {
        const auto a = img.to_luma8();
        EXPECT_EQ(a.dimensions(), img.dimensions());
        EXPECT_TRUE(a.as_raw().empty());
        EXPECT_EQ(img.to_luma_alpha8().dimensions(), img.dimensions());
        EXPECT_EQ(img.to_rgb8().dimensions(), img.dimensions());
        EXPECT_EQ(img.to_rgba8().dimensions(), img.dimensions());
        EXPECT_EQ(img.to_luma16().dimensions(), img.dimensions());
        EXPECT_TRUE(img.to_luma16().as_raw().empty());
    }
}

// The 8-bit luma follows (19595 R + 38470 G + 7471 B + 32768) >> 16; pure red gives (19595 * 255 +
// 32768) >> 16 = 76, and one unit of blue rounds to 0.
TEST(Convert, Rgb8ToLuma8) {
    EXPECT_EQ(px<ImageRgb8>({255, 255, 255}).to_luma8().as_raw(), u8v{255});
    EXPECT_EQ(px<ImageRgb8>({1, 1, 1}).to_luma8().as_raw(), u8v{1});
    EXPECT_EQ(px<ImageRgb8>({0, 0, 1}).to_luma8().as_raw(), u8v{0});
    EXPECT_EQ(px<ImageRgb8>({255, 0, 0}).to_luma8().as_raw(), u8v{76});
    EXPECT_EQ(px<ImageRgb8>({0, 255, 0}).to_luma8().as_raw(), u8v{150});
    EXPECT_EQ(px<ImageRgb8>({0, 0, 255}).to_luma8().as_raw(), u8v{29});
}

TEST(Convert, ToLuma16) {
    // The integer weights would give 35487 for this pixel, while the single-precision order gives
    // 35486.
    EXPECT_EQ(px<ImageRgb16>({56023, 30888, 5302}).to_luma16().as_raw(), u16v{35486});
    // Eight-bit luma widens by 257: red's 76 becomes 19532, and Luma8 3 below becomes 771.
    EXPECT_EQ(px<ImageRgb8>({255, 0, 0}).to_luma16().as_raw(), u16v{19532});
    // Float 0.5 scales to 32768, and +inf and NaN both reach 65535.
    EXPECT_EQ(px<ImageRgb32F>({0.5f, 0.5f, 0.5f}).to_luma16().as_raw(), u16v{32768});
    EXPECT_EQ(px<ImageRgb32F>({1.0f, 1.0f, 1.0f}).to_luma16().as_raw(), u16v{65535});
    EXPECT_EQ(px<ImageRgb32F>({kInf, 0.0f, 0.0f}).to_luma16().as_raw(), u16v{65535});
    EXPECT_EQ(px<ImageRgb32F>({kNaN, 0.0f, 0.0f}).to_luma16().as_raw(), u16v{65535});
    EXPECT_EQ(px<ImageLuma8>({3}).to_luma16().as_raw(), u16v{771});
    EXPECT_EQ(px<ImageLumaA8>({3, 0}).to_luma16().as_raw(), u16v{771});
    // Alpha is dropped, so LumaA16 keeps its luma of 300 unchanged.
    EXPECT_EQ(px<ImageLumaA16>({300, 7}).to_luma16().as_raw(), u16v{300});
    EXPECT_EQ(px<ImageRgba16>({56023, 30888, 5302, 0}).to_luma16().as_raw(), u16v{35486});
    EXPECT_EQ(px<ImageRgba8>({0, 255, 0, 0}).to_luma16().as_raw(), u16v{150 * 257});
    // Negative and -inf samples clamp to 0.
    EXPECT_EQ(px<ImageRgba32F>({-1.0f, -kInf, 0.0f, 0.5f}).to_luma16().as_raw(), u16v{0});
}

TEST(Convert, Luma16ClipsLumaA16Narrows) {
    // Luma16 clips to 255 rather than scaling, so 300 becomes 255 and 200 stays 200.
    EXPECT_EQ(px<ImageLuma16>({300}).to_luma8().as_raw(), u8v{255});
    EXPECT_EQ(px<ImageLuma16>({200}).to_luma8().as_raw(), u8v{200});
    EXPECT_EQ(px<ImageLuma16>({300}).to_rgb8().as_raw(), (u8v{255, 255, 255}));
    EXPECT_EQ(px<ImageLuma16>({200}).to_rgba8().as_raw(), (u8v{200, 200, 200, 255}));
    EXPECT_EQ(px<ImageLuma16>({65535}).to_luma_alpha8().as_raw(), (u8v{255, 255}));
    // LumaA16 instead scales each sample by rounding division by 257: luma 300 gives (300 + 128) /
    // 257 = 1, and alpha 128 gives 0.
    EXPECT_EQ(px<ImageLumaA16>({300, 65535}).to_luma8().as_raw(), u8v{1});
    EXPECT_EQ(px<ImageLumaA16>({300, 65535}).to_luma_alpha8().as_raw(), (u8v{1, 255}));
    EXPECT_EQ(px<ImageLumaA16>({300, 128}).to_rgba8().as_raw(), (u8v{1, 1, 1, 0}));
    EXPECT_EQ(px<ImageLumaA16>({65535, 129}).to_rgb8().as_raw(), (u8v{255, 255, 255}));
}

TEST(Convert, Colour16) {
    // 16-bit colour reaches 8-bit grey through the 16-bit luma: narrow(Y16).
    EXPECT_EQ(px<ImageRgb16>({56023, 30888, 5302}).to_luma8().as_raw(), u8v{(35486 + 128) / 257});
    // Y16 of 19685 narrows to (19685 + 128) / 257 = 77, and alpha 386 narrows to (386 + 128) / 257
    // = 2.
    EXPECT_EQ(px<ImageRgba16>({65535, 129, 128, 386}).to_luma_alpha8().as_raw(),
              (u8v{77, 2}));  // Y16 = 19685
    // Each 16-bit colour sample narrows by rounding division by 257: 129 becomes 1 and 128 becomes
    // 0.
    EXPECT_EQ(px<ImageRgb16>({65535, 129, 128}).to_rgb8().as_raw(), (u8v{255, 1, 0}));
    EXPECT_EQ(px<ImageRgb16>({65535, 129, 128}).to_rgba8().as_raw(), (u8v{255, 1, 0, 255}));
    EXPECT_EQ(px<ImageRgba16>({65535, 129, 128, 386}).to_rgba8().as_raw(), (u8v{255, 1, 0, 2}));
    EXPECT_EQ(px<ImageRgba16>({65535, 129, 128, 386}).to_rgb8().as_raw(), (u8v{255, 1, 0}));
    // A source without alpha gains an opaque alpha of 255.
    EXPECT_EQ(px<ImageRgb16>({0, 0, 0}).to_luma_alpha8().as_raw(), (u8v{0, 255}));
}

TEST(Convert, Float) {
    // Floats scale by 255 with rounding and clamping: 0.5 gives 128, -0.25 gives 0, and a NaN
    // alpha gives 255.
    EXPECT_EQ(px<ImageRgba32F>({0.5f, 1.0f, -0.25f, kNaN}).to_rgba8().as_raw(), (u8v{128, 255, 0, 255}));
    // 0.998 * 255 = 254.49 rounds down to 254, 0.999 * 255 = 254.745 rounds up to 255, and -0.0
    // gives 0.
    EXPECT_EQ(px<ImageRgba32F>({0.998f, 0.999f, 1e-9f, -0.0f}).to_rgba8().as_raw(), (u8v{254, 255, 0, 0}));
    EXPECT_EQ(px<ImageRgba32F>({0.998f, 0.999f, 1e-9f, -0.0f}).to_rgb8().as_raw(), (u8v{254, 255, 0}));
    EXPECT_EQ(px<ImageRgb32F>({0.5f, 2.0f, kNaN}).to_rgba8().as_raw(), (u8v{128, 255, 255, 255}));
    EXPECT_EQ(px<ImageRgb32F>({0.5f, 0.5f, 0.5f}).to_luma_alpha8().as_raw(), (u8v{128, 255}));
    // Alpha 0.25 gives 63.75, which rounds to 64.
    EXPECT_EQ(px<ImageRgba32F>({1.0f, 1.0f, 1.0f, 0.25f}).to_luma_alpha8().as_raw(), (u8v{255, 64}));
    // A NaN in any channel makes the luma NaN, which converts to 255, while a -inf luma clamps to
    // 0.
    EXPECT_EQ(px<ImageRgb32F>({kNaN, 0.0f, 0.0f}).to_luma8().as_raw(), u8v{255});
    EXPECT_EQ(px<ImageRgb32F>({-kInf, 0.0f, 0.0f}).to_luma8().as_raw(), u8v{0});
    EXPECT_EQ(px<ImageRgb32F>({kInf, -kInf, 0.0f}).to_luma8().as_raw(), u8v{255});  // inf - inf = NaN
}

TEST(Convert, Eight) {
    EXPECT_EQ(px<ImageRgba8>({10, 20, 30, 0}).to_rgb8().as_raw(), (u8v{10, 20, 30}));  // alpha dropped, not applied
    // Widening grey copies the luma into each colour channel and adds an alpha of 255.
    EXPECT_EQ(px<ImageLuma8>({9}).to_luma_alpha8().as_raw(), (u8v{9, 255}));
    EXPECT_EQ(px<ImageLuma8>({9}).to_rgb8().as_raw(), (u8v{9, 9, 9}));
    EXPECT_EQ(px<ImageLuma8>({9}).to_rgba8().as_raw(), (u8v{9, 9, 9, 255}));
    EXPECT_EQ(px<ImageLumaA8>({9, 4}).to_luma8().as_raw(), u8v{9});
    EXPECT_EQ(px<ImageLumaA8>({9, 4}).to_rgb8().as_raw(), (u8v{9, 9, 9}));
    EXPECT_EQ(px<ImageLumaA8>({9, 4}).to_rgba8().as_raw(), (u8v{9, 9, 9, 4}));
    EXPECT_EQ(px<ImageRgb8>({255, 0, 0}).to_luma_alpha8().as_raw(), (u8v{76, 255}));
    EXPECT_EQ(px<ImageRgb8>({1, 2, 3}).to_rgba8().as_raw(), (u8v{1, 2, 3, 255}));
    // Colour to luma-alpha keeps the alpha unchanged and uses the same 8-bit luma weights as
    // above.
    EXPECT_EQ(px<ImageRgba8>({0, 255, 0, 77}).to_luma_alpha8().as_raw(), (u8v{150, 77}));
    EXPECT_EQ(px<ImageRgba8>({0, 0, 255, 77}).to_luma8().as_raw(), u8v{29});
}

TEST(Convert, SameLayoutCopiesWholeArray) {
    // An "I" image's four bytes ride in ImageRgba8 and come back byte for byte.
    auto raw = ImageRgba8::from_raw(1, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    ASSERT_TRUE(raw.has_value());
    const DynamicImage img(std::move(*raw));
    // The 1 x 2 image needs only 8 bytes, yet the same-layout conversion returns all 10, including
    // the two past the last pixel.
    EXPECT_EQ(img.to_rgba8().as_raw(), (u8v{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    const DynamicImage g(ImageLuma16::from_pixel(2, 1, {40000}));
    // Luma16 to Luma16 likewise copies its samples unchanged.
    EXPECT_EQ(g.to_luma16().as_raw(), (u16v{40000, 40000}));
}

TEST(Convert, RowMajorOverManyPixels) {
    // Red steps by 50 per column and green by 80 per row, so each pixel of the 5 x 3 image has its
    // own luma.
    auto b = ImageRgb8::from_fn(5, 3, [](std::uint32_t x, std::uint32_t y) {
        return vellum::raster::color::types::Rgb<std::uint8_t>{std::uint8_t(50 * x), std::uint8_t(80 * y), 7};
    });
    const DynamicImage img(b);
    const auto l = img.to_luma8();
    const auto l16 = img.to_luma16();
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 5; ++x) {
            // For pixel (1, 1): 19595 * 50 + 38470 * 80 + 7471 * 7 + 32768 = 4142415, and >> 16
            // gives 63; its Luma16 is 63 * 257 = 16191, so 8-bit colour reaches 16-bit grey
            // through the 8-bit luma.
            const std::uint32_t want = (19595u * 50 * x + 38470u * 80 * y + 7471u * 7 + 32768) >> 16;
            EXPECT_EQ(l.get_pixel(x, y)[0], want);
            EXPECT_EQ(l16.get_pixel(x, y)[0], want * 257);
        }
}

TEST(Convert, Y16SinglePrecisionDiffersFromIntegerForm) {
    // Y16 follows the single-precision order; scan a slice of the cube and check
    // that it is always within one of the integer form and differs somewhere.
    int diffs = 0;
    // r takes 262 values and g takes 16, about 4200 pixels in all.
    for (std::uint32_t r = 0; r < 65536; r += 251)
        for (std::uint32_t g = 0; g < 65536; g += 4099) {
            // Blue is derived from r and g so that the third channel varies without a third loop,
            // and the mask keeps it within 16 bits.
            const std::uint32_t b = (r * 7 + g) & 0xFFFF;
            const auto y = px<ImageRgb16>({std::uint16_t(r), std::uint16_t(g), std::uint16_t(b)}).to_luma16().as_raw()[0];
            // The weights sum to 65536, so the largest sum, 65536 * 65535 + 32768, still fits in
            // 32 bits.
            const std::uint32_t i = (19595u * r + 38470u * g + 7471u * b + 32768) >> 16;
            // The absolute difference is taken without going through signed types.
            ASSERT_LE(y > i ? y - i : i - y, 1u);
            diffs += (y != i);
        }
    EXPECT_GT(diffs, 0);
}
