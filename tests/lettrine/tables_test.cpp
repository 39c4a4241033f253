/*
 * Builds font records from SFNT files assembled in memory and checks what build_sfnt_font_data
 * makes of them. `sfnt` lays out a table directory and padded table bodies. The fixtures supply a
 * three-glyph TrueType face and one-glyph CFF and CFF2 faces whose charstrings call `random`. The
 * tests cover the chosen outline format, head and maxp values, and table views that point into the
 * record's own bytes. They also check the outline cache: glyf and CFF2 outlines are decoded once
 * and shared, failures are not kept, and CFF outlines are decoded on every load. Advances past the
 * long metrics, copies and handles, and faces that must not open are covered last.
 */
#include "tt/cff_fixtures.hpp"
#include "tt/glyf_fixtures.hpp"

#include "lettrine/tables.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine::tables::build_sfnt_font_data;
using lettrine::tables::FontData;
using lettrine_test::Bytes;
using lettrine_test::component;
using lettrine_test::composite_header;
using lettrine_test::GlyfFont;
using lettrine_test::Pt;
using lettrine_test::simple_glyph;

// An SFNT file of the given tables (tags in order; lengths as given).
Bytes sfnt(const std::map<std::string, Bytes>& tables) {
    // The 12-byte header holds the version, the table count and three search fields left at zero.
    Bytes b;
    b.u32(0x00010000).u16(static_cast<std::uint32_t>(tables.size())).u16(0).u16(0).u16(0);
    // The first body starts after the header and one 16-byte record per table; with seven tables
    // that is 12 + 112 = 124.
    std::uint32_t at = 12 + 16 * static_cast<std::uint32_t>(tables.size());
    for (const auto& [tag, body] : tables) {
        // Each record has its tag, a zero checksum, an offset and the unpadded length. std::map
        // walks its keys in sorted order, so the directory comes out sorted by tag, and "CFF "
        // sorts before "cmap".
        b.text(tag).u32(0).u32(at).u32(static_cast<std::uint32_t>(body.size()));
        // The next offset skips the body rounded up to a multiple of 4, so a 5-byte body takes 8
        // bytes and an 8-byte body takes 8.
        at += static_cast<std::uint32_t>((body.size() + 3) & ~std::size_t{3});
    }
    for (const auto& [tag, body] : tables) {
        b.append(body);
        // The zero padding must match the rounding used for the offsets in the first loop, or
        // every later table would be misplaced.
        b.zeros(((body.size() + 3) & ~std::size_t{3}) - body.size());
    }
    return b;
}

// glyphs: 0 a square, 1 a composite of 0, 2 broken (a repeat count past the
// points); two long metrics, so glyph 2 takes the last advance.
Bytes three_glyph_font() {
    // The square is one contour whose end index is 3.
    const std::vector<Pt> square{{0, 0}, {0, 100}, {100, 100}, {100, 0}};
    Bytes comp = composite_header();
    // Flag 0x0002 makes the arguments an x/y offset, and 0x0100 says instructions follow: a length
    // of 1, then the single byte 0x42 that the cached load keeps. The offset of 7 puts the copied
    // square's first point at x = 7.
    component(comp, 0x0002 | 0x0100, 0, 7, 0).u16(1).u8(0x42);
    // This glyph has one contour, an 8-byte zero bounding box, end index 1 (two points) and no
    // instructions. Its flag 0x09 is on-curve with repeat, and the repeat count of 5 makes six
    // flags for two points.
    Bytes broken = Bytes().u16(1).zeros(8).u16(1).u16(0).u8(0x09).u8(5);
    const GlyfFont g({simple_glyph(square, {3}), comp, broken});
    Bytes head;
    // units_per_em is 1000; the 16 zero bytes fill the two timestamps.
    head.u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(1000).zeros(16);
    // The bounding box is 0, 0 to 100, 100, and indexToLocFormat 1 asks for long loca offsets.
    head.u16(0).u16(0).u16(100).u16(100).u16(0).u16(8).u16(2).u16(1).u16(0);
    Bytes hhea;
    // Ascender 800 and descender 0xFF38, which is -200 as a signed 16-bit value. The last field
    // gives two long horizontal metrics.
    hhea.u32(0x00010000).u16(800).u16(0xFF38).u16(0).u16(600).zeros(22).u16(2);
    Bytes maxp;
    // The six-byte maxp form carries only the glyph count, 3.
    maxp.u32(0x00005000).u16(3);
    Bytes hmtx;
    // Two long metrics, (500, 11) and (600, 12), are followed by a bare side bearing of 13 for
    // glyph 2, which therefore has no advance of its own.
    hmtx.u16(500).u16(11).u16(600).u16(12).u16(13);
    // cmap holds only a version and zero subtables, enough for the table to exist.
    return sfnt({{"cmap", Bytes().u16(0).u16(0)},
                 {"glyf", g.glyf},
                 {"head", head},
                 {"hhea", hhea},
                 {"hmtx", hmtx},
                 {"loca", g.loca},
                 {"maxp", maxp}});
}

