// Type 1 glyphs through the glyph loader: the scaled load with and without
// grid fitting at 16 pixels per em (the coarse 1/1024 scale that keeps
// only the low 16 bits of a coordinate), the empty glyph, the unscaled
// load, the load modes that reach each Type 1 loader, CID-keyed glyphs
// that load empty in every mode, and a Type 42 wrapper whose glyphs load
// exactly as the TrueType face it carries.
#include "face_fixture.hpp"
#include "glyph_face.hpp"
#include "type1_fixtures.hpp"

#include "lettrine/api/face.hpp"
#include "lettrine/api/load_steps.hpp"
#include "lettrine/font/font_face.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

namespace f = lettrine::font;
namespace lf = lettrine::font::load_flag;
using lettrine::api::GlyphSlot;
using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine_test::Bytes;
using lettrine_test::load;
using lettrine_test::type1::charstring;
using lettrine_test::type1::PfbFont;
using f::Font;
using f::OutlinePoint;

// A rectangle from (x0, 0) to (x1, 700) drawn from its lower left corner.
std::vector<std::uint8_t> rectangle(std::int32_t x0, std::int32_t x1, std::int32_t advance) {
    // Each hlineto and vlineto moves relative to the current point, so the four points are (x0,
    // 0), (x1, 0), (x1, 700) and (x0, 700). For example, rectangle(-1, 500, 600) draws 501 across,
    // giving (-1, 0), (500, 0), (500, 700), (-1, 700).
    return charstring({0, advance, "hsbw", x0, 0, "rmoveto", x1 - x0, "hlineto", 700, "vlineto", x0 - x1, "hlineto",
                       "closepath", "endchar"});
}

// Glyphs: 0 advance only, 1 the 500 x 700 box, 2 the box from x = -1, 3 a
// stroke at x = 40000.
PfbFont test_font() {
    PfbFont pfb;
    // The glyph index is the position in this list, so indices 0 to 3 exist and 4 is out of range.
    // The 40000 in "far" is beyond the two-byte range and is written in the five-byte number form.
    pfb.glyphs = {{".notdef", charstring({0, 260, "hsbw", "endchar"})},
                  {"box", rectangle(0, 500, 600)},
                  {"left", rectangle(-1, 500, 600)},
                  {"far", charstring({0, 600, "hsbw", 40000, 0, "rmoveto", 100, "vlineto", "closepath", "endchar"})}};
    return pfb;
}

Font open16(std::span<const std::uint8_t> file) {
    // Face index 0 at a size of 16, which is the 16 pixels per em that the scale assertions below
    // depend on.
    auto font = Font::memory_face(file, 0, 16);
    // A failed open throws with the error's display text, so a test that cannot open its font
    // fails loudly instead of crashing on an empty result.
    if (!font) throw std::runtime_error(font.error().display());
    return std::move(*font);
}

// Keeps only the coordinates, so that whole outlines can be compared with the plain pair lists in
// the cases.
std::vector<std::pair<std::int32_t, std::int32_t>> xy(const std::vector<OutlinePoint>& points) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const auto& p : points) out.emplace_back(p.x, p.y);
    return out;
}

