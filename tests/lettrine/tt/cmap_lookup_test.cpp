// Lookups on subtables in any order equal a first-match walk, and tables
// that name one subtable thousands of times cost one parse and one copy.
#include "lettrine/tt/cmap.hpp"

#include "cmap_fixtures.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace lettrine_test::cmap;
using lettrine_test::Bytes;
using lettrine_test::CapturedLog;
namespace cm = lettrine::tt::cmap;

namespace {

// The walks the lookups stand for, written the slow way.
std::optional<std::uint32_t> walk12(const std::vector<Group>& gs, std::uint32_t c) {
    // The walk stops at the first group that starts above `c`, so for unsorted input it defines
    // which later groups can never answer. A group whose end precedes its start never matches,
    // because `end >= c` fails whenever `start <= c`.
    for (const Group& g : gs) {
        if (g.start > c) return std::nullopt;
        // The addition is unsigned 32-bit, so a large `glyph` wraps rather than failing.
        if (g.end >= c) return c - g.start + g.glyph;
    }
    return std::nullopt;
}

// The walk picks the first segment whose end reaches `c`, or the last segment if none does, and
// answers only if that segment also starts at or below `c`.
std::optional<std::uint16_t> walk4(const std::vector<Segment>& segs, const std::vector<std::uint16_t>& glyphs,
                                   std::uint32_t c) {
    if (c > 0xFFFF) return std::nullopt;
    std::size_t i = 0;
    while (i + 1 < segs.size() && segs[i].end < c) ++i;
    const Segment& s = segs[i];
    if (s.start > c) return std::nullopt;
    // The cast makes the delta add modulo 65536.
    if (s.range_offset == 0) return static_cast<std::uint16_t>(c + s.delta);
    // `range_offset / 2` words from slot i of an n-slot array lands `range_offset / 2 - (n - i)`
    // words into the glyph array. For n = 3, i = 1 and range_offset = 4, code `start` reads glyph
    // 0. A negative result wraps around `size_t` and so fails the bound on the next line.
    const std::size_t k = i + (c - s.start) + s.range_offset / 2 - segs.size();
    // A zero glyph entry counts as unmapped, just like an index past the array.
    if (k >= glyphs.size() || glyphs[k] == 0) return std::nullopt;
    return static_cast<std::uint16_t>(glyphs[k] + s.delta);
}

}  // namespace

TEST(CmapLookup, Format12InAnyOrderMatchesTheWalk) {
    // A fixed seed makes each failing round reproducible from the round number in the message.
    std::mt19937 rng(12);
    for (int round = 0; round < 200; ++round) {
        std::vector<Group> gs(1 + rng() % 40);
        // Odd rounds crowd the groups into 0x200 codes so that they overlap often; even rounds
        // spread them over the whole Unicode range.
        const std::uint32_t span = round % 2 ? 0x200 : 0x110000;
        for (Group& g : gs) {
            g.start = rng() % span;
            // Otherwise a group spans at most 64 codes.
            g.end = round % 5 == 0 ? rng() % span : g.start + rng() % 64;  // some end before they start
            g.glyph = rng();
        }
        // Every third round is sorted by start, so both sorted and unsorted inputs are compared.
        if (round % 3 == 0) std::sort(gs.begin(), gs.end(), [](auto& a, auto& b) { return a.start < b.start; });
        auto d = cm::parse_format12(groups(12, gs));
        ASSERT_TRUE(d);
        std::vector<std::uint32_t> probes;
        for (const Group& g : gs) {
            // Probes sit on both sides of every group edge; start 0 minus 1 wraps to 0xFFFFFFFF,
            // which is also probed.
            for (std::uint32_t c : {g.start - 1, g.start, g.start + 1, g.end - 1, g.end, g.end + 1}) probes.push_back(c);
        }
        // Random probes reach 16 codes past the span to cover codes no group can hold.
        for (int i = 0; i < 300; ++i) probes.push_back(rng() % (span + 16));
        probes.push_back(0);
        probes.push_back(0xFFFFFFFF);
        for (std::uint32_t c : probes) ASSERT_EQ(d->lookup12(c), walk12(gs, c)) << "round " << round << " code " << c;
    }
}

