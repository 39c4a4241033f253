// The automatic hinter on Type 1 faces: it measures a face through the
// map of its glyph names and the outlines of its glyph programs (a face
// with neither would get fallback metrics and come back unhinted), the
// forced-autohint loads snap stems and blue zones, the LCD target and
// italic faces leave x alone, glyph 0 takes the fallback style, and the
// glyph checks of the style lookup and the program.
#include "../font/glyph_face.hpp"
#include "../font/type1_fixtures.hpp"

#include "lettrine/autohint/styles.hpp"
#include "lettrine/autohint/types.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/font/font_face.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace f = lettrine::font;
namespace lf = lettrine::font::load_flag;
using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine_test::Bytes;
using lettrine_test::load;
using lettrine_test::type1::charstring;
using lettrine_test::type1::PfbFont;
using lettrine_test::type1::Token;
using f::Font;

using Contour = std::vector<std::pair<std::int32_t, std::int32_t>>;

// Closed polygons drawn with rmoveto and rlineto from the side bearing
// point (0, 0).
std::vector<std::uint8_t> polygons(std::int32_t advance, const std::vector<Contour>& contours) {
    std::vector<Token> program{0, advance, "hsbw"};
    std::int32_t x = 0, y = 0;
    for (const auto& c : contours) {
        program.insert(program.end(), {c[0].first - x, c[0].second - y, "rmoveto"});
        x = c[0].first;
        y = c[0].second;
        for (std::size_t i = 1; i < c.size(); ++i) {
            program.insert(program.end(), {c[i].first - x, c[i].second - y, "rlineto"});
            x = c[i].first;
            y = c[i].second;
        }
        program.push_back("closepath");
    }
    program.push_back("endchar");
    return charstring(program);
}

const Contour kBox{{0, 0}, {500, 0}, {500, 700}, {0, 700}};
const Contour kH{{100, 0}, {180, 0}, {180, 320}, {520, 320}, {520, 0},   {600, 0},
                 {600, 700}, {520, 700}, {520, 400}, {180, 400}, {180, 700}, {100, 700}};

// o (a square ring, the latin reference for stem widths), H, Cyrillic
// Zhe by its uniXXXX name, and Aring, whose name the map does not know.
PfbFont latin_font(int italic_angle = 0) {
    PfbFont pfb;
    const std::string upright = "/ItalicAngle 0 def";
    pfb.clear.replace(pfb.clear.find(upright), upright.size(), "/ItalicAngle " + std::to_string(italic_angle) + " def");
    pfb.glyphs = {{".notdef", charstring({0, 250, "hsbw", "endchar"})},
                  {"o", polygons(600, {{{50, 0}, {550, 0}, {550, 500}, {50, 500}},
                                       {{130, 80}, {130, 420}, {470, 420}, {470, 80}}})},
                  {"H", polygons(700, {kH})},
                  {"uni0416", polygons(600, {kBox})},
                  {"Aring", polygons(600, {kBox})}};
    return pfb;
}

Font open_sized(std::span<const std::uint8_t> file, int ppem) {
    auto font = Font::memory_face(file, 0, static_cast<float>(ppem));
    if (!font) throw std::runtime_error(font.error().display());
    return std::move(*font);
}

std::size_t style_index(std::string_view tag) {
    const auto& styles = lettrine::autohint::styles::kStyles;
    const auto it = std::find_if(styles.begin(), styles.end(), [&](const auto& s) { return s.tag == tag; });
    return static_cast<std::size_t>(it - styles.begin());
}

TEST(Type1Autohint, TheHinterReadsGlyphNamesAndPrograms) {
    const Font font = open_sized(latin_font().pfb(), 16);
    const auto& cmap = font.data().cmap;
    EXPECT_EQ(cmap.char_index('o'), 1u);
    EXPECT_EQ(cmap.char_index('H'), 2u);
    EXPECT_EQ(cmap.char_index(0x416), 3u);
    EXPECT_EQ(cmap.char_index(0xC5), std::nullopt);
    // The font-unit outline is the program's, through the outline cache.
    auto outline = font.data().load_glyph_outline(2);
    ASSERT_TRUE(outline) << outline.error().display();
    EXPECT_EQ(**outline, f::type1_hinter_outline(*font.type1_glyph_program(2)));
    EXPECT_EQ(font.data().load_glyph_outline(5).error(),
              FontError(Kind::InvalidArgument, "Type 1 glyph index out of range"));

    const auto& globals = *font.autohint_globals;
    globals.ensure_coverage();
    const auto& styles = (*globals.coverage)->style;
    const std::size_t latin = style_index("latn"), cyrillic = style_index("cyrl");
    EXPECT_EQ(styles, (std::vector<std::size_t>{lettrine::autohint::styles::kFallbackStyle, latin, latin, cyrillic,
                                                lettrine::autohint::styles::kFallbackStyle}));
    // Stem widths measured on o, blue zones on o and H.
    auto metrics = font.autohint_metrics_for_glyph_checked(2);
    ASSERT_TRUE(metrics && *metrics);
    const auto& m = **metrics;
    EXPECT_EQ(m.style, latin);
    ASSERT_EQ(m.axis[0].width_count, 1u);
    ASSERT_EQ(m.axis[1].width_count, 1u);
    EXPECT_EQ(m.axis[0].widths[0].org, 80);
    EXPECT_EQ(m.axis[1].widths[0].org, 80);
    EXPECT_GE(m.axis[1].blue_count, 2u);
}