TEST(Type1Load, ScaledAtSixteenPixels) {
    const Font font = open16(test_font().pfb());
    // 16 pixels is 1024 in 26.6 units for a 1000-unit em, so the scale is 1024 / 1000 * 65536 =
    // 67108.864, rounded to 67109 in 16.16.
    ASSERT_EQ(font.scale.grid_x_scale, 67109);
    ASSERT_EQ(font.scale.grid_y_scale, 67109);
    using Points = std::vector<std::pair<std::int32_t, std::int32_t>>;
    struct Case {
        std::uint16_t glyph;
        bool hinting;
        Points points;
        f::GlyphMetrics metrics;  // width, height, bearing x, bearing y, advance
        // left, bottom and top are whole pixels. For the box, 717 / 64 = 11.2 is rounded up to a
        // top of 12.
        std::int32_t left, bottom, top;
    } cases[] = {
        // The box: the grid-fitted metrics cover whole pixels, the advance
        // is rounded, the points are the same either way.
        {1, true, {{0, 0}, {512, 0}, {512, 717}, {0, 717}}, {512, 768, 0, 768, 640}, 0, 0, 12},
        {1, false, {{0, 0}, {512, 0}, {512, 717}, {0, 717}}, {512, 717, 0, 717, 614}, 0, 0, 12},
        // x = -1: the coarse scale's division rounds down.
        {2, true, {{-2, 0}, {512, 0}, {512, 717}, {-2, 717}}, {576, 768, -64, 768, 640}, -1, 0, 12},
        {2, false, {{-1, 0}, {512, 0}, {512, 717}, {-1, 717}}, {513, 717, -1, 717, 614}, -1, 0, 12},
        // x = 40000 counts as its low 16 bits (-25536) on the grid.
        {3, true, {{-26160, 0}, {-26160, 102}}, {64, 128, -26176, 128, 640}, -409, 0, 2},
        {3, false, {{40960, 0}, {40960, 102}}, {0, 102, 40960, 102, 614}, 640, 0, 2},
    };
    for (const auto& c : cases) {
        const std::string name = "glyph " + std::to_string(c.glyph) + (c.hinting ? " hinted" : " unhinted");
        // The same glyph is loaded once per case, with hinting switched by the flag. The hinted
        // width and height are whole-pixel multiples of 64, and the advance of 614 is rounded up
        // to 640.
        auto g = font.glyph_slot_load_type1_scaled(c.glyph, c.hinting);
        ASSERT_TRUE(g) << name << ": " << g.error().display();
        EXPECT_EQ(xy(g->outline->points), c.points) << name;
        // A single contour, so its one end is the index of the last point.
        EXPECT_EQ(g->outline->contour_ends, std::vector<std::int16_t>{static_cast<std::int16_t>(c.points.size() - 1)});
        EXPECT_EQ(g->outline->contour_count, 1) << name;
        EXPECT_EQ(g->metrics, c.metrics) << name;
        const f::LoadedOutline& r = *g->render_outline;
        EXPECT_EQ(std::tie(r.left, r.bottom, r.top), std::tie(c.left, c.bottom, c.top)) << name;
        // The render outline sits at the whole-pixel corner of the box.
        ASSERT_EQ(r.points.size(), c.points.size()) << name;
        // The render outline is shifted left by left * 64. For glyph 3 hinted, the point at -26160
        // lies 408.75 pixels left of the origin, so left is -409 and the shifted x is -26160 +
        // 26176 = 16.
        EXPECT_EQ(r.points[0].x, c.points[0].first - c.left * 64) << name;
        // The box width is the ceiling of x_max in pixels minus left. For glyph 2 hinted, (512 +
        // 63) >> 6 = 8 and 8 - (-1) = 9. The height is top - bottom.
        EXPECT_EQ(r.box, (f::OutlineBox{0, 0, ((g->outline->box.x_max + 63) >> 6) - c.left, c.top - c.bottom}))
            << name;
        EXPECT_EQ(g->control_box, g->outline->box) << name;
        EXPECT_EQ(g->exact_box, g->outline->box) << name;
        // Cubic charstrings keep their tags; this one has only on-curve points.
        EXPECT_EQ(g->outline->tags, std::vector<std::uint8_t>(c.points.size(), 1)) << name;
    }
}

TEST(Type1Load, AdvanceOnlyGlyphsLoadEmpty) {
    const Font font = open16(test_font().pfb());
    // Glyph 0 holds only hsbw, with no path, so every load mode must give an empty outline and
    // still report the advance.
    auto hinted = font.glyph_slot_load_type1_scaled(0, true);
    auto unhinted = font.glyph_slot_load_type1_scaled(0, false);
    auto automatic = font.glyph_slot_load_type1_autohinted(0, false, f::RenderMode::Gray);
    ASSERT_TRUE(hinted && unhinted && automatic);
    // 260 units: 266 on the coarse scale, rounded to 256; 266 unhinted.
    EXPECT_EQ(hinted->metrics, (f::GlyphMetrics{0, 0, 0, 0, 256}));
    // Unhinted, the 260-unit advance keeps its scaled value of 266. Hinted, it becomes 256, four
    // whole pixels.
    EXPECT_EQ(unhinted->metrics, (f::GlyphMetrics{0, 0, 0, 0, 266}));
    for (const auto* g : {&*hinted, &*unhinted, &*automatic}) {
        ASSERT_TRUE(g->outline && g->render_outline);
        EXPECT_TRUE(g->outline->points.empty());
        EXPECT_TRUE(g->render_outline->empty());
    }
    // The automatic hinter has nothing to hint: the grid-fitted load.
    EXPECT_EQ(automatic->metrics, hinted->metrics);
}

