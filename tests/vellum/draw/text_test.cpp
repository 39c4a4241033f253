// Text drawn through the drawing context: later text is composed in place
// while the drawing alone holds its pixels, and into a fresh copy as soon as
// anything else holds them.
#include <gtest/gtest.h>

#include "vellum/draw/draw.hpp"
#include "vellum/font/default_font.hpp"
#include "vellum/font/outline_font.hpp"
#include "vellum/image/materialize.hpp"

namespace {

using vellum::draw::Draw;
using vellum::image::Image;

// Returns the pixel buffer's address only while the drawing's image is in the Materialized state,
// and null otherwise. The tests compare these addresses to tell drawing in place apart from
// drawing into a copy.
const vellum::raster::dynamic::DynamicImage* pixels_of(const Draw& d) {
    const auto* m = d.image.get_if<Image::Materialized>();
    return m == nullptr ? nullptr : m->pixels.get();
}

// Loads face index 0 of the built-in TrueType bytes at size 12. A failed load is recorded as a
// test failure by EXPECT_TRUE before the dereference.
vellum::font::OutlineFont default_font() {
    auto font = vellum::font::outline_font::load_truetype_with_index(vellum::font::default_font::shared_bytes(), 0,
                                                                     std::nullopt, std::nullopt, 12.0f);
    EXPECT_TRUE(font);
    return std::move(*font);
}

// Materializes an image in any state and flattens it to RGBA8 bytes, so images of different modes
// compare byte for byte.
std::vector<std::uint8_t> bytes_of(const Image& image) {
    auto px = vellum::image::materialize(image);
    EXPECT_TRUE(px);
    const auto rgba = px->to_rgba8();
    const auto span = rgba.inner_pixels();
    return {span.begin(), span.end()};
}

TEST(DrawText, ComposedInPlaceWhileTheDrawingAloneHoldsThePixels) {
    auto im = Image::new_("RGB", 64, 16, 0);
    ASSERT_TRUE(im);
    Draw d{std::string("RGB"), std::string("RGB"), std::move(*im)};
    const vellum::font::OutlineFont font = default_font();
    const vellum::font::ImageFontTextOptions options;
    ASSERT_TRUE(d.text_with_options_inner(0, 0, "ab", font, 0xFF0000FFu, options));
    const auto* first = pixels_of(d);
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(d.text_with_options_inner(20, 0, "cd", font, 0xFF00FF00u, options));
    // The address is unchanged, so the second text was composed into the pixels that the first
    // call produced.
    EXPECT_EQ(pixels_of(d), first);

    // A copy handed out keeps what it saw; the drawing moves to new pixels.
    const Image held = d.image.clone();
    const std::vector<std::uint8_t> seen = bytes_of(held);
    // The clone now shares the pixels, so this text must land in a new buffer: the drawing's
    // address changes while held still shows the bytes it saw.
    ASSERT_TRUE(d.text_with_options_inner(40, 0, "ef", font, 0xFFFF0000u, options));
    EXPECT_NE(pixels_of(d), first);
    EXPECT_EQ(bytes_of(held), seen);
    EXPECT_NE(bytes_of(d.image), seen);
}

TEST(DrawText, FailedTextLeavesTheImage) {
    auto im = Image::new_("L", 8, 8, 7);
    ASSERT_TRUE(im);
    Draw d{std::string("L"), std::string("L"), std::move(*im)};
    const vellum::font::OutlineFont font = default_font();
    vellum::font::ImageFontTextOptions options;
    // A one-character anchor is refused. The test checks the error text and that the bytes read
    // before the call are unchanged afterwards.
    options.anchor = "x";
    options.draw_call = true;
    const std::vector<std::uint8_t> before = bytes_of(d.image);
    auto r = d.text_with_options_inner(0, 0, "ab", font, 0xFF, options);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().to_string(), "anchor must be a 2 character string");
    EXPECT_EQ(bytes_of(d.image), before);
}

}  // namespace
