// Every table reader takes truncated and corrupted bytes without reading out
// of bounds or trapping (the sanitizer build runs this too), and whatever it
// keeps stays consistent with its lookups.
#include "lettrine/font.hpp"
#include "lettrine/tt.hpp"
#include "lettrine/tt/cmap.hpp"
#include "lettrine/tt/hhea.hpp"
#include "lettrine/tt/hmtx.hpp"
#include "lettrine/tt/maxp.hpp"
#include "lettrine/tt/name.hpp"
#include "lettrine/tt/os2.hpp"
#include "lettrine/tt/post.hpp"

#include "cmap_fixtures.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace lettrine_test::cmap;
using lettrine_test::Bytes;
namespace tt = lettrine::tt;

namespace {

// A cmap holding one subtable of every supported format and one unsupported.
Bytes every_format() {
    // Format 14 subtable: after the format word comes a 32-bit length, which the put32 at offset 2
    // fills in with the finished size once every record has been appended.
    Bytes f14;
    f14.u16(14).u32(0).u32(1).u24(0xFE00).u32(21).u32(29).u32(1).u24(0x41).u8(3).u32(1).u24(0x42).u16(9);
    f14.put32(2, static_cast<std::uint32_t>(f14.size()));
    // Format 0 subtable: its length of 262 is the 6-byte header (format, length, language) plus
    // 256 one-byte glyph ids, all zero here.
    Bytes f0;
    f0.u16(0).u16(262).u16(0).zeros(256);
    return table({{0, 3, format4({{0x20, 0x7E, 3, 0}, {0xA0, 0xA2, 0, 4}, {0xFFFF, 0xFFFF, 1, 0}}, {5, 0, 7})},
                  {1, 0, format6(0x20, {1, 2, 3, 4})},
                  {3, 10, groups(12, {{0x41, 0x5A, 10}, {0x1F600, 0x1F64F, 100}})},
                  {0, 6, groups(13, {{0x100, 0x1FF, 3}})},
                  {0, 5, f14},
                  {3, 0, f0}});
}

// A format 0 name table with three records; the string storage offset 42 is the 6-byte header plus
// three 12-byte records.
Bytes names() {
    Bytes b;
    b.u16(0).u16(3).u16(42);
    // Each record is platform, encoding, language, name id, length and storage offset: a Windows
    // family name of 6 UTF-16 bytes at 0, a Macintosh name id 6 of 4 bytes at 6, and a Windows
    // name id 6 of 4 UTF-16 bytes at 10.
    b.u16(3).u16(1).u16(0x409).u16(1).u16(6).u16(0);
    b.u16(1).u16(0).u16(0).u16(6).u16(4).u16(6);
    b.u16(3).u16(1).u16(0x409).u16(6).u16(4).u16(10);
    b.u16s({'F', 'a', 'm'}).text("Ps-1").u16s({'P', 's'});
    return b;
}

// Version 2.0 post table: 28 zero bytes complete the 32-byte header, then three glyph indices,
// where 0 names a standard glyph and 258 and 259 pick the two length-prefixed strings that follow.
Bytes post_table() {
    Bytes b;
    b.u32(0x00020000).zeros(28).u16(3).u16s({0, 258, 259}).u8(3).text("abc").u8(2).text("de");
    return b;
}

// Runs check on the intact bytes, then on every prefix from empty to full length, then on 3000
// mutated copies; the fixed seed makes every run repeat the same mutations.
template <class Check>
void mutate(const Bytes& original, unsigned seed, Check check) {
    std::mt19937 rng(seed);
    check(std::span<const std::uint8_t>(original));
    for (std::size_t cut = 0; cut <= original.size(); ++cut) check(original.first(cut));
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> b = original.v;
        // Each round overwrites one to four bytes, a third of them with 0xFF so counts and offsets
        // tend to become huge, and then drops up to three trailing bytes.
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            const std::size_t at = rng() % b.size();
            b[at] = rng() % 3 == 0 ? 0xFF : static_cast<std::uint8_t>(rng());
        }
        b.resize(b.size() - rng() % 4);
        check(std::span<const std::uint8_t>(b));
    }
}

}  // namespace

