/*
 * Measures text with the default outline font and checks the results against one another.
 * Multiline boxes are compared with single-line boxes, lengths with a glyph run's pen position,
 * byte input with text input, and stroked boxes with plain ones. The mask tests cover an embedded
 * colour strike, including the palette foreground taken from the ink. They also cover refused
 * options, and show that leaving the fast mask path for mode "L" or an ink yields the fast path's
 * mask.
 */
#include "vellum/font/default_font.hpp"
#include "vellum/font/outline_font.hpp"
#include "vellum/font/outline_font/glyph_run.hpp"
#include "vellum/font/outline_font/measure.hpp"
#include "vellum/font/outline_font/text_mask.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace of = vellum::font::outline_font;
using vellum::error::VlmError;
using vellum::font::ImageFontTextOptions;
using vellum::font::OutlineFont;

// Copies the default font's bytes into an owned vector and loads face index 0 at `size` pixels.
OutlineFont default_font(float size) {
    auto b = vellum::font::default_font::bytes();
    auto font = of::load_truetype_with_index(std::vector<std::uint8_t>(b.begin(), b.end()), 0, std::nullopt,
                                             std::nullopt, size);
    EXPECT_TRUE(font.has_value());
    return std::move(*font);
}

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// colour test asserts against.
std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncates each edge toward zero, then adds the offset. For example, {-1.7, 2.9, 10.2, 14.8} with
// dx 3 and dy 5 gives {2, 7, 13, 19}.
of::PixelBox truncated(const of::FloatBox& b, std::int32_t dx = 0, std::int32_t dy = 0) {
    return {std::int32_t(std::trunc(b.x0)) + dx, std::int32_t(std::trunc(b.y0)) + dy,
            std::int32_t(std::trunc(b.x1)) + dx, std::int32_t(std::trunc(b.y1)) + dy};
}

TEST(OutlineMeasure, MultilineBoxes) {
    const OutlineFont font = default_font(20);
    const ImageFontTextOptions plain;
    const auto a = *font.getbbox_with_options("a", plain);
    const auto b = *font.getbbox_with_options("b", plain);
    const auto cap = *font.getbbox_with_options("A", plain);
    // The expected distance between lines is the truncated bottom of "A" plus the spacing of 4
    // that the calls below pass.
    const std::int32_t step = std::int32_t(std::trunc(cap.y1)) + 4;

    // One line: the plain box moved to (x, y).
    EXPECT_EQ(*font.multiline_textbbox(3, 5, "a", 4, "left", plain), truncated(a, 3, 5));

    // "a\nb": "b" one step further down.
    const auto two = *font.multiline_textbbox(0, 0, "a\nb", 4, "left", plain);
    // The second line's bottom is its own box bottom moved down one step, then truncated.
    EXPECT_EQ(two.y1, std::int32_t(std::trunc(step + b.y1)));
    // Both lines start at x 0 under "left", so the left edge is the smaller x0, cut to int.
    EXPECT_EQ(two.x0, std::int32_t(std::min(a.x0, b.x0)));

    // A trailing newline counts an empty last line (its anchored empty box
    // reaches down to the baseline row of that line).
    const auto trailing = *font.multiline_textbbox(0, 0, "a\n", 4, "left", plain);
    EXPECT_GE(trailing.y1, step);

    // "justify" is "left"; "right" aligns the ends of the lines.
    EXPECT_EQ(*font.multiline_textbbox(0, 0, "ab\nb", 0, "justify", plain),
              *font.multiline_textbbox(0, 0, "ab\nb", 0, "left", plain));
    const auto right = *font.multiline_textbbox(0, 0, "ab\nb", 0, "right", plain);
    // The longer line "ab" starts at 0 and the shorter "b" is moved right, so the left edge stays
    // that of "a".
    EXPECT_EQ(right.x0, std::int32_t(std::trunc(a.x0)));

    ImageFontTextOptions shaped;
    shaped.direction = "ltr";
    // A set direction is refused for multiline measurement with the unsupported_libraqm error.
    EXPECT_EQ(font.multiline_textbbox(0, 0, "a\nb", 0, "left", shaped).error(), VlmError::unsupported_libraqm());
}

TEST(OutlineMeasure, LengthsAndBytes) {
    const OutlineFont font = default_font(32);
    const ImageFontTextOptions plain;
    auto run = of::glyph_run(font, "ab", 0);
    ASSERT_TRUE(run.has_value());
    // The length is the run's final pen position in 26.6 units over 64; a pen_x of 1280 would
    // measure 20 pixels.
    EXPECT_EQ(*of::getlength(font, "ab"), float(run->pen_x) / 64.0f);
    // Empty byte input measures 0.
    EXPECT_EQ(*font.getlength_bytes_with_options({}, plain), 0.0f);
    // Bytes 0x41 0x62 spell "Ab", so the byte path must match the text path's box.
    EXPECT_EQ(*font.getbbox_bytes_with_options({0x41, 0x62}, plain), *font.getbbox_with_options("Ab", plain));
    ImageFontTextOptions mono;
    mono.mode = "1";
    // Mode "1" measures a run laid out with flags 0x20000 instead of 0.
    EXPECT_EQ(*font.getlength_with_options("ab", mono), float(of::glyph_run(font, "ab", 0x20000)->pen_x) / 64.0f);
    ImageFontTextOptions stroked;
    stroked.stroke_width = 1.5f;
    const auto box = *font.getbbox_with_options("ab", plain);
    const auto wide = *font.getbbox_with_options("ab", stroked);
    // A stroke width of 1.5 pushes the x0 edge out and the y1 edge down by exactly 1.5 pixels.
    EXPECT_EQ(wide.x0, box.x0 - 1.5f);
    EXPECT_EQ(wide.y1, box.y1 + 1.5f);
}

