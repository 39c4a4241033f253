// PCF fonts: the face a small file opens to, the directory rules, the two
// error forms of the properties table, and every table check.
#include "bitmap_fixtures.hpp"

#include "lettrine/font/font_face.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace {

using lettrine::error::FontError;
using lettrine::font::Font;
using Kind = FontError::Kind;
using namespace lettrine_test;
using ByteVec = std::vector<std::uint8_t>;

// Opens the bytes as face `face` with a nominal size of 12. The PCF tests below show the strike,
// not this 12, setting the face's size metrics.
lettrine::error::FontResult<Font> open_pcf(const ByteVec& b, std::uint64_t face = 0) { return Font::memory_face(b, face, 12); }

// `stream` builds the InvalidTrueTypeFont form that directory errors take, and that property
// errors take while the properties table is not last. `invalid` builds the UnknownFileFormat form
// that the other table checks take.
FontError stream(const std::string& reason) { return FontError(Kind::InvalidTrueTypeFont, "PCF stream operation: " + reason); }
FontError invalid(const std::string& reason) { return FontError(Kind::UnknownFileFormat, "invalid PCF: " + reason); }

// Tries every code below 0x200 and keeps only those the character map resolves, in code order, so
// an unmapped cell leaves no pair.
std::vector<std::pair<std::uint32_t, std::uint32_t>> cmap_pairs(const Font& f) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t c = 0; c < 0x200; ++c) {
        if (auto g = f.data().cmap.char_index(c)) out.emplace_back(c, *g);
    }
    return out;
}

TEST(PcfFace, OpensWithNamesSizeAndCharacterMapInEitherByteOrder) {
    // The same fixture tables are written once in each byte order, and every check below must give
    // the same value both times.
    for (bool big : {false, true}) {
        auto font = open_pcf(pcf_file(pcf_tables(big)));
        ASSERT_TRUE(font) << font.error().display();
        EXPECT_EQ(font->kind, lettrine::font::FaceKind::Pcf);
        EXPECT_STREQ(font->font_format(), "PCF");
        EXPECT_EQ(font->family_name, "Tiny");
        EXPECT_EQ(font->style_name, "Regular");
        EXPECT_EQ(font->face_flags(), 0x12u);
        ASSERT_EQ(font->properties.size(), 4u);
        EXPECT_EQ(std::get<std::int32_t>(font->properties[1].value), 10);
        // Cell 0x44 holds 0xffff: no pair. Glyph ids are the file's plus one.
        EXPECT_EQ(cmap_pairs(*font), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x41, 1}, {0x42, 2}, {0x43, 3}}));
        const auto& fd = font->data();
        ASSERT_EQ(fd.cmap.entries.size(), 1u);
        EXPECT_EQ(fd.cmap.entries[0].platform_id, 3);
        EXPECT_EQ(fd.cmap.entries[0].encoding_id, 1);
        EXPECT_EQ(fd.cmap.entries[0].format, 12);
        // Four glyphs for the file's three: shifting the file's ids up by one leaves glyph 0 as
        // well.
        EXPECT_EQ(fd.maxp.num_glyphs, 4);
        // Width max(rsb - lsb, width) = 6; height max(8 + 2, 8 + 2) = 10.
        EXPECT_EQ(fd.head.units_per_em, 10);
        EXPECT_EQ(fd.head.y_min, -2);
        EXPECT_EQ(fd.head.x_max, 6);
        EXPECT_EQ(fd.head.y_max, 8);
        EXPECT_EQ(fd.head.lowest_rec_ppem, 0);
        EXPECT_EQ(fd.hhea.advance_width_max, 6);
        // The ppem values are the strike's width 6 and height 10 from the comment above, not the
        // 12 that open_pcf passes in.
        EXPECT_EQ(font->size_metrics.x_ppem, 6);
        EXPECT_EQ(font->size_metrics.y_ppem, 10);
        const auto info = font->face_info();
        // Ascender 8 and descender -2 span the height 10, the same value as units_per_em, so one
        // font unit here is one strike pixel.
        EXPECT_EQ(info.ascender, 8);
        EXPECT_EQ(info.descender, -2);
        EXPECT_EQ(info.height, 10);
    }
}

