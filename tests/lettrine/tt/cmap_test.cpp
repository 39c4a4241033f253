// Reading character maps: kept and skipped subtables, their warnings, the
// face-wide and per-entry lookups, and the cost of hostile tables.
#include "lettrine/font.hpp"
#include "lettrine/tt/cmap.hpp"

#include "cmap_fixtures.hpp"
#include "tests/lettrine/tt/result_text.hpp"

#include <gtest/gtest.h>

using namespace lettrine_test::cmap;
using lettrine_test::Bytes;
using lettrine_test::CapturedLog;
namespace cm = lettrine::tt::cmap;

namespace {

using lettrine_test::display_of;

// On failure this reports the error text as a non-fatal test failure and returns an empty table,
// so the test's later checks still run.
cm::CmapTable parse_ok(const Bytes& b) {
    auto t = cm::parse_cmap(b);
    EXPECT_TRUE(t) << display_of(t);
    return t ? std::move(*t) : cm::CmapTable{};
}

// 0x41 + 0xFFC3 = 0x10004, which wraps to 4.
const Bytes kBasic4 = format4({{0x41, 0x43, 0xFFC3, 0}, {0xFFFF, 0xFFFF, 1, 0}});  // A..C -> 4..6

}  // namespace

TEST(Cmap, KeepsSupportedSubtablesAndWarnsForOthers) {
    Bytes format0;
    // Format 0 has a 6-byte header and 256 one-byte glyphs, 262 in all.
    format0.u16(0).u16(262).u16(0).zeros(256);
    Bytes format7;  // no such format
    format7.u16(7).u16(6).u16(0);
    CapturedLog log;
    auto t = parse_ok(table({{0, 3, kBasic4}, {1, 0, format0}, {1, 1, format7}, {3, 1, kBasic4}}));
    ASSERT_EQ(t.entries.size(), 2u);
    // The fields are kind, index, language, platform, encoding and format; the index counts
    // entries of the same kind, so the second format 4 entry has index 1.
    EXPECT_EQ(t.entries[0], (cm::CharmapEntry{cm::EntryKind::Format4, 0, 0, 0, 3, 4}));
    EXPECT_EQ(t.entries[1], (cm::CharmapEntry{cm::EntryKind::Format4, 1, 0, 3, 1, 4}));
    // The byte encoding and an unknown format are each skipped with a warning.
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"[cmap] unsupported format 0: ignoring charmap record",
                                                        "[cmap] unsupported format 7: ignoring charmap record"}));
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[0].level, lettrine::log::Level::Warn);
    EXPECT_EQ(log.records[0].target, "lettrine::tt::cmap");
    // Both (0,3) and (3,1) qualify in the same pass, and the later one wins.
    EXPECT_EQ(lettrine::font::default_unicode_charmap_index(t.entries), 1u);
    EXPECT_EQ(t.char_index(0x41), 4u);
    EXPECT_EQ(t.char_index(0x43), 6u);
    // 0x44 lies in the gap before the terminal segment, which starts at 0xFFFF.
    EXPECT_FALSE(t.char_index(0x44));
}

TEST(Cmap, WarningsAreOnlyComposedWhenEnabled) {
    // Warnings are off, so the skipped format 2 and the format 4 with no terminal segment record
    // nothing; the logger is still asked at least once per skipped record.
    CapturedLog log(/*warn_enabled=*/false);
    Bytes format2;
    format2.u16(2).u16(6).u16(0);
    auto t = parse_ok(table({{0, 3, format2}, {3, 1, format4({{0x20, 0x20, 0, 0}})}}));
    EXPECT_TRUE(t.entries.empty());
    EXPECT_TRUE(log.records.empty());
    EXPECT_GE(log.enabled_queries, 2u);
}