TEST(Type1Load, UnscaledLoadKeepsFontUnits) {
    const Font font = open16(test_font().pfb());
    // Glyph 2 is used because its negative x shows that font units are kept as they are, and not
    // rounded the way the scaled load rounds them.
    auto g = font.glyph_slot_load_no_scale_with_layout(2, false);
    ASSERT_TRUE(g) << g.error().display();
    EXPECT_EQ(xy(g->outline->points), (std::vector<std::pair<int, int>>{{-1, 0}, {500, 0}, {500, 700}, {-1, 700}}));
    EXPECT_EQ(g->metrics, (f::GlyphMetrics{501, 700, -1, 700, 600}));
    EXPECT_EQ(g->control_box, (f::OutlineBox{-1, 0, 500, 700}));
    const f::LoadedOutline& r = *g->render_outline;
    // Font units are treated here as 26.6 values. x = -1 falls in pixel -1, and 700 / 64 = 10.9 is
    // rounded up to a top of 11.
    EXPECT_EQ(std::tie(r.left, r.bottom, r.top), std::make_tuple(-1, 0, 11));
    EXPECT_EQ(r.box, (f::OutlineBox{0, 0, 9, 11}));
    // Each point moves right by 64, undoing left = -1: -1 becomes 63 and 500 becomes 564. The box
    // width is then (500 + 63) >> 6 = 8, minus -1, which is 9.
    EXPECT_EQ(xy(r.points), (std::vector<std::pair<int, int>>{{63, 0}, {564, 0}, {564, 700}, {63, 700}}));
    auto empty = font.glyph_slot_load_no_scale_with_layout(0, false);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->metrics, (f::GlyphMetrics{0, 0, 0, 0, 260}));
    // The font has glyphs 0 to 3, so index 4 is the first index out of range.
    EXPECT_EQ(font.glyph_slot_load_no_scale_with_layout(4, false).error(),
              FontError(Kind::InvalidArgument, "Type 1 glyph index out of range"));
}

// The slot parts a load produces, compared whole.
void expect_same_slot(const GlyphSlot& a, const GlyphSlot& b, const std::string& context) {
    EXPECT_EQ(a.format, b.format) << context;
    EXPECT_EQ(a.outline, b.outline) << context;
    EXPECT_EQ(a.render_outline, b.render_outline) << context;
    EXPECT_EQ(a.metrics, b.metrics) << context;
    EXPECT_EQ(std::tie(a.advance_x, a.advance_y), std::tie(b.advance_x, b.advance_y)) << context;
    EXPECT_EQ(a.control_box, b.control_box) << context;
    EXPECT_EQ(a.exact_box, b.exact_box) << context;
    EXPECT_EQ(a.bitmap, b.bitmap) << context;
    EXPECT_EQ(std::tie(a.bitmap_left, a.bitmap_top), std::tie(b.bitmap_left, b.bitmap_top)) << context;
}