TEST(CmapLookup, Format4InAnyOrderMatchesTheWalk) {
    std::mt19937 rng(4);
    for (int round = 0; round < 200; ++round) {
        const std::size_t n = 1 + rng() % 30;
        std::vector<Segment> segs(n);
        // About a quarter of the 64 glyph entries are zero, which gives holes that must map
        // nothing.
        std::vector<std::uint16_t> glyphs(64);
        for (auto& g : glyphs) g = static_cast<std::uint16_t>(rng() % 4 == 0 ? 0 : rng());
        for (std::size_t i = 0; i < n; ++i) {
            Segment& s = segs[i];
            // Starts are below 0x400 and ends are at most 19 later, so every non-terminal segment
            // lies below 0x420, the range the check below sweeps exhaustively.
            s.start = static_cast<std::uint16_t>(rng() % 0x400);
            s.end = static_cast<std::uint16_t>(s.start + rng() % 20);
            s.delta = static_cast<std::uint16_t>(rng());
            s.range_offset = 0;
        }
        // The terminal segment replaces the last one before any sort; no other end can reach
        // 0xFFFF, so sorting by end keeps it last.
        segs.back() = {0xFFFF, 0xFFFF, 1, 0};
        if (round % 3 == 0) std::sort(segs.begin(), segs.end(), [](auto& a, auto& b) { return a.end < b.end; });
        // The `i + 1 < n` bound keeps the terminal on a plain delta; each other segment gets a
        // glyph-array offset with probability one half.
        for (std::size_t i = 0; i + 1 < n; ++i) {
            if (rng() % 2 == 0) continue;
            // Point somewhere in the glyph array with room for the whole segment.
            const std::size_t room = glyphs.size() - (segs[i].end - segs[i].start);
            // With range_offset = 2 * (n - i + r), `walk4` computes k = r + (c - start), which
            // runs from r up to r + (end - start) and so never exceeds 63.
            segs[i].range_offset = static_cast<std::uint16_t>(2 * (n - i + rng() % room));
        }
        auto d = cm::parse_format4(format4(segs, glyphs));
        ASSERT_TRUE(d) << d.error().display();
        // Codes 0 to 0x41F cover every non-terminal segment and the gaps between them.
        for (std::uint32_t c = 0; c < 0x420; ++c) ASSERT_EQ(d->lookup(c), walk4(segs, glyphs, c)) << round << " " << c;
        // These are the codes around the terminal segment and the first code above the 16-bit
        // range.
        for (std::uint32_t c : {0xFFFEu, 0xFFFFu, 0x10000u}) ASSERT_EQ(d->lookup(c), walk4(segs, glyphs, c));
    }
}

TEST(CmapLookup, RecordsNamingOneSubtableShareOneCopy) {
    // 8,000 records (64 KB) aimed at one format 12 subtable of 4,000 groups.
    std::vector<Group> gs;
    // Each group maps two codes and leaves a gap of two, so +2 and +3 past each start are
    // unmapped; the subtable is 16 + 12 * 4000 = 48,016 bytes.
    for (std::uint32_t i = 0; i < 4000; ++i) gs.push_back({0x10000 + 4 * i, 0x10000 + 4 * i + 1, 10 + i});
    const Bytes sub = groups(12, gs);
    const std::uint32_t records = 8000;
    // Every record points at offset 4 + 64,000 = 64,004, just past the records.
    const std::uint32_t at = 4 + 8 * records;
    Bytes b;
    b.u16(0).u16(records);
    for (std::uint32_t i = 0; i < records; ++i) b.u16(3).u16(10).u32(at);
    b.append(sub);
    ASSERT_GT(b.size(), 64000u);

    auto t = cm::parse_cmap(b);
    ASSERT_TRUE(t);
    // The subtable is parsed once even though 8,000 records name it.
    EXPECT_EQ(t->subtables_parsed, 1u);
    ASSERT_EQ(t->entries.size(), records);
    ASSERT_EQ(t->format12.size(), records);
    EXPECT_EQ(t->entries.back().index, records - 1);
    // All entries hold the same parsed data, and its owner count equals the record count, one per
    // entry.
    EXPECT_EQ(t->format12.front().data.get(), t->format12.back().data.get());
    EXPECT_EQ(t->format12.front().data.use_count(), static_cast<long>(records));
    ASSERT_EQ(t->unique_format12.size(), 1u);  // char_index consults it once
    // The last group starts at 0x10000 + 15,996, and the code one past that start maps to glyph 10
    // + 3,999 + 1.
    EXPECT_EQ(t->char_index(0x10000 + 4 * 3999 + 1), 10u + 3999 + 1);
    // 0x10002 lies in the gap after the first group.
    EXPECT_FALSE(t->char_index(0x10002));
}

TEST(CmapLookup, RecordsNamingOneBadSubtableParseItOnce) {
    CapturedLog log;
    const std::uint32_t records = 3000;
    const std::uint32_t at = 4 + 8 * records;
    Bytes b;
    b.u16(0).u16(records);
    for (std::uint32_t i = 0; i < records; ++i) b.u16(3).u16(1).u32(at);
    // The single segment ends at 0xFFFE, not at 0xFFFF.
    b.append(format4({{0x20, 0xFFFE, 0, 0}}));  // no terminal segment
    auto t = cm::parse_cmap(b);
    ASSERT_TRUE(t);
    // A failed subtable yields no entries, but the table as a whole still parses.
    EXPECT_TRUE(t->entries.empty());
    // The failure is parsed once and reused for the other 2,999 records.
    EXPECT_EQ(t->subtables_parsed, 1u);
    // Still one warning per record.
    ASSERT_EQ(log.records.size(), records);
    EXPECT_EQ(log.records.back().message,
              "[cmap] format 4 parse failed: Invalid TrueType font: cmap format 4: missing terminal segment");
}

