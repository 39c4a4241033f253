// The mode colour formulas on their documented values, with inputs given in the
// layouts the modes are carried in and in other layouts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vellum/color.hpp"

namespace {

using namespace vellum::color;
using vellum::raster::dynamic::ImageLuma16;

// A 1-row ImageRgba8 whose pixels hold the given 32-bit values, least significant first.
DynamicImage i_image(const std::vector<std::int32_t>& v) {
    // Each 32-bit value takes one RGBA8 pixel, least significant byte first: 300 = 0x12C is stored
    // as {44, 1, 0, 0}, and -5 as {251, 255, 255, 255}.
    ImageRgba8 b(static_cast<std::uint32_t>(v.size()), 1);
    auto px = b.inner_pixels_mut();
    for (std::size_t i = 0; i < v.size(); ++i) {
        const auto u = static_cast<std::uint32_t>(v[i]);
        for (int k = 0; k < 4; ++k) px[4 * i + k] = static_cast<std::uint8_t>(u >> (8 * k));
    }
    return DynamicImage(std::move(b));
}

DynamicImage f_image(const std::vector<float>& v) {
    std::vector<std::int32_t> bits;
    // An "F" pixel is the float's bit pattern, carried through i_image.
    for (float f : v) bits.push_back(std::bit_cast<std::int32_t>(f));
    return i_image(bits);
}

std::int32_t i_at(const ImageRgba8& b, std::size_t i) {
    const auto p = b.inner_pixels();
    // Reassembles the four bytes in the order i_image wrote them, so i_at(i_image(v), k) == v[k].
    return static_cast<std::int32_t>(std::uint32_t{p[4 * i]} | std::uint32_t{p[4 * i + 1]} << 8 |
                                     std::uint32_t{p[4 * i + 2]} << 16 | std::uint32_t{p[4 * i + 3]} << 24);
}

DynamicImage rgb_row(const std::vector<std::array<std::uint8_t, 3>>& px) {
    ImageRgb8 b(static_cast<std::uint32_t>(px.size()), 1);
    for (std::size_t i = 0; i < px.size(); ++i)
        for (int k = 0; k < 3; ++k) b.inner_pixels_mut()[3 * i + k] = px[i][k];
    return DynamicImage(std::move(b));
}

DynamicImage rgba_row(const std::vector<std::array<std::uint8_t, 4>>& px) {
    ImageRgba8 b(static_cast<std::uint32_t>(px.size()), 1);
    for (std::size_t i = 0; i < px.size(); ++i)
        for (int k = 0; k < 4; ++k) b.inner_pixels_mut()[4 * i + k] = px[i][k];
    return DynamicImage(std::move(b));
}

std::array<int, 3> rgb_at(const ImageRgb8& b, std::size_t i) {
    const auto p = b.inner_pixels();
    return {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
}

TEST(CmykFormulas, DocumentedValues) {
    // CMYK is carried in RGBA8, with K in the fourth byte. No ink gives white, and full cyan gives
    // 0 red.
    const DynamicImage cmyk = rgba_row({{0, 0, 0, 0}, {255, 0, 0, 0}, {128, 0, 0, 128}, {10, 20, 30, 40}});
    const ImageRgb8 rgb = cmyk_to_rgb(cmyk);
    EXPECT_EQ(rgb_at(rgb, 0), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(rgb_at(rgb, 1), (std::array<int, 3>{0, 255, 255}));
    EXPECT_EQ(rgb_at(rgb, 2), (std::array<int, 3>{63, 127, 127}));
    EXPECT_EQ(rgb_at(rgb, 3), (std::array<int, 3>{207, 198, 190}));

    const DynamicImage one = rgba_row({{128, 0, 0, 128}});
    // The same pixel gives 108 when rounded and 107 when truncated.
    EXPECT_EQ(cmyk_to_grayscale(one)->inner_pixels()[0], 108);
    EXPECT_EQ(cmyk_to_grayscale_truncate(one)->inner_pixels()[0], 107);
    // Full ink under full black never goes below 0.
    EXPECT_EQ(cmyk_channel(255, 255), 0);
}

TEST(CmykFormulas, InverseAndZeroSizes) {
    ImageRgb8 rgb(1, 1);
    rgb.put_pixel(0, 0, {{10, 200, 255}});
    // Each channel becomes 255 minus itself and K stays 0: 10→245, 200→55, 255→0.
    const ImageRgba8 cmyk = rgb_to_cmyk_inverse(rgb);
    EXPECT_EQ(std::vector<std::uint8_t>(cmyk.inner_pixels().begin(), cmyk.inner_pixels().end()),
              (std::vector<std::uint8_t>{245, 55, 0, 0}));

    const DynamicImage empty(ImageRgba8(0, 3));
    // The zero-width image is accepted by cmyk_to_grayscale but refused by the truncating variant
    // with a dimension error.
    EXPECT_TRUE(cmyk_to_grayscale(empty).has_value());
    const auto t = cmyk_to_grayscale_truncate(empty);
    ASSERT_FALSE(t.has_value());
    EXPECT_EQ(t.error().to_string(), "invalid dimensions: image dimensions cannot be zero: 0×3");
}

TEST(GreyFormulas, BiasAndAlpha) {
    const DynamicImage img = rgb_row({{255, 255, 255}, {1, 1, 1}, {255, 0, 0}, {0, 0, 1}});
    const auto rounded = vlm_grayscale_inner(img, true);
    const auto floored = vlm_grayscale_inner(img, false);
    ASSERT_TRUE(rounded && floored);
    // On these pixels rounding and flooring agree; (255, 0, 0) gives 76 under both.
    const std::vector<std::uint8_t> want_round = {255, 1, 76, 0};
    const std::vector<std::uint8_t> want_floor = {255, 1, 76, 0};
    EXPECT_EQ(std::vector<std::uint8_t>(rounded->inner_pixels().begin(), rounded->inner_pixels().end()), want_round);
    EXPECT_EQ(std::vector<std::uint8_t>(floored->inner_pixels().begin(), floored->inner_pixels().end()), want_floor);
    // Where the bias matters: (0, 1, 0) is 38470/65536 = 0.587.
    EXPECT_EQ(grey_from_rgb(0, 1, 0, true), 1);
    EXPECT_EQ(grey_from_rgb(0, 1, 0, false), 0);

    const auto la = vlm_grayscale_alpha(img);
    ASSERT_TRUE(la.has_value());
    // For RGB input, each grey byte is followed by an alpha of 255.
    EXPECT_EQ(std::vector<std::uint8_t>(la->inner_pixels().begin(), la->inner_pixels().end()),
              (std::vector<std::uint8_t>{255, 255, 1, 255, 76, 255, 0, 255}));
}

TEST(ScalarFormulas, IAndF) {
    // Values are clamped to 0..255: -5 and INT32_MIN give 0, and 300 gives 255.
    const ImageLuma8 l = i_to_l(i_image({-5, 300, 7, INT32_MIN}));
    EXPECT_EQ(std::vector<std::uint8_t>(l.inner_pixels().begin(), l.inner_pixels().end()),
              (std::vector<std::uint8_t>{0, 255, 7, 0}));
    EXPECT_EQ(rgb_at(i_to_rgb(i_image({42})), 0), (std::array<int, 3>{42, 42, 42}));

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Floats are truncated and then clamped: 254.9 gives 254, negatives and NaN give 0, and 1e30
    // gives 255.
    const ImageLuma8 fl = f_to_l(f_image({254.9f, -0.5f, nan, 1e30f}));
    EXPECT_EQ(std::vector<std::uint8_t>(fl.inner_pixels().begin(), fl.inner_pixels().end()),
              (std::vector<std::uint8_t>{254, 0, 0, 255}));
    EXPECT_EQ(rgb_at(f_to_rgb(f_image({3.7f})), 0), (std::array<int, 3>{3, 3, 3}));

    // Conversion truncates toward zero (-2.7 gives -2), saturates at both int32 ends, and maps NaN
    // to 0.
    const ImageRgba8 fi = f_to_i(f_image({-2.7f, 3.0e10f, -3.0e10f, nan}));
    EXPECT_EQ(i_at(fi, 0), -2);
    EXPECT_EQ(i_at(fi, 1), 2147483647);
    EXPECT_EQ(i_at(fi, 2), INT32_MIN);
    EXPECT_EQ(i_at(fi, 3), 0);

    // 16777217 is 2^24 + 1, which a float cannot hold.
    const ImageRgba8 iff = i_to_f(i_image({16777217, -3}));
    EXPECT_EQ(std::bit_cast<float>(i_at(iff, 0)), 16777216.0f);  // nearest float
    EXPECT_EQ(std::bit_cast<float>(i_at(iff, 1)), -3.0f);
}

TEST(HsvFormula, DocumentedValues) {
    // Hues 0, 85 and 170 give red, green and blue, and 255 wraps back to red. A saturation of 0
    // gives grey at V whatever the hue.
    const DynamicImage hsv = rgb_row(
        {{0, 255, 255}, {85, 255, 255}, {170, 255, 255}, {43, 255, 255}, {255, 255, 255}, {9, 0, 77}, {200, 0, 77}});
    const ImageRgb8 rgb = hsv_to_rgb(hsv);
    const std::array<int, 3> want[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {252, 255, 0},
                                       {255, 0, 0}, {77, 77, 77}, {77, 77, 77}};
    for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(rgb_at(rgb, i), want[i]) << i;
}

TEST(YccFormula, TablesAndPixels) {
    const YccTables& t = ycc_tables();
    EXPECT_EQ(t.r_cr[0], -11484);
    EXPECT_EQ(t.r_cr[129], 90);
    EXPECT_EQ(t.r_cr[127], -89);
    EXPECT_EQ(t.r_cr[128], 0);
    EXPECT_EQ(t.b_cb[255], 14403);  // 127 * 1.772 * 64 + 0.5

    // A neutral pixel (Cb = Cr = 128) keeps its luma unchanged.
    const ImageRgb8 rgb = ycbcr_to_rgb(rgb_row({{128, 128, 128}, {76, 85, 255}, {0, 0, 0}}));
    EXPECT_EQ(rgb_at(rgb, 0), (std::array<int, 3>{128, 128, 128}));
    EXPECT_EQ(rgb_at(rgb, 1), (std::array<int, 3>{254, 0, 0}));
    EXPECT_EQ(rgb_at(rgb, 2), (std::array<int, 3>{0, 135, 0}));
}

TEST(ConvertFromNonstandard, ByMode) {
    // A "P" image with a two-colour palette: index 5 lies beyond it and stays black.
    ImageLuma8 idx(3, 1);
    idx.inner_pixels_mut()[0] = 1;
    idx.inner_pixels_mut()[1] = 5;
    idx.inner_pixels_mut()[2] = 0;
    // Six bytes make two RGB entries: index 0 is (10, 20, 30) and index 1 is (40, 50, 60).
    const std::vector<std::uint8_t> pal = {10, 20, 30, 40, 50, 60};
    const auto p = convert_from_nonstandard("P", DynamicImage(idx), std::span<const std::uint8_t>(pal));
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(rgb_at(*p, 0), (std::array<int, 3>{40, 50, 60}));
    EXPECT_EQ(rgb_at(*p, 1), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(rgb_at(*p, 2), (std::array<int, 3>{10, 20, 30}));

    // "PA" reads the grey channel as the index and drops alpha; no palette: black.
    ImageLumaA8 pa(1, 1);
    pa.inner_pixels_mut()[0] = 1;
    pa.inner_pixels_mut()[1] = 7;
    EXPECT_EQ(rgb_at(*convert_from_nonstandard("PA", DynamicImage(pa), std::span<const std::uint8_t>(pal)), 0),
              (std::array<int, 3>{40, 50, 60}));
    // Without a palette, even index 1 comes out black.
    EXPECT_EQ(rgb_at(*convert_from_nonstandard("P", DynamicImage(idx), std::nullopt), 0),
              (std::array<int, 3>{0, 0, 0}));

    EXPECT_EQ(rgb_at(*convert_from_nonstandard("CMYK", rgba_row({{255, 0, 0, 0}}), std::nullopt), 0),
              (std::array<int, 3>{0, 255, 255}));
    // The "I" value 300 is clamped to 255 before it is spread to grey.
    EXPECT_EQ(rgb_at(*convert_from_nonstandard("I", i_image({300}), std::nullopt), 0),
              (std::array<int, 3>{255, 255, 255}));
    // "RGB" and "L" are refused by this function.
    EXPECT_FALSE(convert_from_nonstandard("RGB", rgb_row({{1, 2, 3}}), std::nullopt).has_value());
    EXPECT_FALSE(convert_from_nonstandard("L", rgb_row({{1, 2, 3}}), std::nullopt).has_value());
}

TEST(Formulas, LargeImagesMatchPixelByPixel) {
    // Large enough to run on the parallel pool; every pixel is checked against the
    // single-pixel formula.
    const std::uint32_t w = 512, h = 300;
    ImageRgba8 cmyk(w, h);
    auto px = cmyk.inner_pixels_mut();
    // Fills the bytes with a varied pattern; the cast keeps the low 8 bits.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 7919u) >> 3);
    const DynamicImage img(cmyk);
    const ImageRgb8 rgb = cmyk_to_rgb(img);
    const auto grey = cmyk_to_grayscale(img);
    ASSERT_TRUE(grey.has_value());
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        const std::uint8_t* p = px.data() + 4 * i;
        // The expected values come from the single-pixel cmyk_channel and grey_from_rgb, so the
        // whole-image paths must agree with them.
        const std::uint8_t r = cmyk_channel(p[0], p[3]), g = cmyk_channel(p[1], p[3]), b = cmyk_channel(p[2], p[3]);
        ASSERT_EQ(rgb_at(rgb, i), (std::array<int, 3>{r, g, b})) << i;
        ASSERT_EQ(grey->inner_pixels()[i], grey_from_rgb(r, g, b, true)) << i;
    }
}

TEST(Formulas, OtherStorageLayoutsAreConvertedFirst) {
    // A 16-bit grey storage read as HSV: converted to 8-bit RGB (grey in all three),
    // so H = S = V = 0x80 after narrowing 0x8080.
    ImageLuma16 l16(1, 1);
    // Narrowing 0x8080 to 8 bits gives 0x80.
    l16.inner_pixels_mut()[0] = 0x8080;
    const ImageRgb8 direct = hsv_to_rgb(DynamicImage(l16));
    // Converting to RGB8 explicitly first must give the same result as passing the 16-bit image
    // directly.
    const ImageRgb8 via = hsv_to_rgb(DynamicImage(DynamicImage(l16).to_rgb8()));
    EXPECT_EQ(rgb_at(direct, 0), rgb_at(via, 0));
}

}  // namespace