TEST(Type1Load, LoadModesReachTheType1Loaders) {
    const Font font = open16(test_font().pfb());
    using Loader = std::function<lettrine::error::FontResult<f::LoadedGlyph>(std::uint16_t)>;
    const Loader grid = [&](std::uint16_t g) { return font.glyph_slot_load_type1_scaled(g, true); };
    const Loader plain = [&](std::uint16_t g) { return font.glyph_slot_load_type1_scaled(g, false); };
    const Loader units = [&](std::uint16_t g) { return font.glyph_slot_load_type1_unscaled(g); };
    // Captures the mode and vertical flag by value, because the returned loader outlives this
    // lambda's call.
    auto automatic = [&](bool vertical, f::RenderMode mode) -> Loader {
        return [&font, vertical, mode](std::uint16_t g) {
            return font.glyph_slot_load_type1_autohinted(g, vertical, mode);
        };
    };
    const struct {
        const char* name;
        std::uint32_t flags;
        Loader expected;
        bool vertical;
    } cases[] = {
        {"default", 0, grid, false},
        {"no automatic hinting", lf::kNoAutohint, grid, false},
        {"light", lf::kTargetLight, grid, false},
        {"no hinting", lf::kNoHinting, plain, false},
        {"forced automatic", lf::kForceAutohint, automatic(false, f::RenderMode::Gray), false},
        {"forced automatic, mono", lf::kForceAutohint | lf::kTargetMono, automatic(false, f::RenderMode::Mono), false},
        {"forced automatic, vertical", lf::kForceAutohint | lf::kVerticalLayout,
         automatic(true, f::RenderMode::Gray), true},
        // The light variant always hints for grey.
        {"forced automatic light", lf::kForceAutohint | lf::kTargetLight | lf::kTargetLcd,
         automatic(false, f::RenderMode::Gray), false},
        {"font units", lf::kNoScale, units, false},
        {"no recursion", lf::kNoRecurse, units, false},
    };
    for (const auto& c : cases) {
        for (std::uint16_t g = 0; g < 4; ++g) {
            const std::string context = std::string(c.name) + ", glyph " + std::to_string(g);
            auto slot = load(font, g, c.flags);
            auto expected = c.expected(g);
            ASSERT_TRUE(slot && expected) << context;
            // The expected result goes through slot_from_loaded with the case's vertical flag and
            // the glyph index, so any difference can only come from which loader the flags picked.
            expect_same_slot(*slot, lettrine::api::detail::slot_from_loaded(std::move(*expected), c.vertical, g),
                             context);
        }
    }
}

TEST(Type1Load, ExtremeCoordinatesLoadInEveryMode) {
    // Charstring coordinates saturate at the 32-bit range; every mode
    // scales, hints and renders them without overflow (the sanitizer
    // build checks) and reports a box around the points it made.
    PfbFont pfb;
    pfb.glyphs = {{".notdef", charstring({0, 500, "hsbw", "endchar"})},
                  {"o", charstring({0, 600, "hsbw", 2000000000, 2000000000, "rmoveto", 2000000000, "hlineto",
                                    -2000000000, -2000000000, "rlineto", "closepath", 0, 50, "rmoveto", 100, 0,
                                    "rlineto", 0, 100, "rlineto", "closepath", "endchar"})}};
    const Font font = open16(pfb.pfb());
    auto program = font.type1_glyph_program(1);
    ASSERT_TRUE(program);
    ASSERT_EQ(program->points[1].x, INT32_MAX);
    // The unhinted, automatic (grey, mono and LCD), light and unscaled paths are all exercised on
    // the same saturated glyph.
    for (const std::uint32_t flags : {0u, lf::kNoHinting, lf::kForceAutohint, lf::kForceAutohint | lf::kTargetMono,
                                      lf::kForceAutohint | lf::kTargetLcd, lf::kTargetLight, lf::kNoScale}) {
        auto slot = load(font, 1, flags);
        ASSERT_TRUE(slot) << "flags " << flags << ": " << slot.error().display();
        const f::OutlineBox& b = slot->control_box;
        for (const auto& p : slot->outline->points) {
            // Every point must lie inside the reported control box, whatever the mode did to it.
            EXPECT_TRUE(p.x >= b.x_min && p.x <= b.x_max && p.y >= b.y_min && p.y <= b.y_max) << "flags " << flags;
        }
        // Millions of pixels wide: no bitmap is made for it.
        if (flags != lf::kNoScale) {
            auto rendered = load(font, 1, flags | lf::kRender);
            ASSERT_FALSE(rendered) << "flags " << flags;
            EXPECT_EQ(rendered.error().display(), "Rasterizer buffer overflow") << "flags " << flags;
        }
    }
}

