// Accent classes and rules: the class table's integrity, the contour
// routines, and real accented glyphs hinted with and without the rules.
#include "lettrine/autohint/accent_classes.hpp"
#include "lettrine/autohint/accents.hpp"
#include "lettrine/autohint/apply_hints.hpp"
#include "lettrine/autohint/style_metrics.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/font/font_face.hpp"
#include "hint_outline.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

namespace {

using namespace lettrine::autohint::types;
namespace latin = lettrine::autohint::latin;
namespace accents = lettrine::autohint::accents;
using lettrine_test::autohint::load;

TEST(AutohintAccents, ClassTableSelfCheck) {
    const auto t = accents::class_table();
    ASSERT_EQ(t.size(), 935u);
    for (std::size_t i = 1; i < t.size(); ++i) EXPECT_LT(t[i - 1].code_point, t[i].code_point) << i;
    std::map<std::uint32_t, std::size_t> counts;
    for (const auto& e : t) ++counts[e.flags];
    const std::map<std::uint32_t, std::size_t> want = {
        {0x1, 420},  {0x2, 121},  {0x3, 39},   {0x4, 64},    {0x11, 21},   {0x13, 3},   {0x14, 20},
        {0x16, 6},   {0x22, 5},   {0x23, 1},   {0x44, 6},    {0x100, 5},   {0x101, 6},  {0x102, 2},
        {0x111, 2},  {0x200, 60}, {0x201, 4},  {0x300, 5},   {0x400, 10},  {0x401, 6},  {0x402, 2},
        {0x411, 2},  {0x800, 106}, {0x801, 6}, {0xC00, 3},   {0x1001, 10}};
    EXPECT_EQ(counts, want);
    // Spot checks across the groups.
    const std::pair<char32_t, std::uint32_t> spots[] = {{U'i', 0x1}, {U'Q', 0x200}, {U'!', 0x1001}, {U'\u00D1', 0x11},
                                                        {U'\u1E2D', 0x23}, {U'\u00F8', 0xC00}, {U'\u2E2E', 0x1001}};
    for (const auto& [cp, flags] : spots) {
        const auto it = std::lower_bound(t.begin(), t.end(), cp,
                                         [](const accents::ClassEntry& e, char32_t c) { return e.code_point < c; });
        ASSERT_TRUE(it != t.end() && it->code_point == cp) << static_cast<std::uint32_t>(cp);
        EXPECT_EQ(it->flags, flags) << static_cast<std::uint32_t>(cp);
    }
}

// Base: a box 0..400 x 0..300; accent: a box above it; a one-point contour.
GlyphHints two_boxes(int accent_bottom) {
    auto h = load({{{0, 0}, {0, 300}, {400, 300}, {400, 0}},
                   {{100, accent_bottom}, {100, accent_bottom + 80}, {300, accent_bottom + 80}, {300, accent_bottom}},
                   {{900, 900}}});
    latin::recompute_vertical_extrema(h);
    return h;
}

TEST(AutohintAccents, ContourRoutines) {
    auto h = two_boxes(340);
    EXPECT_EQ(latin::contour_y_bounds(h, 0), (std::pair<std::int32_t, std::int32_t>{0, 300}));
    EXPECT_EQ(latin::contour_y_bounds(h, 2), (std::pair<std::int32_t, std::int32_t>{0x7FFFFFFF, -0x7FFFFFFF - 1}));
    EXPECT_EQ(latin::find_highest_contour(h), 1u);
    EXPECT_EQ(latin::find_second_highest_contour(h), 0u);
    EXPECT_TRUE(latin::contour_horizontal_overlap(h, 1));
    EXPECT_FALSE(latin::contour_horizontal_overlap(h, 2));  // under 3 points: ignored
    // Only contours entirely above the level move; the one-point contour
    // (empty extents) never does.
    latin::move_contours_up(h, 320, 10);
    latin::recompute_vertical_extrema(h);
    EXPECT_EQ(latin::contour_y_bounds(h, 1).first, 350);
    EXPECT_EQ(latin::contour_y_bounds(h, 0).first, 0);
    EXPECT_EQ(h.points[8].y, 900);
    latin::move_contours_down(h, 320, 20);
    latin::recompute_vertical_extrema(h);
    EXPECT_EQ(latin::contour_y_bounds(h, 0), (std::pair<std::int32_t, std::int32_t>{-20, 280}));
}

TEST(AutohintAccents, StretchTopTildeKeepsAPixelOfWave) {
    // A flat tilde, 40 high (26.6 units at scale 1), with a trough point
    // between two control points at 20: wave depth 20.
    auto h = load({{{0, 0}, {0, 100}, {400, 100}, {400, 0}},
                   {{0, 200}, {50, 240, false}, {100, 220}, {150, 240, false}, {200, 200, false}, {250, 220, false},
                    {300, 200}}});
    // Rebuild the middle point's neighbourhood: its prev and next are
    // control points at its own height for the wave rule.
    h.points[6].y = h.points[8].y = 220;
    h.points[6].flags |= point_flags::kConic;
    latin::recompute_vertical_extrema(h);
    const auto [lo, hi] = latin::contour_y_bounds(h, 1);
    const std::int32_t grow = latin::stretch_top_tilde(h, 1);
    latin::recompute_vertical_extrema(h);
    const auto [lo2, hi2] = latin::contour_y_bounds(h, 1);
    EXPECT_EQ(lo2, lo);
    EXPECT_GT(grow, 0);
    EXPECT_EQ(hi2 - lo2, hi - lo + grow);
    // The tilde's points are kept out of the vertical analysis.
    for (std::size_t i = 4; i < h.points.size(); ++i) EXPECT_TRUE(h.points[i].flags & point_flags::kExcluded);
    EXPECT_FALSE(h.points[0].flags & point_flags::kExcluded);
}

std::optional<lettrine::font::Font> dejavu() {
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto f = lettrine::font::Font::memory_face(bytes, 0, 12.0f);
    if (!f) return std::nullopt;
    return std::move(*f);
}

struct Hinted {
    std::vector<lettrine::autohint::loader::ScaledPoint> points;
    GlyphHints hints;
};

Hinted hint(const lettrine::font::Font& font, char32_t ch, int ppem, bool with_face) {
    const auto& data = font.data();
    const auto gid = static_cast<std::uint16_t>(data.cmap.char_index(ch).value_or(0));
    const std::int32_t scale = lettrine::fixed::div_fix(ppem * 64, data.head.units_per_em);
    lettrine::autohint::globals::FaceGlobals g(data.handle(), false);
    g.ensure_coverage();
    const auto m = lettrine::autohint::metrics::get_metrics_for_style(g, (*g.coverage)->style[gid], scale, scale);
    auto outline = data.load_glyph_outline_no_hinting(gid);
    Hinted out;
    for (const auto& p : (*outline)->points) {
        out.points.push_back({lettrine::fixed::mul_fix(p.x, scale), lettrine::fixed::mul_fix(p.y, scale),
                              static_cast<std::uint8_t>(p.on_curve)});
    }
    latin::apply_hints_with_advance(out.points, **outline, scale, m->axis[1].scale, gid, m.get(),
                                    latin::options_for_render_mode(0, false), with_face ? &data : nullptr, 0,
                                    std::nullopt, &out.hints);
    return out;
}

TEST(AutohintAccents, TildeOfNTildeKeepsAPixelFromTheBase) {
    auto font = dejavu();
    if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
    for (const int ppem : {9, 11, 12, 14, 16, 20}) {
        auto h = hint(*font, U'\u00D1', ppem, true).hints;
        latin::recompute_vertical_extrema(h);
        const std::size_t top = latin::find_highest_contour(h);
        std::int32_t base_top = INT32_MIN;
        for (std::size_t c = 0; c < h.contours.size(); ++c) {
            if (c != top) base_top = std::max(base_top, h.contour_y_max[c]);
        }
        EXPECT_GE(h.contour_y_min[top] - base_top, 64) << ppem;
    }
}

TEST(AutohintAccents, ExclamationMarkIsNeverSeparated) {
    auto font = dejavu();
    if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
    for (const int ppem : {9, 12, 16, 33}) {
        const auto with = hint(*font, U'!', ppem, true).points;
        const auto without = hint(*font, U'!', ppem, false).points;
        ASSERT_EQ(with.size(), without.size());
        for (std::size_t i = 0; i < with.size(); ++i) EXPECT_EQ(with[i].y, without[i].y) << ppem << " point " << i;
    }
}

// Hooks and tails: edges beyond the zones (by a seventh of the zones'
// distance and a quarter pixel) get NO_BLUE, so blue assignment passes them.
TEST(AutohintAccents, HookAndTailEdgesNeverSnap) {
    AfLatinMetrics m;
    m.units_per_em = 1000;
    auto zone = [](std::uint32_t flags, std::int32_t line) {
        BlueZone z;
        z.flags = flags | kZoneActive;
        z.ref.org = z.shoot.org = z.ref.cur = z.shoot.cur = z.ref.fit = z.shoot.fit = line;
        return z;
    };
    // Capitals 0..640 (margin 640 / 7 + 16 = 107), small letters 0..448 (80).
    m.axis[1].blues = {zone(0x2, 640), zone(0x20, 0), zone(0x10 | 0x2, 448), zone(0x40, 0)};
    m.axis[1].blue_count = 4;
    m.axis[1].scale = 0x10000;
    const std::int32_t pos[] = {-200, -100, 0, 300, 529, 700, 760};
    struct Case {
        std::uint32_t cls;
        std::vector<bool> no_blue;
    };
    const Case cases[] = {
        {0x200, {true, false, false, false, false, false, false}},   // Q: below the capital base
        {0x100, {false, false, false, false, false, false, true}},   // hook above the capitals
        {0x400, {false, false, false, false, true, true, true}},     // hook above the x-height
        {0x800, {true, true, false, false, false, false, false}},    // attached mark below
        {0x1, {false, false, false, false, false, false, false}},    // plain accent: none
    };
    for (const auto& c : cases) {
        GlyphHints h;
        h.metrics = m;
        h.x_scale = h.y_scale = 0x10000;
        for (const auto p : pos) {
            HintEdge e;
            e.opos = e.pos = p;
            e.fpos = static_cast<std::int16_t>(p);
            h.axis[1].edges.push_back(e);
        }
        latin::mark_hook_edges(h, c.cls);
        latin::compute_blue_edges(h);
        for (std::size_t i = 0; i < h.axis[1].edges.size(); ++i) {
            const auto& e = h.axis[1].edges[i];
            EXPECT_EQ((e.flags & edge_flags::kNoBlue) != 0, c.no_blue[i]) << std::hex << c.cls << std::dec << " " << pos[i];
            if (c.no_blue[i]) {
                EXPECT_FALSE(e.blue.has_value());
            }
        }
    }
}

// The per-face map gives every glyph the class the table walk gives.
TEST(AutohintAccents, ClassMapMatchesTheTableWalk) {
    auto font = dejavu();
    if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
    const auto& data = font->data();
    const auto map = accents::glyph_class_map(data.cmap, data.maxp.num_glyphs);
    ASSERT_EQ(map.size(), data.maxp.num_glyphs);
    std::size_t classed = 0;
    // Every classed glyph, and every seventh of the rest (the walk costs a
    // table's worth of lookups per glyph).
    for (std::uint32_t g = 0; g < map.size(); ++g) {
        if (map[g] == 0 && g % 7 != 0) continue;
        EXPECT_EQ(map[g], accents::glyph_class(data.cmap, static_cast<std::uint16_t>(g))) << g;
        classed += map[g] != 0;
    }
    EXPECT_GT(classed, 500u);
}

// Real Q: the class marks its tail, which then takes no zone; glyphs
// without the face (no accent rules) are hinted as before.
TEST(AutohintAccents, QIsHintedWithItsClass) {
    auto font = dejavu();
    if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
    EXPECT_EQ(accents::glyph_class(font->data().cmap,
                                   static_cast<std::uint16_t>(font->data().cmap.char_index(U'Q').value_or(0))),
              0x200u);
    EXPECT_EQ(accents::glyph_class(font->data().cmap, 0), 0u);
    for (const int ppem : {9, 16, 33}) {
        const auto h = hint(*font, U'Q', ppem, true).hints;
        for (const auto& e : h.axis[1].edges) {
            if (e.flags & edge_flags::kNoBlue) {
                EXPECT_FALSE(e.blue.has_value()) << ppem;
            }
        }
    }
}

}  // namespace