TEST(PcfFace, UnicodeDecisionFollowsTheCharset) {
    struct Case {
        const char* registry;
        const char* encoding;
        bool unicode;
    };
    // ISO10646 counts as Unicode in either case and with any encoding. ISO8859 needs encoding "1"
    // exactly: "1 " and "2" do not count. ISO646.1991/IRV counts only in upper case.
    const Case cases[] = {
        {"ISO10646", "anything", true}, {"iso10646", "1", true},   {"ISO8859", "1", true},
        {"iso8859", "1 ", false},       {"ISO8859", "2", false},   {"ISO646.1991", "IRV", true},
        {"iso646.1991", "irv", false},  {"KOI8", "R", false},
    };
    for (const auto& c : cases) {
        auto tables = pcf_tables();
        tables[0] = pcf_properties({{"CHARSET_REGISTRY", std::string(c.registry)},
                                    {"CHARSET_ENCODING", std::string(c.encoding)}});
        auto font = open_pcf(pcf_file(tables));
        ASSERT_TRUE(font) << c.registry;
        // Platform 3 marks a Unicode map and platform 0 any other. Each case replaces the whole
        // properties table, so FAMILY_NAME is gone and the family falls back to "PCF".
        EXPECT_EQ(font->data().cmap.entries[0].platform_id, c.unicode ? 3 : 0) << c.registry << "/" << c.encoding;
        EXPECT_EQ(font->family_name, "PCF");
    }
    // An integer property of the name is skipped; without both, not Unicode.
    auto tables = pcf_tables();
    // The integer CHARSET_REGISTRY comes first and is passed over. The later string one is the one
    // used, so this face is Unicode.
    tables[0] = pcf_properties({{"CHARSET_REGISTRY", std::int32_t{1}},
                                {"CHARSET_REGISTRY", std::string("ISO10646")},
                                {"CHARSET_ENCODING", std::string("1")}});
    EXPECT_EQ(open_pcf(pcf_file(tables))->data().cmap.entries[0].platform_id, 3);
    // A registry with no CHARSET_ENCODING is not enough.
    tables[0] = pcf_properties({{"CHARSET_REGISTRY", std::string("ISO10646")}});
    EXPECT_EQ(open_pcf(pcf_file(tables))->data().cmap.entries[0].platform_id, 0);
}

TEST(PcfFace, StrikeSizeRules) {
    // A first metric of zeros still gives a strike one pixel wide.
    auto tables = pcf_tables();
    // Three all-zero metrics and an accelerators table with zero ascent and descent: the strike
    // would be 0 by 0, yet both ppem values come out as 1.
    tables[2] = pcf_metrics({0, 0, 0, 0, 0}, 3, false);
    tables[1] = pcf_accelerators(0, 0);
    auto font = open_pcf(pcf_file(tables));
    ASSERT_TRUE(font) << font.error().display();
    EXPECT_EQ(font->size_metrics.x_ppem, 1);
    EXPECT_EQ(font->size_metrics.y_ppem, 1);
    // Font ascent and descent are clamped to 16 bits before they are summed.
    tables[1] = pcf_accelerators(100000, 5);
    font = open_pcf(pcf_file(tables));
    ASSERT_TRUE(font);
    // After clamping, 32767 + 5 is held at 32767 as well. y_max is that total less the descent,
    // 32762, not the clamped ascent.
    EXPECT_EQ(font->data().head.units_per_em, 32767);
    EXPECT_EQ(font->data().head.y_max, 32767 - 5);
}

TEST(PcfFace, SeventyThousandGlyphsKeep0xfffe) {
    auto tables = pcf_tables();
    tables[2] = pcf_metrics({0, 5, 6, 8, 2}, 70000, false);
    tables[3] = pcf_bitmaps(70000);
    auto font = open_pcf(pcf_file(tables));
    ASSERT_TRUE(font) << font.error().display();
    // 70000 metrics still give only 0xffff glyphs.
    EXPECT_EQ(font->data().maxp.num_glyphs, 0xffff);
    // With 70000 metrics, 0xfffe bitmaps pass and 0xfffd fail. So the counts are compared after
    // the metric count is capped at 0xfffe, which plus glyph 0 is the 0xffff above.
    tables[3] = pcf_bitmaps(0xfffe);
    EXPECT_TRUE(open_pcf(pcf_file(tables)));
    tables[3] = pcf_bitmaps(0xfffd);
    EXPECT_EQ(open_pcf(pcf_file(tables)).error(), invalid("bitmap and metric counts differ"));
}