TEST(Type1Load, CidKeyedGlyphsLoadEmptyInEveryMode) {
    // A CID-keyed font with a CIDCount of 5 and only hex start data, so glyphs 0 to 4 are the
    // valid indices.
    const std::string text =
        "%!PS-Adobe-3.0 Resource-CIDFont\n/FontName /Test-CID def\n"
        "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def /Supplement 0 def end def\n"
        "/FontBBox [0 -120 1000 880] def\n/CIDCount 5 def /FDBytes 0 def /GDBytes 1 def\n"
        "(Hex) 5 StartData 0102030405>\n";
    const Font font = open16(Bytes().text(text));
    for (const std::uint32_t flags : {0u, lf::kNoAutohint, lf::kTargetLight, lf::kNoHinting, lf::kForceAutohint,
                                      lf::kForceAutohint | lf::kTargetLight, lf::kNoScale, lf::kNoRecurse,
                                      lf::kRender, lf::kRender | lf::kTargetLcd}) {
        for (std::uint32_t g = 0; g < 5; ++g) {
            auto slot = load(font, g, flags);
            ASSERT_TRUE(slot) << "flags " << flags << ", glyph " << g << ": " << slot.error().display();
            ASSERT_TRUE(slot->outline);
            EXPECT_TRUE(slot->outline->points.empty());
            // Each mode, including those with kRender, yields zero metrics and no bitmap, instead
            // of an error.
            EXPECT_EQ(slot->metrics, f::GlyphMetrics{});
            EXPECT_FALSE(slot->bitmap);
        }
    }
}

std::string hex_strings(std::span<const std::uint8_t> bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "<";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Starts a new hex string after every 30000 bytes (60000 hex digits), so no single string
        // in the wrapper grows too long.
        if (i != 0 && i % 30000 == 0) s += ">\n<";
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
        // Breaks the line after every 36 bytes, which is 72 hex digits per line.
        if (i % 36 == 35) s += '\n';
    }
    return s + ">";
}

TEST(Type42Load, GlyphsLoadAsTheCarriedTrueTypeFace) {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    // The test depends on a system font file, so it is skipped instead of failing where that file
    // is absent.
    if (!in) GTEST_SKIP() << "DejaVuSans is not installed";
    const std::vector<std::uint8_t> ttf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string wrapper =
        "%!PS-TrueTypeFont-1.0-2.37\n11 dict begin\n/FontName /DejaVuSans-Wrapped def\n/FontType 42 def\n"
        "/FontMatrix [1 0 0 1 0 0] def\n/FontBBox [-2090 -948 3673 2524] def\n/FontInfo 2 dict dup begin\n"
        "/FamilyName (Wrapped Sans) def /ItalicAngle 0 def\nend readonly def\n/sfnts [\n" +
        hex_strings(ttf) + "\n] def\nFontName currentdict end definefont pop\n";
    const Font wrapped = open16(Bytes().text(wrapper));
    const Font direct = open16(ttf);
    // Checks that the wrapper was recognised as Type 42 and not as some other PostScript font
    // kind.
    ASSERT_EQ(wrapped.kind, f::FaceKind::Type42);
    const std::uint32_t glyphs = direct.data().maxp.num_glyphs;
    ASSERT_EQ(wrapped.data().maxp.num_glyphs, glyphs);
    for (const std::uint32_t mode : {0u, lf::kForceAutohint, lf::kTargetLight, lf::kNoAutohint, lf::kNoHinting,
                                     lf::kNoScale, lf::kNoRecurse, lf::kForceAutohint | lf::kVerticalLayout}) {
        for (const std::uint32_t target : {lf::kRender, lf::kRender | lf::kTargetMono, lf::kRender | lf::kTargetLcd}) {
            // Samples every 23rd glyph to keep the number of mode and target combinations
            // affordable.
            for (std::uint32_t g = 0; g < glyphs; g += 23) {
                const std::string context = "flags " + std::to_string(mode | target) + ", glyph " + std::to_string(g);
                auto a = load(wrapped, g, mode | target);
                auto b = load(direct, g, mode | target);
                ASSERT_TRUE(a && b) << context;
                // The wrapped and direct faces must agree in every slot part, bitmaps included,
                // for each mode and render target.
                expect_same_slot(*a, *b, context);
            }
        }
    }
}

}  // namespace