TEST(FontData, BuildsFromAnSfntFace) {
    auto fd = build_sfnt_font_data(three_glyph_font(), 0);
    ASSERT_TRUE(fd) << fd.error().display();
    EXPECT_EQ((*fd)->outline_format, lettrine::tables::OutlineFormat::Glyf);
    EXPECT_EQ((*fd)->head.units_per_em, 1000);
    EXPECT_EQ((*fd)->maxp.num_glyphs, 3);
    // The face has no variation tables.
    EXPECT_FALSE((*fd)->is_varied());
    // The table views point into the record's own copy of the file.
    const auto& d = (*fd)->data;
    // Both bounds together show the glyf view lies inside `data` rather than in the caller's
    // temporary bytes.
    EXPECT_GE((*fd)->glyf.data(), d.data());
    EXPECT_LE((*fd)->glyf.data() + (*fd)->glyf.size(), d.data() + d.size());
}

TEST(FontData, GlyphCacheDecodesOnceAndKeepsNoFailures) {
    auto fd = build_sfnt_font_data(three_glyph_font(), 0);
    ASSERT_TRUE(fd) << fd.error().display();
    const FontData& f = **fd;
    // The first load decodes composite glyph 1 and stores it, and the second returns the stored
    // pointer.
    auto a = f.load_glyph_outline(1);
    ASSERT_TRUE(a) << a.error().display();
    auto b = f.load_glyph_outline(1);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->get(), b->get());  // the same shared outline
    EXPECT_EQ((*a)->instructions, std::vector<std::uint8_t>{0x42});
    EXPECT_EQ((*a)->points[0].x, 7);
    // Only glyph 1 has been stored, because glyph 0 was decoded as a component and not cached on
    // its own.
    EXPECT_EQ(f.cached_outline_count(), 1u);
    // Uncached loads decode afresh and carry no composite instructions.
    auto c = f.load_glyph_outline_no_hinting(1);
    ASSERT_TRUE(c);
    EXPECT_NE(c->get(), a->get());
    EXPECT_TRUE((*c)->instructions.empty());
    // The bad glyph is loaded twice; each attempt decodes again and fails with the same error,
    // because a failure is never stored.
    for (int k = 0; k < 2; ++k) {
        auto bad = f.load_glyph_outline(2);
        ASSERT_FALSE(bad);
        EXPECT_EQ(bad.error(), FontError(Kind::InvalidGlyphOutline, "glyf: repeat count exceeds point count"));
    }
    EXPECT_EQ(f.cached_outline_count(), 1u);
    // Glyph index 3 is one past the three glyphs loca describes.
    EXPECT_EQ(f.load_glyph_outline(3).error(), FontError(Kind::InvalidArgument, "loca: glyph index out of range"));
}

TEST(FontData, ScaledLoadAndAdvances) {
    auto fd = build_sfnt_font_data(three_glyph_font(), 0);
    ASSERT_TRUE(fd);
    // The scales are 16.16 values for 2 and 3, so the square's point (100, 100) becomes (200,
    // 300).
    auto s = (*fd)->load_glyph_scaled_no_hinting(0, 0x20000, 0x30000);
    ASSERT_TRUE(s) << s.error().display();
    EXPECT_EQ(std::pair(s->points[2].x, s->points[2].y), std::pair(200, 300));
    // With no gvar table the second argument leaves the hmtx advance of 500 unchanged.
    EXPECT_EQ(*(*fd)->hmtx_hori_advance_with_gvar_delta(0, 4), 500);
    EXPECT_EQ(*(*fd)->hmtx_hori_advance_with_gvar_delta(2, 0), 600);  // past the long metrics
    // An index far past numGlyphs still gets the last long advance rather than an error.
    EXPECT_EQ(*(*fd)->hmtx_hori_advance_with_gvar_delta(900, 0), 600);
}