TEST(PcfDirectory, RecordCountsOverlapsAndRanges) {
    // Ten or more tables: min(n / 16, 9) records are read.
    Sink ten;
    ten.u8(1).text("fcp").u32(10).zeros(112);  // 120 bytes: 7 records, all empty at offset 0
    // Each record has offset 0, inside the 120-byte directory itself.
    EXPECT_EQ(open_pcf(ten.v).error(), stream("table outside stream"));
    // Each record sits 8 + 16 * i into the file, with its size at +8 and offset at +12. Pointing
    // all seven at offset 120 gives empty tables at the very end of the file. These pass the range
    // check, but none of them is a required table.
    for (std::size_t i = 0; i < 7; ++i) ten.put32le(8 + 16 * i + 12, 120);
    EXPECT_EQ(open_pcf(ten.v).error(), stream("required table missing"));
    // 100 bytes give min(100 / 16, 9) = 6 records, and 8 + 6 * 16 = 104 bytes of directory run
    // past the end.
    Sink hundred;
    hundred.u8(1).text("fcp").u32(10).zeros(92);
    EXPECT_EQ(open_pcf(hundred.v).error(), stream("truncated table directory"));

    ByteVec file = pcf_file(pcf_tables());
    // Tables that touch are fine; one byte of overlap is not.
    ASSERT_TRUE(open_pcf(file));
    ByteVec overlap = file;
    // The low 16 bits of the first record's little-endian size field.
    const std::uint32_t size = overlap[8 + 8] | overlap[8 + 9] << 8;
    Sink s{overlap};
    // One more byte makes the first table reach one byte into the table after it.
    s.put32le(8 + 8, size + 1);
    EXPECT_EQ(open_pcf(s.v).error(), stream("overlapping tables"));
    // A record before the end of the directory or past the end of the file.
    s.v = file;
    // Offset 20 lies inside the directory.
    s.put32le(8 + 12, 20);
    EXPECT_EQ(open_pcf(s.v).error(), stream("table outside stream"));
    s.v = file;
    s.put32le(8 + 12, static_cast<std::uint32_t>(file.size() + 1));
    EXPECT_EQ(open_pcf(s.v).error(), stream("table outside stream"));
    // The last table may claim more than the file holds (compilers write
    // the accelerators that way); it is read as far as the file goes.
    s.v = file;
    // Record 4 is the last table in the fixture's order.
    s.put32le(8 + 16 * 4 + 8, 4000);
    EXPECT_TRUE(open_pcf(s.v));

    // Seven bytes leave only three of the four bytes of the table count.
    EXPECT_EQ(open_pcf(ByteVec{1, 0x66, 0x63, 0x70, 0, 0, 0}).error(), stream("table count"));
    // A count of zero that is fully present has its own error kind.
    EXPECT_EQ(open_pcf(ByteVec{1, 0x66, 0x63, 0x70, 0, 0, 0, 0}).error(), FontError(Kind::PcfNoTableRecords));
}

TEST(PcfProperties, ErrorFormDependsOnWhetherTheTableEndsTheFile) {
    auto tables = pcf_tables();
    Sink broken{pcf_properties({{"A", std::string("b")}}).body};
    // The property count field follows the 4-byte format field.
    broken.put32le(4, 1000);  // more properties than the table can hold
    tables[0].body = broken.v;
    // Here the properties table is first, not last, so the error takes the stream form.
    EXPECT_EQ(open_pcf(pcf_file(tables)).error(), stream("property count"));
    // Rotating by one moves the properties to the end of the file, and the same fault now takes
    // the "invalid PCF" form.
    std::rotate(tables.begin(), tables.begin() + 1, tables.end());
    EXPECT_EQ(open_pcf(pcf_file(tables)).error(), invalid("property count"));

    // Format 0x100 and above: no properties, no error.
    tables = pcf_tables();
    // Byte 1 of the little-endian format word sets format 0x100.
    tables[0].body[1] = 1;
    auto font = open_pcf(pcf_file(tables));
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->properties.empty());
    // Without properties there is no FAMILY_NAME, and the family becomes "PCF".
    EXPECT_EQ(font->family_name, "PCF");
}