TEST(Cmap, WholeTableErrors) {
    Bytes three;
    three.u16(0).u8(1);
    EXPECT_EQ(display_of(cm::parse_cmap(three)), "Invalid TrueType font: cmap table too short");
    Bytes records;
    // Two records need 4 + 16 = 20 bytes, but only 14 are present.
    records.u16(0).u16(2).u16(3).u16(1).u32(20).u16(0);
    EXPECT_EQ(display_of(cm::parse_cmap(records)), "Invalid TrueType font: cmap: encoding records overflow");
    Bytes none;
    none.u16(0).u16(0);
    // Zero records is a valid empty table.
    EXPECT_TRUE(parse_ok(none).entries.empty());
    // A record whose subtable has no room for its format is skipped silently.
    CapturedLog log;
    // The table is 20 bytes long, so offset 19 leaves one byte for a 2-byte format word, and
    // 0xFFFFFFFF lies far past the end.
    auto t = parse_ok(table({{3, 1, {}, 19}, {3, 1, {}, 0xFFFFFFFF}}));
    EXPECT_TRUE(t.entries.empty());
    EXPECT_TRUE(log.records.empty());
}

TEST(Cmap, SubtableErrorsAreWarningsWithTheirText) {
    // The format 14 header is 10 bytes and one selector record is 11, so a lone selector's tables
    // start at 21, the offset most cases below use.
    auto f14 = [](std::uint32_t length, std::uint32_t count, const Bytes& rest) {
        Bytes b;
        b.u16(14).u32(length).u32(count).append(rest);
        return b;
    };
    Bytes tiny4;
    tiny4.u16(4).u16(6).zeros(10);  // length 6: below its own header
    Bytes short13;
    // The length of 12 is below the 16-byte header this format needs.
    short13.u16(13).u16(0).u32(12).u32(0).u32(0);
    Bytes group12;
    // Two groups need 24 bytes, but only 12 follow the header.
    group12.u16(12).u16(0).u32(0).u32(0).u32(2).zeros(12);
    Bytes f6_len9;
    // The length of 9 is below the 10-byte format 6 header.
    f6_len9.u16(6).u16(9).zeros(6);
    Bytes f6_over;
    // Two glyphs need 10 + 4 = 14 bytes, but the length says 12.
    f6_over.u16(6).u16(12).u16(0).u16(0).u16(2).u16(1);
    struct Case {
        const char* name;
        Bytes subtable;
        const char* warning;
    };
    // Worked format 4 cases: length fix -2 leaves 22 bytes against the 24 the arrays need. In the
    // two-segment cases, segment 0 with range offset 2 points at glyph index 0 + 1 - 2 = -1,
    // before the array. Range offset 4 starts at index 0, but 0x20..0x22 then reaches index 2 of a
    // two-glyph array.
    const Case cases[] = {
        {"f4 short", Bytes().u16(4).zeros(10), "[cmap] format 4 parse failed: Invalid TrueType font: cmap format 4: too short"},
        {"f4 length below its header", tiny4, "[cmap] format 4 parse failed: Invalid TrueType font: cmap format 4: too short"},
        {"f4 length past data", format4({{0, 0xFFFF, 0, 0}}, {}, 0, 2),
         "[cmap] format 4 parse failed: Invalid TrueType font: cmap format 4: length exceeds data"},
        {"f4 zero segments", format4({}), "[cmap] format 4 parse failed: Invalid TrueType font: cmap format 4: zero segments"},
        {"f4 arrays past length", format4({{0, 0xFFFF, 0, 0}}, {}, 0, -2),
         "[cmap] format 4 parse failed: Invalid TrueType font: cmap format 4: segment arrays exceed length"},
        {"f4 no terminal", format4({{0x20, 0xFFFE, 0, 0}}),
         "[cmap] format 4 parse failed: Invalid TrueType font: cmap format 4: missing terminal segment"},
        {"f4 end before start", format4({{0x30, 0x20, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {1, 2}),
         "[cmap] format 4 parse failed: Invalid TrueType font: cmap format 4: segment end precedes start"},
        {"f4 offset before glyphs", format4({{0x20, 0x21, 0, 2}, {0xFFFF, 0xFFFF, 1, 0}}, {1, 2}),
         "[cmap] format 4 parse failed: Invalid TrueType font: cmap format 4: range offset precedes glyph array"},
        {"f4 offset past glyphs", format4({{0x20, 0x22, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {1, 2}),
         "[cmap] format 4 parse failed: Invalid TrueType font: cmap format 4: range offset exceeds glyph array"},
        {"f6 short", Bytes().u16(6).zeros(6), "[cmap] format 6 parse failed: Invalid TrueType font: cmap format 6: too short"},
        {"f6 length past data", Bytes().u16(6).u16(12).zeros(6),
         "[cmap] format 6 parse failed: Invalid TrueType font: cmap format 6: length exceeds data"},
        {"f6 length below header", f6_len9, "[cmap] format 6 parse failed: Invalid TrueType font: cmap format 6: length too short"},
        {"f6 glyphs past length", f6_over,
         "[cmap] format 6 parse failed: Invalid TrueType font: cmap format 6: glyph array exceeds length"},
        {"f12 short", Bytes().u16(12).zeros(12), "[cmap] format 12 parse failed: Invalid TrueType font: cmap format 12: too short"},
        {"f12 groups past data", group12, "[cmap] format 12 parse failed: Invalid TrueType font: cmap format 12: groups overflow"},
        {"f13 short", Bytes().u16(13).zeros(12), "[cmap] format 13 parse failed: Invalid TrueType font: cmap format 13: too short"},
        {"f13 length past data", Bytes().u16(13).u16(0).u32(20).zeros(8),
         "[cmap] format 13 parse failed: Invalid TrueType font: cmap format 13: length exceeds data"},
        {"f13 truncated header", short13, "[cmap] format 13 parse failed: Invalid TrueType font: cmap format 13: truncated header"},
        {"f13 groups past length", Bytes().u16(13).u16(0).u32(16).u32(0).u32(1).zeros(12),
         "[cmap] format 13 parse failed: Invalid TrueType font: cmap format 13: groups overflow"},
        {"f13 group touching the previous", groups(13, {{0x20, 0x30, 5}, {0x30, 0x40, 6}}),
         "[cmap] format 13 parse failed: Invalid TrueType font: cmap format 13: invalid or unordered groups"},
        {"f13 group ending before start", groups(13, {{0x30, 0x20, 5}}),
         "[cmap] format 13 parse failed: Invalid TrueType font: cmap format 13: invalid or unordered groups"},
        {"f14 short", Bytes().u16(14).zeros(6), "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: too short"},
        {"f14 length below header", f14(9, 0, {}), "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: length too short"},
        {"f14 length past data", f14(11, 0, {}),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: length exceeds data"},
        {"f14 records past length", f14(20, 1, Bytes().zeros(10)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: variation selector records exceed length"},
        {"f14 offset past length", f14(21, 1, Bytes().u24(0xFE00).u32(21).u32(0)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: UVS table offset out of range"},
        {"f14 selector 0", f14(21, 1, Bytes().u24(0).u32(0).u32(0)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: variation selectors out of order"},
        {"f14 selectors falling", f14(32, 2, Bytes().u24(0xFE01).u32(0).u32(0).u24(0xFE00).u32(0).u32(0)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: variation selectors out of order"},
        {"f14 default count missing", f14(23, 1, Bytes().u24(0xFE00).u32(21).u32(0).u16(0)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: default UVS count missing"},
        {"f14 default ranges past length", f14(29, 1, Bytes().u24(0xFE00).u32(21).u32(0).u32(2).u32(0x4100)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: default UVS records exceed length"},
        {"f14 default range past Unicode", f14(29, 1, Bytes().u24(0xFE00).u32(21).u32(0).u32(1).u24(0x10FFFE).u8(2)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: default UVS range exceeds Unicode"},
        {"f14 default ranges overlapping",
         f14(33, 1, Bytes().u24(0xFE00).u32(21).u32(0).u32(2).u24(0x41).u8(3).u24(0x44).u8(0)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: default UVS ranges out of order"},
        {"f14 mappings count missing", f14(24, 1, Bytes().u24(0xFE00).u32(0).u32(21).u16(0).u8(0)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: non-default UVS count missing"},
        {"f14 mappings past length", f14(30, 1, Bytes().u24(0xFE00).u32(0).u32(21).u32(2).u24(0x41).u16(1)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: non-default UVS records exceed length"},
        {"f14 mapping past Unicode", f14(30, 1, Bytes().u24(0xFE00).u32(0).u32(21).u32(1).u24(0x110000).u16(3)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: non-default UVS codepoint exceeds Unicode"},
        {"f14 mappings repeated",
         f14(35, 1, Bytes().u24(0xFE00).u32(0).u32(21).u32(2).u24(0x41).u16(3).u24(0x41).u16(4)),
         "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: non-default UVS mappings out of order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CapturedLog log;
        // The bad subtable comes last so that "remaining" is its own size;
        // the good one before it must survive.
        auto t = parse_ok(table({{3, 1, kBasic4}, {0, 3, c.subtable}}));
        // Each bad subtable raises exactly one warning, with its full text.
        EXPECT_EQ(log.messages(), (std::vector<std::string>{c.warning}));
        ASSERT_EQ(t.entries.size(), 1u);
        EXPECT_EQ(t.entries[0].platform_id, 3);
        // 0x42 still maps through the good subtable to glyph 5.
        EXPECT_EQ(t.char_index(0x42), 5u);
    }
}

TEST(Cmap, Format4Lookups) {
    // Segments: a delta segment, a glyph-array segment with a 0 hole, the terminal.
    const auto sub = format4({{0x41, 0x5A, 0xFFC3, 0}, {0x61, 0x63, 0x10, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {7, 0, 9}, 5);
    // With three segments, segment 1's range offset of 4 makes code c read glyph entry c - 0x61.
    auto d = cm::parse_format4(sub);
    ASSERT_TRUE(d) << display_of(d);
    EXPECT_EQ(d->language, 5);
    EXPECT_EQ(d->lookup(0x41), 4);  // 0x41 + 0xFFC3 modulo 65536
    // 0x5A + 0xFFC3 = 0x1001D, which wraps to 29.
    EXPECT_EQ(d->lookup(0x5A), 29);
    EXPECT_FALSE(d->lookup(0x5B));  // in the gap: the next segment starts above it
    // Glyph entry 7 plus delta 0x10 gives 0x17; entry 9 below gives 0x19.
    EXPECT_EQ(d->lookup(0x61), 0x17);
    EXPECT_FALSE(d->lookup(0x62));  // glyph array entry 0 maps nothing
    EXPECT_EQ(d->lookup(0x63), 0x19);
    EXPECT_EQ(d->lookup(0xFFFF), 0);  // the terminal maps to 0xFFFF + 1
    EXPECT_FALSE(d->lookup(0x10000));
    // A caller choosing a segment whose range does not hold the code gets nothing, never a stray read.
    EXPECT_FALSE(d->char_index_in_segment(1, 0xF000));
    // There are only three segments, so index 7 names none.
    EXPECT_FALSE(d->char_index_in_segment(7, 0x61));
}

TEST(Cmap, CharIndexAsksFormat12BeforeFormat4) {
    const auto f4 = format4({{0x41, 0x41, 9, 0}, {0xFFFF, 0xFFFF, 1, 0}});       // A -> 0x4A
    const auto f12 = groups(12, {{0x41, 0x41, 100}, {0x1F600, 0x1F601, 200}});  // A -> 100
    auto t = parse_ok(table({{3, 1, f4}, {3, 10, f12}}));
    // The format 12 answer, 100, wins over format 4's 0x4A.
    EXPECT_EQ(t.char_index(0x41), 100u);
    EXPECT_EQ(t.char_index(0x1F601), 201u);
    EXPECT_FALSE(t.char_index(0x1F602));
    // Per entry, each subtable answers for itself.
    EXPECT_EQ(t.lookup(t.entries[0], 0x41), 0x4Au);
    EXPECT_EQ(t.lookup(t.entries[1], 0x41), 100u);
    // Per-entry lookups report a miss as glyph 0, not as an empty result.
    EXPECT_EQ(t.lookup(t.entries[0], 0x1F600), 0u);
    // Format 4 alone never answers above 0xFFFF, even through its terminal segment.
    auto only4 = parse_ok(table({{3, 1, f4}}));
    // 0x10041 must not be truncated to 0x41.
    EXPECT_FALSE(only4.char_index(0x10041));
}

TEST(Cmap, Formats6And13AndTheirEntries) {
    const auto f6 = format6(0x20, {3, 0, 5}, 7);
    const auto f13 = groups(13, {{0x100, 0x1FF, 42}, {0x300, 0x300, 43}}, 9);
    auto t = parse_ok(table({{1, 0, f6}, {0, 6, f13}}));
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[0], (cm::CharmapEntry{cm::EntryKind::Format6, 0, 7, 1, 0, 6}));
    EXPECT_EQ(t.entries[1], (cm::CharmapEntry{cm::EntryKind::Format13, 0, 9, 0, 6, 13}));
    const auto& e6 = t.entries[0];
    // 0x1F is below the first code 0x20, 0x23 is past the three glyphs, and 0x10020 must not be
    // truncated to 0x20.
    EXPECT_EQ(t.lookup(e6, 0x1F), 0u);
    EXPECT_EQ(t.lookup(e6, 0x20), 3u);
    EXPECT_EQ(t.lookup(e6, 0x22), 5u);
    EXPECT_EQ(t.lookup(e6, 0x23), 0u);
    EXPECT_EQ(t.lookup(e6, 0x10020), 0u);
    const auto& e13 = t.entries[1];
    EXPECT_EQ(t.lookup(e13, 0x100), 42u);
    // Format 13 maps a whole group to one glyph, so 0x1FF gives 42 as 0x100 does.
    EXPECT_EQ(t.lookup(e13, 0x1FF), 42u);
    EXPECT_EQ(t.lookup(e13, 0x200), 0u);
    EXPECT_EQ(t.lookup(e13, 0x300), 43u);
    // Neither format answers the face-wide lookup.
    EXPECT_FALSE(t.char_index(0x20));
    EXPECT_FALSE(t.char_index(0x100));
    EXPECT_EQ(lettrine::font::default_unicode_charmap_index(t.entries), 1u);  // (0,6) format 13
}

TEST(Cmap, Format14Records) {
    // Two selectors: FE00 with default ranges and mappings, FE01 sharing FE00's default table.
    Bytes sub;
    // The header plus two 11-byte records end at byte 32, where the default table begins.
    sub.u16(14).u32(0).u32(2);
    // The default table at 32 holds a count and two 4-byte ranges, ending at 44, where the
    // non-default table begins.
    sub.u24(0xFE00).u32(32).u32(44);
    sub.u24(0xFE01).u32(32).u32(0);
    ASSERT_EQ(sub.size(), 32u);
    sub.u32(2).u24(0x41).u8(2).u24(0x50).u8(0);  // 0x41..0x43, 0x50
    sub.u32(1).u24(0x4E00).u16(77);
    sub.put32(2, static_cast<std::uint32_t>(sub.size()));
    auto t = parse_ok(table({{0, 5, sub}}));
    ASSERT_EQ(t.format14.size(), 1u);
    const auto& recs = t.format14[0]->records;
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].selector, 0xFE00u);
    EXPECT_TRUE(recs[0].has_default);
    EXPECT_TRUE(recs[0].has_non_default);
    EXPECT_EQ(*recs[0].default_ranges, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x41, 0x43}, {0x50, 0x50}}));
    EXPECT_EQ(*recs[0].non_default_mappings, (std::vector<std::pair<std::uint32_t, std::uint16_t>>{{0x4E00, 77}}));
    EXPECT_FALSE(recs[1].has_non_default);
    // An absent non-default table still yields an empty vector rather than no vector.
    EXPECT_TRUE(recs[1].non_default_mappings->empty());
    EXPECT_EQ(recs[0].default_ranges.get(), recs[1].default_ranges.get());  // one copy
    // A format 14 entry reports language 0xFFFFFFFF, and a lookup through it gives 0.
    EXPECT_EQ(t.entries[0].language, 0xFFFFFFFFu);
    EXPECT_EQ(t.lookup(t.entries[0], 0x41), 0u);
}

TEST(Cmap, DefaultCharmapChoice) {
    using E = cm::CharmapEntry;
    auto e = [](std::uint16_t p, std::uint16_t enc, std::uint16_t format) {
        // Every entry gets kind `Format4` whatever its format, so the cases below vary only
        // platform, encoding and format.
        return E{cm::EntryKind::Format4, 0, 0, p, enc, format};
    };
    struct Case {
        const char* name;
        std::vector<E> entries;
        std::optional<std::size_t> want;
    };
    // Per these cases, a (3,10) or (0,4) format 12 entry outranks the others, (0,6) counts only at
    // format 13, the last qualifying entry wins within a pass, and format 14, platform 1 and (3,0)
    // never qualify.
    const Case cases[] = {
        {"(3,10) beats a later (3,1)", {e(3, 10, 12), e(3, 1, 4)}, 0},
        {"the last of the first pass wins", {e(0, 4, 12), e(3, 10, 12), e(1, 0, 6)}, 1},
        {"(0,6) needs format 13", {e(0, 6, 4), e(3, 1, 4)}, 1},
        {"(0,6) format 13", {e(3, 1, 4), e(0, 6, 13)}, 1},
        {"second pass, last wins", {e(0, 3, 4), e(3, 1, 4), e(1, 0, 6)}, 1},
        {"any Unicode platform", {e(1, 0, 6), e(2, 1, 4)}, 1},
        {"format 14 maps nothing: (0,3) before (0,5)", {e(0, 3, 4), e(0, 5, 14)}, 0},
        {"only format 14", {e(0, 5, 14)}, std::nullopt},
        {"only Macintosh", {e(1, 0, 6), e(3, 0, 4)}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(lettrine::font::default_unicode_charmap_index(c.entries), c.want) << c.name;

    // A cmap too short for its header leaves a face without any charmap.
    Bytes three;
    three.u16(0).u8(0);
    EXPECT_FALSE(cm::parse_cmap(three));
    // An empty table gives an empty charmap list.
    EXPECT_TRUE(lettrine::font::sfnt_charmaps(cm::CmapTable{}).empty());
}

TEST(Cmap, CharmapLists) {
    const auto f12 = groups(12, {{0x41, 0x41, 1}}, 3);
    auto t = parse_ok(table({{0, 3, kBasic4}, {3, 10, f12}}));
    EXPECT_EQ(lettrine::font::sfnt_charmaps(t),
              (std::vector<lettrine::font::CharmapInfo>{{0, 0, 0, 3, 4}, {1, 3, 3, 10, 12}}));
    using K = lettrine::font::Type1EncodingKind;
    const std::pair<K, std::optional<std::uint16_t>> type1[] = {
        {K::None, std::nullopt}, {K::CustomArray, 2}, {K::Standard, 0}, {K::IsoLatin1, 3}, {K::Expert, 1}};
    for (const auto& [kind, encoding] : type1) {
        const auto list = lettrine::font::type1_charmaps(kind);
        // Every kind lists the (3,1) entry first; each kind except `None` adds a platform 7 entry
        // with the encoding shown.
        ASSERT_EQ(list.size(), encoding ? 2u : 1u);
        EXPECT_EQ(list[0], (lettrine::font::CharmapInfo{0, 0, 3, 1, 0}));
        if (encoding) {
            EXPECT_EQ(list[1], (lettrine::font::CharmapInfo{1, 0, 7, *encoding, 0}));
        }
    }
}
