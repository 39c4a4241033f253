// The naming table: records kept and dropped, the record preference, the
// family and style chains and the PostScript name.
#include "lettrine/tt/name.hpp"

#include "../font_bytes.hpp"

#include <gtest/gtest.h>

using lettrine_test::Bytes;
namespace nm = lettrine::tt::name;

namespace {

// One name record for a test table: the platform, encoding and language IDs, the name ID, and the
// raw string bytes that name_table lays out in the storage area.
struct Rec {
    std::uint16_t platform, encoding, language, name_id;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> utf16(std::u16string_view s) {
    std::vector<std::uint8_t> out;
    for (char16_t c : s) {
        out.push_back(static_cast<std::uint8_t>(c >> 8));
        out.push_back(static_cast<std::uint8_t>(c));
    }
    return out;
}

// Copies the characters as single bytes with no terminator, for Macintosh records.
std::vector<std::uint8_t> ascii(std::string_view s) { return {s.begin(), s.end()}; }

// A format 0 table with the strings stored in record order.
Bytes name_table(const std::vector<Rec>& recs) {
    Bytes b;
    const auto n = static_cast<std::uint32_t>(recs.size());
    // Writes format 0, n records, and a storage offset of 6 + 12 * n: the 6-byte header plus one
    // 12-byte record each. With two records the strings start at byte 30.
    b.u16(0).u16(n).u16(6 + 12 * n);
    // Offsets are relative to the storage area, and each one is the running sum of the earlier
    // lengths. For example, "Fam" (6 bytes) then "Bold" gives offsets 0 and 6.
    std::uint32_t at = 0;
    for (const Rec& r : recs) {
        b.u16(r.platform).u16(r.encoding).u16(r.language).u16(r.name_id);
        b.u16(static_cast<std::uint32_t>(r.bytes.size())).u16(at);
        at += static_cast<std::uint32_t>(r.bytes.size());
    }
    // The strings follow the record array in record order, which is what the running offsets
    // assume.
    for (const Rec& r : recs) b.v.insert(b.v.end(), r.bytes.begin(), r.bytes.end());
    return b;
}

// Parses the table and records a non-fatal failure with the error's text. On failure it returns an
// empty table, so the caller's later checks still run.
nm::NameTable parse_name_ok(const Bytes& b) {
    auto t = nm::parse_name(b);
    EXPECT_TRUE(t) << (t ? "" : t.error().display());
    return t ? std::move(*t) : nm::NameTable{};
}

}  // namespace

TEST(NameTable, DecodingToPrintableAscii) {
    // U+00E9 is outside ASCII and comes out as '?'.
    EXPECT_EQ(nm::decode_utf16be_bytes(utf16(u"Caf\u00E9")), "Caf?");
    EXPECT_EQ(nm::decode_utf16be_bytes(utf16(u"a\U0001F600b")), "a??b");  // each surrogate half
    EXPECT_EQ(nm::decode_utf16be_bytes(utf16(u"ab\0cd")), "ab");
    // 0x1F becomes '?', while 0x7F and the space pass through unchanged.
    EXPECT_EQ(nm::decode_utf16be_bytes(utf16(u"\u007F\u001F ")), "\x7F? ");
    std::vector<std::uint8_t> odd = utf16(u"xy");
    odd.push_back('z');
    // The unpaired trailing byte is ignored, because only whole two-byte units are decoded.
    EXPECT_EQ(nm::decode_utf16be_bytes(odd), "xy");

    // There is no name ID 2 record, so the subfamily falls back to "Regular".
    auto t = parse_name_ok(name_table({{3, 1, 0x409, 1, utf16(u"Caf\u00E9")}}));
    EXPECT_EQ(t.family_name, "Caf?");
    EXPECT_EQ(t.subfamily_name, "Regular");
    // Macintosh strings: byte by byte, ending at a 0 byte.
    auto mac = parse_name_ok(name_table({{1, 0, 0, 1, {'M', 0x8E, 0x1F, 'c', 0, 'x'}}}));
    // 'M' stays, 0x8E and 0x1F each become '?', 'c' stays, and the 0 byte ends the string before
    // 'x'.
    EXPECT_EQ(mac.family_name, "M??c");
}

TEST(NameTable, RecordPreference) {
    // Windows languages 0x409 and 0x809 share the low 10 bits 0x009, which is what makes win_uk
    // English in the second case. 0x407 has 0x007.
    const Rec mac_alpha{1, 0, 0, 1, ascii("Alpha")};
    const Rec win_german{3, 1, 0x407, 1, utf16(u"Beta")};
    const Rec win_uk{3, 1, 0x809, 1, utf16(u"Gamma")};
    const Rec win_us{3, 1, 0x409, 1, utf16(u"Delta")};
    const Rec unicode{0, 3, 0, 1, utf16(u"Uni")};
    const Rec mac_french_roman{1, 0, 2, 1, ascii("Francais")};
    const Rec mac_french_other{1, 1, 2, 1, ascii("Other")};
    const Rec win_symbol{3, 0, 0x407, 1, utf16(u"Sym")};
    const Rec win_unsupported{3, 2, 0x409, 1, utf16(u"No")};
    // A want of nullopt means no record is usable, so family_name falls back to "Unknown".
    struct Case {
        const char* name;
        std::vector<Rec> recs;
        std::optional<std::string> want;
    };
    const Case cases[] = {
        {"a Macintosh record beats a non-English Windows one", {mac_alpha, win_german}, "Alpha"},
        {"English by the low 10 bits of the language", {mac_alpha, win_german, win_uk}, "Gamma"},
        {"the last English Windows record", {win_uk, win_us, mac_alpha}, "Delta"},
        {"the first Windows record without a Macintosh one", {win_german, win_symbol}, "Beta"},
        {"Windows beats Unicode", {unicode, win_german}, "Beta"},
        {"Unicode last", {unicode}, "Uni"},
        {"Macintosh other languages need encoding 0", {mac_french_other, unicode}, "Uni"},
        {"Macintosh other language", {mac_french_other, mac_french_roman}, "Francais"},
        {"Windows encoding 2 is never used", {win_unsupported}, std::nullopt},
        {"other platforms never", {{4, 0, 0, 1, ascii("x")}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto t = parse_name_ok(name_table(c.recs));
        // For every case, the lookup of name ID 1 and the parsed family name must agree.
        EXPECT_EQ(nm::name_string_from_records(t.records, 1), c.want);
        EXPECT_EQ(t.family_name, c.want.value_or("Unknown"));
    }
}

TEST(NameTable, FamilyAndStyleChains) {
    const Rec f1{3, 1, 0x409, 1, utf16(u"Fam1")};
    const Rec f16{3, 1, 0x409, 16, utf16(u"Fam16")};
    const Rec f21{3, 1, 0x409, 21, utf16(u"Fam21")};
    const Rec s2{3, 1, 0x409, 2, utf16(u"Sty2")};
    const Rec s17{3, 1, 0x409, 17, utf16(u"Sty17")};
    const Rec s22{3, 1, 0x409, 22, utf16(u"Sty22")};
    // The typographic family and subfamily (IDs 16 and 17) win over IDs 1 and 2 when IDs 21 and 22
    // are absent.
    auto t = parse_name_ok(name_table({f1, f16, s2, s17}));
    EXPECT_EQ(t.family_name, "Fam16");
    EXPECT_EQ(t.subfamily_name, "Sty17");
    EXPECT_EQ(nm::family_name(t.records, true), "Fam16");
    // With IDs 21 and 22 present, the parsed names take them. The helpers called with true skip
    // them and land on IDs 16 and 17.
    auto all = parse_name_ok(name_table({f1, f16, f21, s2, s17, s22}));
    EXPECT_EQ(all.family_name, "Fam21");
    EXPECT_EQ(all.subfamily_name, "Sty22");
    EXPECT_EQ(nm::family_name(all.records, true), "Fam16");
    EXPECT_EQ(nm::subfamily_name(all.records, true), "Sty17");
    // With only IDs 21 and 22, a call with true selects nothing and the defaults "Unknown" and
    // "Regular" appear. A call with false finds ID 22.
    auto only_wws = parse_name_ok(name_table({f21, s22}));
    EXPECT_FALSE(nm::selected_family_name_from_records(only_wws.records, true));
    EXPECT_EQ(nm::family_name(only_wws.records, true), "Unknown");
    EXPECT_EQ(nm::subfamily_name(only_wws.records, true), "Regular");
    EXPECT_EQ(nm::selected_subfamily_name_from_records(only_wws.records, false), "Sty22");
}

TEST(NameTable, RecordsOutsideTheStringAreaAreDropped) {
    Bytes b = name_table({{3, 1, 0x409, 1, utf16(u"Fam")}, {3, 1, 0x409, 2, utf16(u"Bold")}});
    // Point the family record at the record array itself: storage 30 + offset 0 is inside.
    b.put16(4, 12);
    // The family record's offset field sits 10 bytes into the first record. Offset 0 puts its
    // bytes at 12..18, within the record array, so that record is dropped.
    b.put16(6 + 10, 0);
    // The second record starts at byte 18, so its offset field is at byte 28.
    b.put16(6 + 12 + 10, 24);  // the style record still reaches its bytes (12 + 24 = 30 + 6)
    auto t = parse_name_ok(b);
    ASSERT_EQ(t.records.size(), 1u);
    // Only the style record remains, so the family falls back to "Unknown".
    EXPECT_EQ(t.family_name, "Unknown");
    EXPECT_EQ(t.subfamily_name, "Bold");
    // "Bold" is four UTF-16 units, which is 8 bytes.
    EXPECT_EQ(t.records[0].bytes().size(), 8u);

    // Zero length, and an end past the table: dropped without an error.
    Bytes z = name_table({{3, 1, 0x409, 1, utf16(u"Fam")}, {3, 1, 0x409, 2, utf16(u"X")}});
    // Sets the length field of the first record, 8 bytes in, to 0.
    z.put16(6 + 8, 0);
    // Storage 30 + offset 40 = 70, which lies past the 38-byte table, so the two bytes of "X" are
    // out of reach.
    z.put16(6 + 12 + 8, 40);
    EXPECT_TRUE(parse_name_ok(z).records.empty());
}

TEST(NameTable, Format1LanguageTags) {
    // Two records, then two tags; the second record names tag 2, which does not exist.
    Bytes b;
    // Writes format 1 and three records. The storage offset is patched below once the header size
    // is known.
    b.u16(1).u16(3).u16(0);
    // In format 1, language IDs from 0x8000 up name a language tag by index, so 0x8001 is tag 1.
    b.u16(3).u16(1).u16(0x8001).u16(1).u16(4).u16(0);   // tag 1: kept
    b.u16(3).u16(1).u16(0x8002).u16(2).u16(4).u16(4);   // tag 2: missing
    b.u16(3).u16(1).u16(0x8000).u16(3).u16(4).u16(8);   // tag 0: empty (zero length)
    // Tag count 2. Tag 0 has length 0 at offset 0. Tag 1 is 4 bytes at offset 12, the "en" after
    // the six record characters.
    b.u16(2).u16(0).u16(0).u16(4).u16(12);               // tag 0 unusable, tag 1 "en"
    // The header is 6 + 3 * 12 + 2 + 2 * 4 = 52 bytes, so the storage starts at byte 52.
    b.put16(4, static_cast<std::uint32_t>(b.size()));
    b.v.insert(b.v.end(), {0, 'A', 0, 'B', 0, 'C', 0, 'D', 0, 'E', 0, 'F', 0, 'e', 0, 'n'});
    auto t = parse_name_ok(b);
    EXPECT_EQ(t.format, 1);
    // Both tags are kept, even the empty one, while the records naming the empty tag 0 or the
    // missing tag 2 are dropped.
    ASSERT_EQ(t.language_tags.size(), 2u);
    EXPECT_TRUE(t.language_tags[0].empty());
    EXPECT_EQ(std::vector<std::uint8_t>(t.language_tags[1].begin(), t.language_tags[1].end()),
              (std::vector<std::uint8_t>{0, 'e', 0, 'n'}));
    ASSERT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.records[0].name_id, 1);
    EXPECT_EQ(t.records[0].language_id, 0x8001);

    // A copied table keeps its tags and records readable after the original is gone.
    auto copy = std::make_unique<nm::NameTable>(t);
    t = nm::NameTable{};
    EXPECT_EQ(copy->language_tags[1].size(), 4u);
    EXPECT_EQ(nm::decode_utf16be_bytes(copy->records[0].bytes()), "AB");
}

TEST(NameTable, PostScriptName) {
    // "Mac Ps(1)" filters to "MacPs1", because the space and the parentheses are removed.
    const Rec mac_ps{1, 0, 0, 6, ascii("Mac Ps(1)")};
    struct Case {
        const char* name;
        std::vector<Rec> recs;
        std::optional<std::string> want;
    };
    // The cases in order: spaces and the delimiters % ( ) / < > [ ] { } are removed while ~ and !
    // stay. A Windows candidate left empty or with an odd byte length gives way to the Macintosh
    // record. Among Windows records the last 0x409 one wins, else the first. Encoding 10 is
    // ignored. Macintosh language 0 beats other languages, else the first Macintosh record is
    // used. A name filtered down to nothing gives no name.
    const Case cases[] = {
        {"filtered Windows name", {{3, 1, 0x409, 6, utf16(u"My Font-Bold")}}, "MyFont-Bold"},
        {"delimiters dropped", {{3, 1, 0x409, 6, utf16(u"a%()/<>[]{}b~!")}}, "ab~!"},
        {"wide units dropped, Macintosh fallback", {{3, 1, 0x409, 6, utf16(u"\u4E00\u4E01")}, mac_ps}, "MacPs1"},
        {"odd Windows length falls back", {{3, 1, 0x409, 6, {0, 'A', 0}}, mac_ps}, "MacPs1"},
        {"the last 0x409 record", {{3, 1, 0x409, 6, utf16(u"One")}, {3, 1, 0x409, 6, utf16(u"Two")}}, "Two"},
        {"else the first Windows record", {{3, 1, 0x407, 6, utf16(u"De")}, {3, 0, 0x40C, 6, utf16(u"Fr")}}, "De"},
        {"encoding 10 is not a candidate", {{3, 10, 0x409, 6, utf16(u"Wide")}}, std::nullopt},
        {"Macintosh language 0 preferred",
         {{1, 0, 0, 6, ascii("Zero")}, {1, 0, 5, 6, ascii("Five")}},
         "Zero"},
        {"else the first Macintosh record", {{1, 0, 5, 6, ascii("Five")}, {1, 0, 7, 6, ascii("Seven")}}, "Five"},
        {"nothing allowed", {{1, 0, 0, 6, ascii("  ")}}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the parsed postscript_name is checked. nullopt means no candidate kept any
        // character.
        EXPECT_EQ(parse_name_ok(name_table(c.recs)).postscript_name, c.want);
    }
}

TEST(NameTable, HeaderErrors) {
    auto message = [](const Bytes& b) {
        auto t = nm::parse_name(b);
        return t ? std::string("(ok)") : t.error().display();
    };
    Bytes five;
    // Five bytes, one short of the 6-byte header.
    five.u16(0).u16(0).u8(0);
    EXPECT_EQ(message(five), "Invalid TrueType font: name table too short (need 6 bytes)");
    Bytes records;
    // One format 0 record needs 6 + 12 = 18 bytes, but only 6 + 11 = 17 are given.
    records.u16(0).u16(1).u16(18).zeros(11);
    EXPECT_EQ(message(records), "Invalid TrueType font: name table: records overflow data");
    Bytes tag_count;
    // Format 1 puts the 2-byte tag count right after the record, at byte 18, and only one byte is
    // there.
    tag_count.u16(1).u16(1).u16(20).zeros(12).u8(0);
    EXPECT_EQ(message(tag_count), "Invalid TrueType font: name table: language-tag count missing");
    Bytes tags;
    // Format 1 with no records and one tag: the 4-byte tag record needs bytes 8..12, but only 3
    // bytes follow the count.
    tags.u16(1).u16(0).u16(20).u16(1).zeros(3);
    EXPECT_EQ(message(tags), "Invalid TrueType font: name table: language-tag records overflow data");
    Bytes empty;
    // Zero records, with the storage right after the header, parse successfully.
    empty.u16(0).u16(0).u16(6);
    EXPECT_EQ(message(empty), "(ok)");
}

TEST(NameTable, ManyRecordsOnOneStringShareTheTableBytes) {
    // 5,000 records naming one 60 KB string: the table is stored once.
    const std::uint32_t n = 5000;
    Bytes b;
    // The storage sits at 6 + 12 * 5000 = 60006, and every record has length 60000 at offset 0.
    b.u16(0).u16(n).u16(6 + 12 * n);
    for (std::uint32_t i = 0; i < n; ++i) b.u16(3).u16(1).u16(0x409).u16(1).u16(60000).u16(0);
    b.v.resize(b.size() + 60000, 'a');
    auto t = parse_name_ok(b);
    ASSERT_EQ(t.records.size(), n);
    // The first and last records point at the same storage object, so the 60000 bytes are not
    // copied per record.
    EXPECT_EQ(t.records.front().storage.get(), t.records.back().storage.get());
    EXPECT_EQ(t.records.back().bytes().size(), 60000u);
}