// One table check: a label for failure messages, an edit applied to a fresh copy of the fixture
// tables, and the exact error expected.
struct TableCase {
    const char* name;
    std::function<void(std::vector<PcfTable>&)> edit;
    FontError error;
};

// Moves the vector into a Sink to use its little-endian writer, then moves it back. The caller's
// bytes are changed in place.
void put32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
    Sink s{std::move(v)};
    s.put32le(at, x);
    v = std::move(s.v);
}

TEST(PcfTables, EveryCheckReportsItsReason) {
    // Properties stay the last table here, so their errors take the
    // "invalid PCF: " form.
    auto props_last = [](std::function<void(std::vector<std::uint8_t>&)> edit) {
        // The edit works on the properties body while it is still t[0], so the offsets in the
        // cases count from the start of that table. The rotation comes after.
        return [edit](std::vector<PcfTable>& t) {
            edit(t[0].body);
            std::rotate(t.begin(), t.begin() + 1, t.end());
        };
    };
    const auto props = pcf_properties({{"FAMILY_NAME", std::string("Tiny")}}).body;
    // Layout of that table: 8 header, 9 record, 3 pad, 4 size, strings.
    const TableCase cases[] = {
        {"properties too short", props_last([](auto& b) { b.resize(3); }), invalid("properties format")},
        {"property count field", props_last([](auto& b) { b.resize(7); }), invalid("property count")},
        {"string size missing", props_last([](auto& b) { b.resize(22); }), invalid("property string size")},
        {"string table short", props_last([](auto& b) { b.resize(b.size() - 1); }), invalid("property string table")},
        {"negative name offset", props_last([](auto& b) { put32(b, 8, 0xFFFFFFFF); }), invalid("property name offset")},
        {"name offset past strings", props_last([](auto& b) { put32(b, 8, 100); }), invalid("property name string")},
        {"atom without NUL", props_last([](auto& b) { b.back() = 'x'; }), invalid("property atom string")},
        {"name not UTF-8", props_last([](auto& b) { b[24] = 0xFF; }), invalid("property name string")},
        {"negative atom", props_last([](auto& b) { put32(b, 13, 0x80000000); }), invalid("property atom offset")},
        {"atom past strings", props_last([](auto& b) { put32(b, 13, 99); }), invalid("property atom string")},
        {"no properties", [](auto& t) { t.erase(t.begin()); }, stream("required table missing")},
        {"no metrics", [](auto& t) { t.erase(t.begin() + 2); }, invalid("required table missing")},
        {"no accelerators", [](auto& t) { t.erase(t.begin() + 1); }, invalid("required table missing")},
        {"no bitmaps", [](auto& t) { t.erase(t.begin() + 3); }, invalid("required table missing")},
        {"no encodings", [](auto& t) { t.erase(t.begin() + 4); }, invalid("required table missing")},
        {"metrics format", [](auto& t) { t[2].body.resize(3); }, invalid("metrics format")},
        {"metrics 0x200", [](auto& t) { t[2].body[1] = 2; }, invalid("unsupported metrics format")},
        {"compressed count", [](auto& t) { t[2].body.resize(5); }, invalid("compressed metric count")},
        {"metric count", [](auto& t) { t[2] = pcf_metrics({0, 5, 6, 8, 2}, 3, false); t[2].body.resize(7); },
         invalid("metric count")},
        {"zero metrics", [](auto& t) { t[2] = pcf_metrics({0, 5, 6, 8, 2}, 0, true); }, invalid("metric count out of range")},
        {"too many metrics", [](auto& t) { t[2].body[4] = 200; }, invalid("metric count out of range")},
        {"accelerators format", [](auto& t) { t[1].body.resize(3); }, invalid("accelerators format")},
        {"accelerators 0x200", [](auto& t) { t[1].body[1] = 2; }, invalid("unsupported accelerators format")},
        {"font ascent", [](auto& t) { t[1].body.resize(15); }, invalid("font ascent")},
        {"font descent", [](auto& t) { t[1].body.resize(19); }, invalid("font descent")},
        {"accelerators short", [](auto& t) { t[1].body.resize(47); }, invalid("truncated accelerators")},
        {"bitmaps format", [](auto& t) { t[3].body.resize(3); }, invalid("bitmaps format")},
        {"bitmaps 0x100", [](auto& t) { t[3].body[1] = 1; }, invalid("unsupported bitmaps format")},
        {"bitmap count", [](auto& t) { t[3].body.resize(7); }, invalid("bitmap count")},
        {"bitmap count differs", [](auto& t) { t[3] = pcf_bitmaps(4); }, invalid("bitmap and metric counts differ")},
        {"encodings format", [](auto& t) { t[4].body.resize(3); }, invalid("encodings format")},
        {"encodings 0x100", [](auto& t) { t[4].body[1] = 1; }, invalid("unsupported encodings format")},
        {"first column", [](auto& t) { t[4].body.resize(5); }, invalid("first encoding column")},
        {"last column", [](auto& t) { t[4].body.resize(7); }, invalid("last encoding column")},
        {"first row", [](auto& t) { t[4].body.resize(9); }, invalid("first encoding row")},
        {"last row", [](auto& t) { t[4].body.resize(11); }, invalid("last encoding row")},
        {"row above 255", [](auto& t) { t[4] = pcf_encodings(0, 0, 0, 256, {}); }, invalid("encoding bounds")},
        {"columns reversed", [](auto& t) { t[4] = pcf_encodings(5, 4, 0, 0, {}); }, invalid("encoding bounds")},
        {"column above 255", [](auto& t) { t[4] = pcf_encodings(0, 256, 0, 0, {}); }, invalid("encoding bounds")},
        {"rows reversed", [](auto& t) { t[4] = pcf_encodings(0, 0, 2, 1, {}); }, invalid("encoding bounds")},
        {"encodings short", [](auto& t) { t[4].body.pop_back(); }, invalid("truncated encodings")},
    };
    // This size pins the layout the case offsets rely on. The name offset is at 8, the string flag
    // at 12 and the value (atom offset) at 13. The string size is at 20, and from 24 come
    // "FAMILY_NAME" and "Tiny" with their NULs, 12 + 5 = 17 bytes. So resize(22) cuts the size
    // field, b[24] is the name's first byte, and back() is the atom's NUL.
    ASSERT_EQ(props.size(), 24u + 17u);
    for (const auto& c : cases) {
        // Each case starts again from unedited tables, with the fixture's properties replaced by
        // `props`.
        auto tables = pcf_tables();
        tables[0].body = props;
        c.edit(tables);
        auto font = open_pcf(pcf_file(tables));
        ASSERT_FALSE(font) << c.name;
        EXPECT_EQ(font.error(), c.error) << c.name << ": " << font.error().display();
    }
}

