// Glyph-to-style coverage and the property-array state of the automatic
// hinter's face globals.
#include "../tt/cmap_fixtures.hpp"
#include "lettrine/autohint/coverage_lookup.hpp"
#include "lettrine/autohint/globals.hpp"
#include "lettrine/autohint/style_map.hpp"
#include "lettrine/autohint/styles.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/tt/cmap.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace {

using lettrine::autohint::globals::FaceGlobals;
namespace cm = lettrine_test::cmap;

std::shared_ptr<const lettrine::tables::FontData> face_with_cmap(const lettrine_test::Bytes& cmap,
                                                                 std::uint16_t glyphs) {
    lettrine::tables::FontData fd;
    auto parsed = lettrine::tt::cmap::parse_cmap(cmap.v);
    EXPECT_TRUE(parsed.has_value());
    if (parsed) fd.cmap = *parsed;
    fd.maxp.num_glyphs = glyphs;
    return std::make_shared<const lettrine::tables::FontData>(std::move(fd));
}

TEST(AutohintCoverage, FirstStyleKeepsGlyphAndLookupRules) {
    // Format 12 first: 'A' and U+0410 share glyph 5; U+0301 alone reaches
    // glyph 6; U+0301's neighbour U+0300 and U+0430 share glyph 7; '0' is
    // glyph 8; 'B' sits in a group giving glyph 0, which settles it even
    // though the format 4 subtable maps 'B' to glyph 10 ('C' to 11); U+0100
    // points past the glyph count.
    const auto groups = cm::groups(12, {{0x30, 0x30, 8},
                                        {0x41, 0x41, 5},
                                        {0x42, 0x42, 0},
                                        {0x100, 0x100, 50},
                                        {0x300, 0x300, 7},
                                        {0x301, 0x301, 6},
                                        {0x410, 0x410, 5},
                                        {0x430, 0x430, 7}});
    const auto seg4 = cm::format4({{0x42, 0x43, static_cast<std::uint16_t>(10 - 0x42), 0}, {0xFFFF, 0xFFFF, 1, 0}});
    FaceGlobals g(face_with_cmap(cm::table({{3, 10, groups}, {3, 1, seg4}}), 12), false);
    g.ensure_coverage();
    ASSERT_TRUE(g.coverage->has_value());
    const auto& c = **g.coverage;
    ASSERT_EQ(c.style.size(), 12u);
    struct Case {
        std::size_t glyph, style;
        int non_base, digit;
    };
    const Case cases[] = {
        {0, 58, 0, 0},   // .notdef is never reached
        {5, 13, 0, 0},   // Cyrillic comes before Latin in the table
        {6, 32, 1, 0},   // a Latin combining mark
        {7, 13, 0, 0},   // a mark target that is Cyrillic is not a Latin non-base glyph
        {8, 32, 0, 1},   // digit
        {10, 58, 0, 0},  // 'B' is settled by its group, so format 4 never gives glyph 10
        {11, 32, 0, 0},  // 'C' has no group and reaches glyph 11 through format 4
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.glyph);
        EXPECT_EQ(c.style[k.glyph], k.style);
        EXPECT_EQ(c.non_base[k.glyph], k.non_base);
        EXPECT_EQ(c.digit[k.glyph], k.digit);
    }
    // Built once: a second call keeps the record.
    g.ensure_coverage();
    EXPECT_EQ(g.coverage_builds(), 1u);
}

TEST(AutohintCoverage, FormatFourZeroGlyphFallsThroughToNextSubtable) {
    // The first format 4 subtable maps 'x' to 0 through its delta; the
    // second maps it to glyph 3.
    const auto zero = cm::format4({{0x78, 0x78, static_cast<std::uint16_t>(0x10000 - 0x78), 0}, {0xFFFF, 0xFFFF, 1, 0}});
    const auto three = cm::format4({{0x78, 0x78, static_cast<std::uint16_t>(3 - 0x78), 0}, {0xFFFF, 0xFFFF, 1, 0}});
    FaceGlobals g(face_with_cmap(cm::table({{3, 1, zero}, {0, 3, three}}), 4), false);
    g.ensure_coverage();
    EXPECT_EQ((*g.coverage)->style[3], 32u);
}

TEST(AutohintCoverage, NoGroupOrSegmentSubtableGivesFallbackEverywhere) {
    FaceGlobals g(face_with_cmap(cm::table({{1, 0, cm::format6(0x41, {1, 2, 3})}}), 4), false);
    g.ensure_coverage();
    for (const auto s : (*g.coverage)->style) EXPECT_EQ(s, 58u);
}