TEST(OutlineMasks, EmbeddedColourGlyphs) {
    auto data = read_file(std::string(VELLUM_TEST_DATA) + "/fonts/colour-strike.ttf");
    ASSERT_FALSE(data.empty());
    auto font = of::load_truetype_with_index(std::move(data), 0, std::nullopt, std::nullopt, 20.0f);
    ASSERT_TRUE(font.has_value()) << font.error();
    ImageFontTextOptions colour;
    colour.embedded_color = true;
    colour.ink = 0x0000FF00;  // green; the strike keeps its own colours
    ASSERT_TRUE(colour.uses_color_mask());
    auto r = of::getmask2_with_options(*font, "A", colour);
    ASSERT_TRUE(r.has_value()) << r.error();
    // One colour glyph gives a 2 by 2 mask of four bytes per pixel, 16 bytes in all.
    EXPECT_EQ(r->mask.width, 2);
    EXPECT_EQ(r->mask.height, 2);
    EXPECT_EQ(r->mask.buffer, (std::vector<std::uint8_t>{239, 159, 79, 128, 0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 255}));
    // The ink became the face's palette foreground (blue, green, red, 255).
    EXPECT_TRUE(*font->face.palette_foreground_set);
    EXPECT_EQ(*font->face.palette_foreground_color, (lettrine::ffi::handles::LT_Color{0, 255, 0, 255}));
}

TEST(OutlineMasks, OptionRefusalsAndOffsets) {
    const OutlineFont font = default_font(20);
    ImageFontTextOptions bad_start;
    bad_start.start_invalid = true;
    // A start flagged invalid is refused with this type error, and any features list, even an
    // empty one, is refused with the unsupported_libraqm error.
    EXPECT_EQ(of::getmask2_with_options(font, "a", bad_start).error(),
              VlmError::type_error("render() argument 11 must be 2-item sequence, not float"));
    ImageFontTextOptions features;
    features.features = std::vector<std::string>{};
    EXPECT_EQ(of::getmask2_with_options(font, "a", features).error(), VlmError::unsupported_libraqm());

    // Mode "L" leaves the fast path but gives the fast path's mask.
    ImageFontTextOptions grey;
    grey.mode = "L";
    auto slow = of::getmask2_with_options(font, "Hi", grey);
    auto fast = of::getmask2(font, "Hi");
    ASSERT_TRUE(slow.has_value() && fast.has_value());
    EXPECT_EQ(slow->mask.buffer, fast->mask.buffer);
    EXPECT_EQ(std::make_pair(slow->x, slow->y), std::make_pair(fast->x, fast->y));

    // Ink 0x000000FF (red, alpha 0) is an ink: it leaves the fast path too.
    ImageFontTextOptions red;
    red.ink = 0xFF;
    auto inked = of::getmask2_with_options(font, "Hi", red);
    ASSERT_TRUE(inked.has_value());
    // The ink does not colour this single-channel mask, so its bytes equal the fast path's.
    EXPECT_EQ(inked->mask.buffer, fast->mask.buffer);

    // Bytes are Latin-1: 0xB0 is the degree sign.
    auto from_bytes = font.getmask2_bytes_with_start({0x41, 0xB0}, 0.5, 0.0);
    auto from_text = of::getmask2_with_start(font, "A\xc2\xb0", 0.5, 0.0);
    ASSERT_TRUE(from_bytes.has_value() && from_text.has_value());
    // Both paths use start (0.5, 0.0), so width and x must match as well as bytes.
    EXPECT_EQ(from_bytes->mask.buffer, from_text->mask.buffer);
    EXPECT_EQ(from_bytes->mask.width, from_text->mask.width);
    EXPECT_EQ(from_bytes->x, from_text->x);

    // The offset follows the anchor.
    ImageFontTextOptions anchored;
    anchored.anchor = "rs";
    auto r = of::getmask2_with_options(font, "Hi", anchored);
    // The expected offset is the run's plain box, laid out with flags 0 and anchored at "rs" with
    // the font's own ascender and descender, then cut to int.
    auto box = of::anchored_bbox(font.size_metrics.ascender, font.size_metrics.descender,
                                 *of::bbox_from_run_with_flags(font, "Hi", 0), std::string("rs"), false);
    EXPECT_EQ(r->x, std::int32_t(box->x0));
    EXPECT_EQ(r->y, std::int32_t(box->y0));
}

}  // namespace