TEST(Type1Autohint, StyleLookupAndGlyphChecks) {
    const Font font = open_sized(latin_font().pfb(), 16);
    // Glyph 0 takes the fallback style, whatever maps to it.
    auto zero = font.autohint_metrics_for_glyph_checked(0);
    ASSERT_TRUE(zero && *zero);
    EXPECT_EQ((*zero)->style, lettrine::autohint::styles::kFallbackStyle);
    const FontError beyond(Kind::InvalidArgument, "autohinter glyph index out of range");
    EXPECT_EQ(font.autohint_metrics_for_glyph_checked(5).error(), beyond);
    // The loaders run the glyph program first, which has its own check.
    const FontError no_program(Kind::InvalidArgument, "Type 1 glyph index out of range");
    EXPECT_EQ(font.glyph_slot_load_type1_autohinted(5, false, f::RenderMode::Gray).error(), no_program);
    EXPECT_EQ(font.glyph_slot_load_type1_scaled(5, true).error(), no_program);
}

struct Coordinates {
    std::vector<std::int32_t> x, y;
};

Coordinates coordinates(const Font& font, std::uint32_t glyph, std::uint32_t flags) {
    auto slot = load(font, glyph, flags);
    if (!slot) throw std::runtime_error(slot.error().display());
    Coordinates c;
    for (const auto& p : slot->outline->points) {
        c.x.push_back(p.x);
        c.y.push_back(p.y);
    }
    return c;
}

bool on_grid(const std::vector<std::int32_t>& values) {
    return std::all_of(values.begin(), values.end(), [](std::int32_t v) { return v % 64 == 0; });
}

// x of every point of H scaled with the face's scale and nothing else.
std::vector<std::int32_t> scaled_x(const Font& font) {
    std::vector<std::int32_t> out;
    for (const auto& [x, y] : kH) out.push_back(lettrine::fixed::mul_fix(x, font.scale.x_scale));
    return out;
}

TEST(Type1Autohint, ForcedLoadsHintStemsAndZones) {
    const Font font = open_sized(latin_font().pfb(), 16);
    const Coordinates plain = coordinates(font, 2, lf::kNoHinting);
    ASSERT_EQ(plain.y[6], 717);  // the top of H, off the grid
    ASSERT_EQ(plain.x, scaled_x(font));

    // Grey: the top snaps to a whole pixel (the bar keeps its fitted width).
    const Coordinates grey = coordinates(font, 2, lf::kForceAutohint);
    EXPECT_EQ(grey.y[0], 0);
    EXPECT_EQ(grey.y[6], 704);
    EXPECT_NE(grey.x, plain.x);
    // 1-bit: the stems too.
    const Coordinates mono = coordinates(font, 2, lf::kForceAutohint | lf::kTargetMono);
    EXPECT_TRUE(on_grid(mono.x));
    EXPECT_TRUE(on_grid(mono.y));
    // LCD hints latin glyphs vertically only.
    const Coordinates lcd = coordinates(font, 2, lf::kForceAutohint | lf::kTargetLcd);
    EXPECT_EQ(lcd.x, plain.x);
    EXPECT_NE(lcd.y, plain.y);
    EXPECT_EQ(lcd.y[6] % 64, 0);

    // Vertical layout: no vertical advance.
    auto vertical = load(font, 2, lf::kForceAutohint | lf::kVerticalLayout);
    ASSERT_TRUE(vertical);
    EXPECT_EQ(vertical->metrics.vert_advance, 0);
    EXPECT_EQ(vertical->advance_y, 0);

    // An italic face keeps its x unhinted.
    const Font italic = open_sized(latin_font(-12).pfb(), 16);
    ASSERT_TRUE(italic.italic);
    const Coordinates slanted = coordinates(italic, 2, lf::kForceAutohint);
    EXPECT_EQ(slanted.x, scaled_x(italic));
    EXPECT_EQ(slanted.y[6], 704);
}

// NimbusSans-Regular from the URW base fonts, when installed.
std::optional<std::vector<std::uint8_t>> nimbus_sans() {
    std::ifstream in("/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb", std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(Type1Autohint, NimbusSansIsHinted) {
    const auto file = nimbus_sans();
    if (!file) GTEST_SKIP() << "NimbusSans-Regular.pfb is not installed";
    for (const int ppem : {9, 16, 24, 48}) {
        const Font font = open_sized(*file, ppem);
        // Glyph 0 is .notdef (moved there from where the file lists it): it
        // takes the fallback style, and A is a glyph of its own.
        ASSERT_NE(font.data().cmap.char_index('A').value_or(0), 0u);
        EXPECT_EQ((*font.autohint_metrics_for_glyph_checked(0))->style, lettrine::autohint::styles::kFallbackStyle);
        for (const char32_t c : {U'H', U'E', U'T', U'l', U'o', U'x', U'z'}) {
            const bool stems_only = c == U'H' || c == U'l';
            const std::uint32_t glyph = font.data().cmap.char_index(c).value_or(0);
            ASSERT_NE(glyph, 0u) << static_cast<char>(c);
            const std::string context = std::string(1, static_cast<char>(c)) + " at " + std::to_string(ppem) + " px";
            auto metrics = font.autohint_metrics_for_glyph_checked(static_cast<std::uint16_t>(glyph));
            ASSERT_TRUE(metrics && *metrics) << context;
            EXPECT_EQ((*metrics)->style, style_index("latn")) << context;
            const Coordinates plain = coordinates(font, glyph, lf::kNoHinting);
            const Coordinates grey = coordinates(font, glyph, lf::kForceAutohint);
            EXPECT_TRUE(grey.x != plain.x || grey.y != plain.y) << context;
            if (stems_only) {
                // Glyphs of straight stems only: every point on the grid in 1-bit.
                const Coordinates mono = coordinates(font, glyph, lf::kForceAutohint | lf::kTargetMono);
                EXPECT_TRUE(on_grid(mono.x) && on_grid(mono.y)) << context;
            }
        }
    }
}

}  // namespace
