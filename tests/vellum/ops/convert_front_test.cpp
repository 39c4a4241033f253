// Convert front end: what only direct callers reach (the binding screens these
// out): the core's own matrix check, the dither name parsed only on the queued
// path, "P" to "P" giving RGB, and which pairs are queued and which computed now.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/image.hpp"
#include "vellum/ops/convert_front.hpp"

namespace {

using namespace vellum::ops::convert_front;
using vellum::error::VlmError;
using vellum::image::Image;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgb8;

// Tests the convert front end through its direct entry points. They cover parsing of mode and
// dither names, the core's own matrix check, a dither name that is parsed only when the conversion
// is queued, "P" to "P" giving RGB, and which conversions come back queued as a pipeline and which
// come back materialised. Every test starts from the same 2×2 RGB image built here, whose first
// pixel is (100, 101, 7).
Image rgb_image() {
    std::vector<std::uint8_t> raw = {100, 101, 7, 0, 0, 0, 255, 255, 255, 51, 102, 153};
    return Image::from_dynamic(DynamicImage(*ImageRgb8::from_raw(2, 2, raw)));
}

// Prefers the error's own text and falls back to its full string form when it has none.
std::string text_of(const VlmError& e) { return e.text() ? *e.text() : e.to_string(); }

std::vector<std::uint8_t> pixels(const Image& im) {
    auto b = im.tobytes();
    // A failed tobytes records a test failure and yields an empty vector, so any later comparison
    // fails instead of dereferencing nothing.
    EXPECT_TRUE(b.has_value());
    return b ? *b : std::vector<std::uint8_t>{};
}

TEST(ConvertFront, ParsesModesAndDitherNames) {
    EXPECT_EQ(static_cast<int>(*parse_mode("1")), 10);
    EXPECT_EQ(static_cast<int>(*parse_mode("YCbCr")), 5);
    EXPECT_EQ(text_of(parse_mode("PA").error()), "Unknown mode: PA");
    // Only the all-upper and all-lower spellings are accepted, and no name at all means
    // Floyd-Steinberg (1). Mixed case such as "None" is refused with a TypeError.
    const std::vector<std::pair<std::optional<std::string>, int>> names = {
        {std::nullopt, 1}, {"FLOYDSTEINBERG", 1}, {"floydsteinberg", 1}, {"NONE", 0}, {"none", 0}, {"None", -1},
        {"FloydSteinberg", -1}};
    for (const auto& [name, want] : names) {
        const auto d = parse_dither(name);
        if (want < 0) {
            ASSERT_FALSE(d.has_value());
            EXPECT_EQ(d.error().kind(), VlmError::Kind::TypeError);
            EXPECT_EQ(text_of(d.error()), "'str' object cannot be interpreted as an integer");
        } else {
            EXPECT_EQ(d, want);
        }
    }
    EXPECT_EQ(explicit_mode_for("I;16B"), "I;16B");
    EXPECT_EQ(explicit_mode_for("LA"), std::nullopt);
    EXPECT_TRUE(is_nonstandard_mode("PA"));
    EXPECT_FALSE(is_nonstandard_mode("RGBA"));
}

TEST(ConvertFront, MatrixCheckOfTheCore) {
    const Image im = rgb_image();
    // Toward "RGBA" and "1" the core refuses even a four-element matrix. Toward "L" the same
    // matrix is applied.
    auto r = convert(im, "RGBA", std::vector<double>{0.5, 0.5, 0, 10}, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(text_of(r.error()), "Matrix must be 4 or 12 elements, got 4");
    r = convert(im, "1", std::vector<double>{1, 0, 0, 0}, std::nullopt);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(text_of(r.error()), "Matrix must be 4 or 12 elements, got 4");
    r = convert(im, "L", std::vector<double>{0.5, 0.5, 0, 10}, std::nullopt);
    ASSERT_TRUE(r.has_value());
    // The first pixel gives 0.5·100 + 0.5·101 + 0·7 + 10 = 110.5, stored as 111.
    EXPECT_EQ(pixels(*r)[0], 111);
}

TEST(ConvertFront, DitherNameIsParsedOnlyWhereItIsUsed) {
    const Image im = rgb_image();
    // Queued path: parsed, refused.
    auto r = convert(im, "L", std::nullopt, std::string("Floyd"));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), VlmError::Kind::TypeError);
    // Eager nonstandard path from a palette image: never parsed.
    auto p = convert(im, "P", std::nullopt, std::string("NONE"));
    ASSERT_TRUE(p.has_value());
    // A palette image going to "CMYK" is converted at once, so the bad name "Floyd" is never
    // looked at.
    EXPECT_TRUE(convert(*p, "CMYK", std::nullopt, std::string("Floyd")).has_value());
    // "P" to "P" gives the colours of the palette.
    auto back = convert(*p, "P", std::nullopt, std::nullopt);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back->mode(), "RGB");
    // The first pixel comes back as its palette colour (102, 102, 0); the other three were already
    // exact.
    EXPECT_EQ(pixels(*back), (std::vector<std::uint8_t>{102, 102, 0, 0, 0, 0, 255, 255, 255, 51, 102, 153}));
}

TEST(ConvertFront, QueuedAndEagerPaths) {
    const Image im = rgb_image();
    auto l = convert(im, "L", std::nullopt, std::nullopt);
    ASSERT_TRUE(l.has_value());
    // A plain "L" conversion is queued rather than computed.
    EXPECT_TRUE(l->holds<Image::Pipeline>());
    auto hsv = convert(im, "HSV", std::nullopt, std::nullopt);
    ASSERT_TRUE(hsv.has_value());
    EXPECT_EQ(*hsv->mode(), "HSV");
    EXPECT_TRUE(hsv->holds<Image::Pipeline>());
    // "PA" to "RGB" is queued; "PA" to "RGBA" is computed now.
    auto pa = convert(im, "PA", std::nullopt, std::nullopt);
    ASSERT_TRUE(pa.has_value());
    auto to_rgb = convert(*pa, "RGB", std::nullopt, std::nullopt);
    auto to_rgba = convert(*pa, "RGBA", std::nullopt, std::nullopt);
    ASSERT_TRUE(to_rgb.has_value() && to_rgba.has_value());
    EXPECT_TRUE(to_rgb->holds<Image::Pipeline>());
    // Only the RGBA target from "PA" is materialised at once.
    EXPECT_TRUE(to_rgba->holds<Image::Materialized>());
    EXPECT_EQ(pixels(*to_rgb), (std::vector<std::uint8_t>{102, 102, 0, 0, 0, 0, 255, 255, 255, 51, 102, 153}));
    const auto rgba = pixels(*to_rgba);
    // The first pixel's alpha comes back as 255.
    EXPECT_EQ(std::vector<std::uint8_t>(rgba.begin(), rgba.begin() + 4), (std::vector<std::uint8_t>{102, 102, 0, 255}));
}

}  // namespace