TEST(CmapLookup, Format14RecordsNamingOneUvsTableShareIt) {
    // 4,000 selectors, every one naming the same 2,000-range default UVS table.
    const std::uint32_t selectors = 4000;
    const std::uint32_t ranges = 2000;
    // The table starts after the 10-byte header (u16 format, u32 length, u32 count) and the
    // 11-byte selector records (u24 selector, two u32 offsets).
    const std::uint32_t uvs_at = 10 + 11 * selectors;
    Bytes sub;
    sub.u16(14).u32(0).u32(selectors);
    // Selectors 1 to 4,000 strictly rise; each names the shared default table and no non-default
    // table.
    for (std::uint32_t i = 0; i < selectors; ++i) sub.u24(1 + i).u32(uvs_at).u32(0);
    sub.u32(ranges);
    // Ranges start 4 codes apart and each covers two codes, so they stay ordered with gaps between
    // them.
    for (std::uint32_t i = 0; i < ranges; ++i) sub.u24(4 * i).u8(1);
    // The length field at byte 2 is patched once the full size is known.
    sub.put32(2, static_cast<std::uint32_t>(sub.size()));
    auto t = cm::parse_cmap(table({{0, 5, sub}}));
    ASSERT_TRUE(t);
    ASSERT_EQ(t->format14.size(), 1u);
    const auto& recs = t->format14[0]->records;
    ASSERT_EQ(recs.size(), selectors);
    // The 4,000 records share one vector of ranges, not 4,000 copies.
    EXPECT_EQ(recs.front().default_ranges.get(), recs.back().default_ranges.get());
    EXPECT_EQ(recs.back().default_ranges->size(), ranges);
}

TEST(CmapLookup, OverlappingSubtablesCannotMultiplyTheWork) {
    // 4,000 records at 4,000 distinct offsets, 16 bytes apart, each the start
    // of a format 12 subtable of 2,000 groups made of the same bytes.
    const std::uint32_t blocks = 4000;
    const std::uint32_t records = blocks;
    const std::uint32_t base = 4 + 8 * records;
    Bytes b;
    b.u16(0).u16(records);
    // The records take 32,000 bytes, so `base` is 32,004; each subtable starts 16 bytes after the
    // previous one, inside the groups that the previous one claims.
    for (std::uint32_t i = 0; i < records; ++i) b.u16(3).u16(10).u32(base + 16 * i);
    // Each block is a 16-byte format 12 header with length 0 and 2,000 groups, so a subtable
    // claims 24,000 bytes that read through the following headers as its group data.
    for (std::uint32_t i = 0; i < blocks; ++i) b.u16(12).u16(0).u32(0).u32(0).u32(2000);
    CapturedLog log;
    auto t = cm::parse_cmap(b);
    ASSERT_TRUE(t);
    std::size_t groups_kept = 0;
    for (const auto* d : t->unique_format12) groups_kept += d->start_codes.size();
    // The table is 96,004 bytes, so this bound allows at most 15,999 kept groups, which is fewer
    // than eight full subtables of 2,000.
    EXPECT_LE(16 + 12 * groups_kept, 2 * b.size());
    // At least one overlapping subtable is still kept before the limit stops the rest.
    EXPECT_GE(t->entries.size(), 1u);
    EXPECT_LT(t->entries.size(), 10u);
    EXPECT_EQ(log.records.back().message,
              "[cmap] format 12 parse failed: Invalid TrueType font: cmap: subtables overlap beyond the table size");
    // A well-formed table of separate subtables is far from the bound.
    auto fine = cm::parse_cmap(table({{3, 1, format4({{0, 0xFFFF, 0, 0}})}, {3, 10, groups(12, {{0, 0x10FFFF, 0}})}}));
    ASSERT_TRUE(fine);
    EXPECT_EQ(fine->entries.size(), 2u);
}

TEST(CmapLookup, OverlappingUvsTablesCannotMultiplyTheWork) {
    // Words (j+1) << 8 read both as ranges (start j+1) and, from any word, as
    // the count of a UVS table starting there; 40 selectors name 40 such
    // tables at successive words, each far longer than the last.
    const std::uint32_t selectors = 40;
    const std::uint32_t words = 12000;
    // The words start at byte 450, after the header and 40 selector records.
    const std::uint32_t region = 10 + 11 * selectors;
    Bytes sub;
    sub.u16(14).u32(0).u32(selectors);
    // Selector k + 1 names word k as its default table; there are no non-default tables.
    for (std::uint32_t k = 0; k < selectors; ++k) sub.u24(k + 1).u32(region + 4 * k).u32(0);
    // Read as a count, word k gives 256 * (k + 1) ranges. Each table fits on its own: the largest,
    // at word 39, needs 40 + 10,240 of the 12,000 words. Together they would read 209,920 ranges
    // from about 48 KB.
    for (std::uint32_t j = 0; j < words; ++j) sub.u32((j + 1) << 8);
    sub.put32(2, static_cast<std::uint32_t>(sub.size()));
    CapturedLog log;
    auto t = cm::parse_cmap(table({{0, 5, sub}}));
    ASSERT_TRUE(t);
    // The whole format 14 subtable is dropped, leaving one warning and no entries.
    EXPECT_TRUE(t->entries.empty());
    EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                  "[cmap] format 14 parse failed: Invalid TrueType font: cmap format 14: UVS tables "
                                  "overlap beyond the table size"}));
}