TEST(HostileTables, CharacterMaps) {
    mutate(every_format(), 1, [](std::span<const std::uint8_t> b) {
        auto t = tt::cmap::parse_cmap(b);
        if (!t) return;
        // Every kept subtable is looked up directly with code points from 0 to past the Unicode
        // range, so a corrupted subtable is exercised even where the combined mapping would not
        // reach it.
        for (const auto& e : t->entries) {
            for (std::uint32_t c : {0u, 0x20u, 0x41u, 0xA1u, 0x150u, 0xFFFFu, 0x1F600u, 0x10FFFFu, 0xFFFFFFFFu}) {
                (void)t->lookup(e, c);
            }
        }
        for (std::uint32_t c = 0; c < 0x300; ++c) (void)t->char_index(c);
        if (auto d = lettrine::font::default_unicode_charmap_index(t->entries)) {
            ASSERT_LT(*d, t->entries.size());
        }
        for (const auto& f4 : t->format4) {
            // The segment index runs one past the last segment, probing the reader's bounds on its
            // segment arrays.
            for (std::size_t s = 0; s <= f4->seg_count(); ++s) (void)f4->char_index_in_segment(s, 0xA1);
        }
    });
}

TEST(HostileTables, NamesAndPost) {
    mutate(names(), 2, [](std::span<const std::uint8_t> b) {
        auto t = tt::name::parse_name(b);
        if (!t) return;
        // Whatever the reader keeps must hold: no record with empty bytes, and a non-empty family
        // name whenever parsing succeeds.
        for (const auto& r : t->records) ASSERT_FALSE(r.bytes().empty());
        for (std::uint16_t id = 0; id < 8; ++id) (void)tt::name::name_string_from_records(t->records, id);
        ASSERT_FALSE(t->family_name.empty());
    });
    mutate(post_table(), 3, [](std::span<const std::uint8_t> b) {
        auto t = tt::post::parse_post(b);
        if (!t) return;
        // Glyph ids go one past the end of the index array so the out-of-range path runs too.
        for (std::uint32_t g = 0; g <= t->glyph_name_index.size(); ++g) (void)t->glyph_name(g);
    });
}

TEST(HostileTables, MetricsAndDirectory) {
    // The same bytes are fed to the hhea, maxp, OS/2 and hmtx readers, each reading them with its
    // own layout.
    Bytes metrics;
    metrics.u32(0x00010000).u16(5);
    for (int i = 0; i < 60; ++i) metrics.u16(static_cast<std::uint32_t>(i * 37));
    mutate(metrics, 4, [](std::span<const std::uint8_t> b) {
        (void)tt::hhea::parse_hhea(b);
        (void)tt::maxp::parse_maxp(b);
        (void)tt::os2::parse_os2(b);
        // Horizontal metric counts of 1, 3 and 40 against 40 glyphs, with glyph ids up to 40, one
        // beyond the glyph count.
        for (std::uint16_t n : {1, 3, 40}) {
            auto h = tt::hmtx::parse_hmtx(b, n, 40);
            if (!h) continue;
            std::uint16_t adv;
            std::int16_t lsb;
            for (std::uint32_t g = 0; g < 41; ++g) (void)h->metric(g, adv, lsb);
        }
    });
    Bytes ttc;
    // A collection header with two face offsets, each face a one-table directory; face 2 lies past
    // the count of two, and any face that does not resolve is skipped.
    ttc.tag("ttcf").u32(0x00010000).u32(2).u32(20).u32(36);
    ttc.u32(0x00010000).u16(1).zeros(6).tag("cmap").u32(0).u32(40).u32(8);
    ttc.u32(0x00010000).u16(1).zeros(6).tag("name").u32(0).u32(60).u32(9).zeros(12);
    mutate(ttc, 5, [](std::span<const std::uint8_t> b) {
        for (std::uint64_t face : {0u, 1u, 2u}) {
            auto where = tt::resolve_face_index(b, face);
            if (!where) continue;
            auto dir = tt::parse_table_directory_at(b, where->offset);
            if (!dir) continue;
            for (const auto& rec : *dir) (void)tt::copy_table(b, *dir, rec.tag);
        }
    });
}