TEST(FontData, SelfHandleAndDeepCopy) {
    auto fd = build_sfnt_font_data(three_glyph_font(), 0);
    ASSERT_TRUE(fd);
    auto outline = (*fd)->load_glyph_outline(0);
    ASSERT_TRUE(outline);
    // A record that is already shared hands back its own pointer from handle().
    EXPECT_EQ((*fd)->handle().get(), fd->get());
    // A record that was never made shared hands out a copy that shares the
    // immutable file bytes (its views stay valid) and the cached outlines.
    FontData copy(**fd);
    auto h = copy.handle();
    ASSERT_NE(h.get(), &copy);
    EXPECT_EQ(h->file, (*fd)->file);
    EXPECT_EQ(h->glyf.data(), (*fd)->glyf.data());
    // Glyph 0, cached before the copy was made, comes back as the same object through the copy.
    EXPECT_EQ(h->load_glyph_outline(0)->get(), outline->get());
    auto fresh = h->load_glyph_outline(1);
    ASSERT_TRUE(fresh) << fresh.error().display();
    // Composite glyph 1 loads through the copy with the square's four points.
    EXPECT_EQ((*fresh)->points.size(), 4u);
    EXPECT_EQ(h->handle().get(), h.get());
    // Releasing the first record leaves the copy's cache and file alive, so glyph 1 is still the
    // outline stored a moment ago.
    fd->reset();
    EXPECT_EQ(h->load_glyph_outline(1)->get(), fresh->get());
}

// A face whose glyphs are CFF (or CFF2) charstrings using `random`, so
// that each decoding shows in the outline.
Bytes cff_face(bool cff2) {
    using lettrine_test::Cs;
    // `random` pushes a 16.16 value and rmoveto uses it as dx. The first point's fixed x therefore
    // shows which random value that decode drew.
    Cs cs = Cs().op(lettrine_test::kRandom).n(0).op(lettrine_test::kRmoveto).ns({1, 0}).op(lettrine_test::kRlineto);
    if (!cff2) cs.op(lettrine_test::kEndchar);  // CFF2 charstrings end without one
    const Bytes glyph = cs.b;
    Bytes table;
    if (cff2) {
        Bytes top;
        // The CFF2 Top DICT holds only a CharStrings offset of 0, which is patched below.
        lettrine_test::dict_int(top, 0).u8(17);
        // The header is major 2, minor 0, size 5 and the Top DICT length, followed by the dict and
        // an empty global subroutine INDEX whose 32-bit count is zero.
        table.u8(2).u8(0).u8(5).u16(static_cast<std::uint32_t>(top.size())).append(top).u32(0);
        // The dict's 4-byte operand starts at byte 6, after the 5-byte header and the 29 prefix.
        // It is overwritten with the current size, where the CharStrings INDEX is about to begin.
        table.put32(6, static_cast<std::uint32_t>(table.size()));
        table.append(lettrine_test::cff_index({glyph}, true));
    } else {
        lettrine_test::CffParts p;
        p.charstrings = {glyph};
        // initialRandomSeed 5 in the Private DICT.
        p.tail = Bytes().u8(139 + 5).u8(12).u8(19);
        // The Top DICT's Private entry takes the size 3 (the three tail bytes) and the tail's
        // offset, followed by operator 18.
        p.top = [](Bytes& d, std::uint32_t tail_at) {
            lettrine_test::dict_int(lettrine_test::dict_int(d, 3), static_cast<std::int32_t>(tail_at)).u8(18);
        };
        table = lettrine_test::cff_table(p);
    }
    Bytes head;
    head.u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(0).u16(1000).zeros(16);
    // This face uses indexToLocFormat 0.
    head.u16(0).u16(0).u16(100).u16(100).u16(0).u16(8).u16(2).u16(0).u16(0);
    Bytes hhea;
    // The face has a single long horizontal metric.
    hhea.u32(0x00010000).u16(800).u16(0xFF38).u16(0).u16(600).zeros(22).u16(1);
    // The CFF table's tag is "CFF " with a trailing space; hmtx holds one advance of 500, and maxp
    // counts one glyph.
    return sfnt({{cff2 ? "CFF2" : "CFF ", table}, {"cmap", Bytes().u16(0).u16(0)}, {"head", head}, {"hhea", hhea}, {"hmtx", Bytes().u16(500).u16(0)},
                 {"maxp", Bytes().u32(0x00005000).u16(1)}});
}