TEST(PcfFace, EncodingRowsAndFaceIndex) {
    // Two rows: codes are row * 256 + column.
    auto tables = pcf_tables();
    // Columns 0x20 to 0x21 and rows 1 to 2, read row by row. 0x120 gets file glyph 0 and 0x121
    // gets 3. 0x220 gets 1 and 0x221 gets 2. Glyph 3 is past the file's three glyphs, so 0x121
    // maps to nothing, and the rest become 1, 2 and 3 after the shift by one.
    tables[4] = pcf_encodings(0x20, 0x21, 1, 2, {0, 3, 1, 2});  // glyph 3 is out of range
    auto font = open_pcf(pcf_file(tables));
    ASSERT_TRUE(font);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
    for (std::uint32_t c : {0x120u, 0x121u, 0x220u, 0x221u}) {
        if (auto g = font->data().cmap.char_index(c)) got.emplace_back(c, *g);
    }
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0x120, 1}, {0x220, 2}, {0x221, 3}}));
    // Face index 1: the file is parsed first, then refused.
    EXPECT_EQ(open_pcf(pcf_file(pcf_tables()), 1).error(),
              FontError(Kind::InvalidTrueTypeFont, "face index 1 out of range for 1 face(s)"));
    // Dropping the last encodings byte makes the same face-index-1 request report the table error
    // instead of the index error.
    tables[4].body.pop_back();
    EXPECT_EQ(open_pcf(pcf_file(tables), 1).error(), invalid("truncated encodings"));
}

}  // namespace