TEST(AutohintCoverage, PropertyArrayReplacesCoverageOnceAndStoresLimit) {
    FaceGlobals g(face_with_cmap(cm::table({{1, 0, cm::format6(0x41, {1})}}), 6), false);
    const std::vector<std::uint16_t> props = {0x8000, 0x4039, 13, 22, 0x2039};
    g.set_property_state(props, 7);
    const auto& c = **g.coverage;
    const std::size_t styles[] = {0, 32, 58, 13, 32, 58};  // the sixth glyph has no entry
    const int non_base[] = {0, 1, 0, 0, 0, 0};
    const int digit[] = {1, 0, 0, 0, 0, 0};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(c.style[i], styles[i]) << i;
        EXPECT_EQ(c.non_base[i], non_base[i]) << i;
        EXPECT_EQ(c.digit[i], digit[i]) << i;
    }
    EXPECT_EQ(*g.x_height_increase_limit, 7u);
    EXPECT_EQ(g.coverage_builds(), 1u);
    // The same contents again rebuild nothing but still update the limit.
    const std::vector<std::uint16_t> same = props;
    g.set_property_state(same, 9);
    EXPECT_EQ(g.coverage_builds(), 1u);
    EXPECT_EQ(*g.x_height_increase_limit, 9u);
    // A different array replaces the coverage; an empty one sets 58 everywhere.
    g.set_property_state({}, 9);
    EXPECT_EQ(g.coverage_builds(), 2u);
    for (const auto s : (*g.coverage)->style) EXPECT_EQ(s, 58u);
    // ensure_coverage keeps the record the property array gave.
    g.ensure_coverage();
    EXPECT_EQ(g.coverage_builds(), 2u);
}

std::optional<lettrine::font::Font> open(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto f = lettrine::font::Font::memory_face(bytes, 0, 12.0f);
    if (!f) return std::nullopt;
    return std::move(*f);
}

