/*
 * Tests the loading and rendering calls for outline fonts, using the embedded default TrueType
 * font. They check how a requested float size becomes whole pixels per em and which inputs are
 * refused with which errors. They also check that a variant built with new options leaves its
 * original unchanged and shares its source bytes. The last test checks that a text mask lines up
 * with the bounding box of the same run and comes out the same after the glyph cache is cleared.
 * Each test loads its fonts from a fresh copy made by default_bytes().
 */
#include "vellum/font/default_font.hpp"
#include "vellum/font/outline_font.hpp"
#include "vellum/font/outline_font/glyph_run.hpp"
#include "vellum/font/outline_font/text_mask.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

namespace of = vellum::font::outline_font;
using vellum::error::VlmError;

// Copies the embedded font bytes into a vector, the form that load_truetype_with_index takes as
// its first argument.
std::vector<std::uint8_t> default_bytes() {
    auto b = vellum::font::default_font::bytes();
    return {b.begin(), b.end()};
}

TEST(OutlineFontLoad, SizeTexts) {
    struct Case {
        float size;
        const char* text;
    };
    // Whole values print with no decimal point, negative zero keeps its sign as "-0", and NaN and
    // negative infinity print as "NaN" and "-inf".
    const Case cases[] = {{0.0f, "0"},
                          {-3.0f, "-3"},
                          {-2.5f, "-2.5"},
                          {0.5f, "0.5"},
                          {12.3f, "12.3"},
                          {std::numeric_limits<float>::quiet_NaN(), "NaN"},
                          {-std::numeric_limits<float>::infinity(), "-inf"},
                          {-0.0f, "-0"}};
    for (const Case& c : cases) EXPECT_EQ(of::size_text(c.size), c.text);
}

TEST(OutlineFontLoad, DefaultFontOpens) {
    // 12.49375 px is 799.6 in 26.6, asked for as 799 (truncated): 12
    // pixels per em, where a rounded 800 would make 13.
    auto font = of::load_truetype_with_index(default_bytes(), 0, std::nullopt, std::nullopt, 12.49375f);
    ASSERT_TRUE(font.has_value()) << font.error();
    EXPECT_EQ(font->size_metrics.x_ppem, 12);
    // The size is stored exactly as requested, even though the pixels per em were truncated from
    // it.
    EXPECT_EQ(font->size, 12.49375f);
    // 12.5 px is exactly 800 in 26.6, so the truncation has nothing to cut and the face gets 13
    // pixels per em.
    auto next = of::load_truetype_with_index(default_bytes(), 0, std::nullopt, std::nullopt, 12.5f);
    EXPECT_EQ(next->size_metrics.x_ppem, 13);
    EXPECT_EQ(font->family, std::optional<std::string>("Vellum Default Sans"));
    // 116 is the glyph count of the embedded font.
    EXPECT_EQ(font->face.num_glyphs, 116);
    EXPECT_EQ(of::font_format(*font), "TrueType");
}

TEST(OutlineFontLoad, Refusals) {
    // A size of 0 is a value error, and its message quotes the size back as size_text prints it.
    auto bad_size = of::load_truetype_with_index(default_bytes(), 0, std::nullopt, std::nullopt, 0.0f);
    EXPECT_EQ(bad_size.error(), VlmError::value_error("font size must be greater than 0, not 0"));
    auto bad_index = of::load_truetype_with_index(default_bytes(), -1, std::nullopt, std::nullopt, 10.0f);
    EXPECT_EQ(bad_index.error(), VlmError::os_error("invalid argument"));
    // 64 bytes of one repeated value are not a font. Like a negative face index, this fails as an
    // os error, not as a value error.
    auto garbage = of::load_truetype_with_index(std::vector<std::uint8_t>(64, 0x41), 0, std::nullopt, std::nullopt, 10.0f);
    EXPECT_EQ(garbage.error(), VlmError::os_error("unknown file format"));
}

TEST(OutlineFontLoad, VariantIsIndependent) {
    auto font = of::load_truetype_with_index(default_bytes(), 0, std::string("unic"), std::string("basic"), 10.0f);
    ASSERT_TRUE(font.has_value());
    vellum::font::FontVariantOptions options;
    options.size = 30.0f;
    // Only the size is set in the options. The encoding and layout engine given at load time must
    // carry over to the variant.
    auto big = of::font_variant_with_options(*font, options);
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->size_metrics.x_ppem, 30);
    EXPECT_EQ(big->encoding, font->encoding);
    EXPECT_EQ(big->layout_engine, std::optional<std::string>("basic"));
    // The original is still at 10 ppem after the variant is made at 30.
    EXPECT_EQ(font->size_metrics.x_ppem, 10);
    EXPECT_EQ(big->source, font->source);  // the bytes are shared, not copied
}

TEST(OutlineFontText, MaskMatchesItsBoxAndCacheKeepsItStable) {
    auto font = of::load_truetype_with_index(default_bytes(), 0, std::nullopt, std::nullopt, 20.0f);
    ASSERT_TRUE(font.has_value());
    auto first = of::getmask2(*font, "Hello");
    ASSERT_TRUE(first.has_value());
    auto box = of::bbox_from_run_with_flags(*font, "Hello", 0);
    ASSERT_TRUE(box.has_value());
    // The mask is exactly the size of the box, and the box's top-left corner gives the mask's
    // offset.
    EXPECT_EQ(first->mask.width, box->x1 - box->x0);
    EXPECT_EQ(first->mask.height, box->y1 - box->y0);
    EXPECT_EQ(first->x, box->x0);
    EXPECT_EQ(first->y, box->y0);
    EXPECT_GT(font->cache->size(), 0u);
    // Clearing the cache and rendering again must give the same pixels, so the cache holds no
    // state that changes the output.
    font->cache->clear();
    auto again = of::getmask2(*font, "Hello");
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->mask.buffer, first->mask.buffer);
}

}  // namespace