TEST(FontData, CffGlyphsAreDecodedEveryTimeCff2GlyphsOnce) {
    auto cff = build_sfnt_font_data(cff_face(false), 0);
    ASSERT_TRUE(cff) << cff.error().display();
    EXPECT_EQ((*cff)->outline_format, lettrine::tables::OutlineFormat::Cff);
    // Each CFF load decodes again, so the two results are separate objects drawn from a random
    // state that has moved on between them.
    auto a = (*cff)->load_glyph_outline(0);
    auto b = (*cff)->load_glyph_outline(0);
    ASSERT_TRUE(a && b) << (a ? b.error().display() : a.error().display());
    EXPECT_NE(a->get(), b->get());
    EXPECT_EQ((*(*a)->fixed_points)[0].first, 6);  // seed 5: (5 & 0xFFFF) + 1
    EXPECT_NE((*(*b)->fixed_points)[0].first, 6);  // the state moved on
    // No CFF outline is ever stored.
    EXPECT_EQ((*cff)->cached_outline_count(), 0u);

    auto cff2 = build_sfnt_font_data(cff_face(true), 0);
    ASSERT_TRUE(cff2) << cff2.error().display();
    auto c = (*cff2)->load_glyph_outline(0);
    ASSERT_TRUE(c) << c.error().display();
    // The CFF2 outline is decoded once and the stored object is returned again.
    EXPECT_EQ(c->get(), (*cff2)->load_glyph_outline(0)->get());
    // The move and the line give two points, and the CFF2 load closes the contour at index 1.
    EXPECT_EQ((*c)->end_points, std::vector<std::uint16_t>{1});
    EXPECT_EQ((*cff2)->load_glyph_outline(1).error(), FontError(Kind::InvalidArgument, "CFF2: glyph index out of range"));

    // A face whose CFF table cannot be read does not open: it could draw nothing.
    Bytes broken = cff_face(false);
    const lettrine::tt::TableRecord* rec = nullptr;
    auto dir = lettrine::tt::parse_table_directory_at(broken, 0);
    ASSERT_TRUE(dir);
    // The CFF table lies within `broken` at rec->offset; its 4-byte header puts the Name INDEX
    // count at offsets 4 and 5.
    rec = lettrine::tt::find_table(*dir, lettrine::tt::make_tag("CFF "));
    broken.v[rec->offset + 4] = 0;  // Name INDEX count 0 ...
    broken.v[rec->offset + 5] = 0;  // ... so the Top DICT INDEX lands on garbage
    auto bad = build_sfnt_font_data(broken, 0);
    ASSERT_FALSE(bad);
    // The build fails with exactly the error parse_cff reports for the damaged table, unchanged.
    EXPECT_EQ(bad.error(), lettrine::tt::cff::parse_cff(lettrine::tt::table_bytes(broken, *dir, lettrine::tt::make_tag("CFF ")).value()).error());
}

TEST(FontData, MissingRequiredTablesFail) {
    // A file holding only maxp has no head table and is refused as InvalidTrueTypeFont.
    auto no_head = build_sfnt_font_data(sfnt({{"maxp", Bytes().u32(0x5000).u16(1)}}), 0);
    ASSERT_FALSE(no_head);
    EXPECT_EQ(no_head.error().kind(), Kind::InvalidTrueTypeFont);
    // A plain SFNT file holds only face 0, so face index 1 cannot be opened.
    auto bad_face = build_sfnt_font_data(three_glyph_font(), 1);
    ASSERT_FALSE(bad_face);
}

}  // namespace