TEST(AutohintCoverage, DejaVuSans) {
    auto font = open("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!font) GTEST_SKIP() << "DejaVuSans is not installed";
    const auto& g = *font->autohint_globals;
    g.ensure_coverage();
    const auto& c = **g.coverage;
    const auto& cmap = font->data().cmap;
    const auto glyph = [&](char32_t cp) { return cmap.char_index(cp).value_or(0); };
    const std::pair<char32_t, std::size_t> cases[] = {{U'A', 32}, {U'\u0410', 13}, {U'\u0391', 21},
                                                      {U'\u05D0', 24}, {U'\u10D0', 17}, {U'\u0301', 32}};
    for (const auto& [cp, style] : cases) {
        const auto gid = glyph(cp);
        ASSERT_NE(gid, 0u) << static_cast<std::uint32_t>(cp);
        EXPECT_EQ(c.style[gid], style) << static_cast<std::uint32_t>(cp);
    }
    EXPECT_EQ(c.non_base[glyph(U'\u0301')], 1);
    EXPECT_EQ(c.non_base[glyph(U'A')], 0);
    EXPECT_EQ(c.digit[glyph(U'7')], 1);
    EXPECT_EQ(c.style[0], 58u);
    // Unreached glyphs (ligatures and alternates without a code point) fall back.
    std::size_t fallback = 0;
    for (const auto s : c.style) fallback += s == 58;
    EXPECT_GT(fallback, 100u);
    EXPECT_LT(fallback, c.style.size() / 2);
}

// The handle layer's style map, read back as a property array, gives the
// coverage the hinter builds itself.
void expect_style_map_matches_coverage(const std::shared_ptr<const lettrine::tables::FontData>& fd) {
    FaceGlobals own(fd, false);
    own.ensure_coverage();
    FaceGlobals mapped(fd, false);
    const auto map = lettrine::autohint::styles::glyph_style_map(fd->cmap, fd->maxp.num_glyphs);
    ASSERT_EQ(map.size(), fd->maxp.num_glyphs);
    mapped.set_property_state(map, 0);
    const auto& a = **own.coverage;
    const auto& b = **mapped.coverage;
    EXPECT_EQ(a.style, b.style);
    EXPECT_EQ(a.non_base, b.non_base);
    EXPECT_EQ(a.digit, b.digit);
    // Bit 13 marks exactly the glyphs a range reached.
    std::size_t reached = 0;
    for (const auto w : map) reached += (w & 0x2000) != 0;
    EXPECT_GT(reached, 0u);
}

TEST(AutohintCoverage, StyleMapReadsBackAsTheCoverage) {
    const auto groups = cm::groups(12, {{0x30, 0x39, 1}, {0x41, 0x41, 11}, {0x301, 0x301, 12}, {0x410, 0x410, 11},
                                        {0x5D0, 0x5D0, 13}, {0x302A, 0x302A, 14}});
    expect_style_map_matches_coverage(face_with_cmap(cm::table({{3, 10, groups}}), 16));
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
    if (!in) GTEST_SKIP() << "DejaVuSans is not installed";
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto font = lettrine::font::Font::memory_face(bytes, 0, 12.0f);
    ASSERT_TRUE(font);
    expect_style_map_matches_coverage(font->autohint_globals->font_data);
}

TEST(AutohintCoverage, CjkFace) {
    auto font = open("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
    if (!font) GTEST_SKIP() << "WenQuanYi Zen Hei is not installed";
    const auto& g = *font->autohint_globals;
    g.ensure_coverage();
    const auto& c = **g.coverage;
    const auto& cmap = font->data().cmap;
    const std::pair<char32_t, std::size_t> cases[] = {{U'\u56FD', 58}, {U'\uAC00', 58}, {U'a', 32}, {U'\u044F', 13}};
    for (const auto& [cp, style] : cases) {
        const auto gid = cmap.char_index(cp).value_or(0);
        ASSERT_NE(gid, 0u);
        EXPECT_EQ(c.style[gid], style) << static_cast<std::uint32_t>(cp);
    }
}

}  // namespace

namespace {

// The style map as a walk of every code point of every style range: the
// definition the map's faster walk must reproduce.
std::vector<std::uint16_t> style_map_by_every_code_point(const lettrine::tt::cmap::CmapTable& cmap,
                                                         std::uint16_t glyph_count) {
    namespace st = lettrine::autohint::styles;
    std::vector<std::uint16_t> map(glyph_count, 0x1FFF);
    for (std::size_t s = 0; s < st::kStyleCount; ++s) {
        const std::uint16_t id = st::code_for_style(s);
        for (const auto& r : st::kStyles[s].ranges) {
            for (char32_t cp = r.first; cp <= r.last; ++cp) {
                const std::uint32_t g = lettrine::autohint::coverage_glyph(cmap, cp);
                if (g != 0 && g < glyph_count && (map[g] & 0x1FFF) == 0x1FFF) map[g] = std::uint16_t(id | 0x2000);
            }
        }
        for (const auto& r : st::kStyles[s].non_base) {
            for (char32_t cp = r.first; cp <= r.last; ++cp) {
                const std::uint32_t g = lettrine::autohint::coverage_glyph(cmap, cp);
                if (g != 0 && g < glyph_count && (map[g] & 0x1FFF) == id) map[g] |= 0x4000;
            }
        }
    }
    for (char32_t cp = U'0'; cp <= U'9'; ++cp) {
        const std::uint32_t g = cmap.char_index(cp).value_or(0);
        if (g != 0 && g < glyph_count) map[g] |= 0x8000;
    }
    for (auto& w : map) {
        if ((w & 0x1FFF) == 0x1FFF) w = std::uint16_t((w & 0xE000) | st::code_for_style(st::kFallbackStyle));
    }
    return map;
}

TEST(AutohintCoverage, StyleMapWalksOnlyMappedCodesWithTheSameResult) {
    // Groups out of order, overlapping, and a segment map whose last segment
    // ends early (codes past it still map through it).
    const auto groups = cm::groups(12, {{0x5D0, 0x5D5, 13}, {0x30, 0x39, 1}, {0x35, 0x41, 11}, {0x4E00, 0x4E03, 14}});
    const auto early_end = cm::format4({{0x41, 0x43, static_cast<std::uint16_t>(10 - 0x41), 0},
                                        {0x5D0, 0x5D1, static_cast<std::uint16_t>(20 - 0x5D0), 0}});
    expect_style_map_matches_coverage(face_with_cmap(cm::table({{3, 10, groups}}), 40));
    for (const auto& fd : {face_with_cmap(cm::table({{3, 10, groups}}), 40),
                           face_with_cmap(cm::table({{3, 1, early_end}}), 40)}) {
        EXPECT_EQ(lettrine::autohint::styles::glyph_style_map(fd->cmap, fd->maxp.num_glyphs),
                  style_map_by_every_code_point(fd->cmap, fd->maxp.num_glyphs));
    }
    for (const char* path : {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                             "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc",
                             "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf"}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto font = lettrine::font::Font::memory_face(bytes, 0, 12.0f);
        ASSERT_TRUE(font) << path;
        const auto& fd = *font->autohint_globals->font_data;
        EXPECT_EQ(lettrine::autohint::styles::glyph_style_map(fd.cmap, fd.maxp.num_glyphs),
                  style_map_by_every_code_point(fd.cmap, fd.maxp.num_glyphs))
            << path;
    }
}

}  // namespace
