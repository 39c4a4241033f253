// The face record: what face_to_ffi copies from the engine face, the raw
// table records and their length rules, charmap tags, names, and the size
// list with its per-thread registry.
#include "../font/face_fixture.hpp"
#include "../tt/cmap_fixtures.hpp"
#include "face_support.hpp"

#include "lettrine/autohint/globals.hpp"
#include "lettrine/autohint/style_map.hpp"
#include "lettrine/autohint/styles.hpp"
#include "lettrine/ffi/handles/face.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/tt/mvar.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

namespace {

using namespace lettrine::ffi::handles;
using lettrine::api::Face;
using lettrine::font::Font;
using lettrine::tables::FontData;
using lettrine_test::Bytes;
using lettrine_test::minimal_face;
namespace cm = lettrine_test::cmap;

// Gives a byte view of the string's storage without copying it, so the string must stay alive
// while the span is used, as the BDF test's local string does.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Opens `file` as face 0 and converts it with `no_sizes` passed through. If the open fails, it
// adds a non-fatal test failure and returns a value-initialized record, so the caller's later
// checks fail instead of dereferencing nothing.
LT_Face record_of(std::span<const std::uint8_t> file, bool no_sizes = false) {
    auto font = Font::memory_face(file, 0, 0.0f);
    EXPECT_TRUE(font.has_value());
    if (!font) return {};
    return face_to_ffi(Face(std::move(*font)), no_sizes, std::nullopt);
}

// The file offset the directory of `file` gives for `tag`.
std::uint32_t directory_offset(const Bytes& file, const char* tag) {
    // Reads the table count as a big-endian 16-bit value from bytes 4 and 5 of the SFNT header.
    // For example, bytes 0x00 and 0x09 give 9 tables.
    const std::uint32_t count = std::uint32_t{file.v[4]} << 8 | file.v[5];
    for (std::uint32_t i = 0; i < count; ++i) {
        // Directory entries follow the 12-byte header and are 16 bytes each: tag, checksum,
        // offset, length. So bytes 8 to 11 of an entry are the big-endian offset read below.
        const std::size_t at = 12 + 16 * i;
        if (std::equal(tag, tag + 4, file.v.begin() + static_cast<std::ptrdiff_t>(at))) {
            return std::uint32_t{file.v[at + 8]} << 24 | std::uint32_t{file.v[at + 9]} << 16 |
                   std::uint32_t{file.v[at + 10]} << 8 | file.v[at + 11];
        }
    }
    // A tag missing from the directory gives 0, the same value the cvt test expects for the stream
    // position of a face without that table.
    return 0;
}

// One table at offset 16 of a small file, seen through a bare per-face
// record: the raw-record builders read only the bytes and the directory.
struct OneTable {
    // Starts as 16 zero bytes with the table body appended, so a body recorded at the default
    // offset 16 begins right after them.
    std::vector<std::uint8_t> file;
    FontData fd;
    // The offset and recorded length go into the directory exactly as given, whatever the real
    // body size is. This lets tests make records shorter than their bytes or running past the
    // file: a 54-byte body at offset 200 lies wholly beyond a 70-byte file.
    OneTable(const char* tag, const Bytes& body, std::uint32_t recorded_length, std::uint32_t offset = 16)
        : file(16, 0) {
        file.insert(file.end(), body.v.begin(), body.v.end());
        // Set only after the body is appended, so the face data covers the table bytes.
        fd.data = file;
        // Packs the four tag characters big-endian, with the first character in the top byte, the
        // same order the charmap test uses for its expected tags.
        const std::uint32_t t = std::uint32_t(std::uint8_t(tag[0])) << 24 | std::uint32_t(std::uint8_t(tag[1])) << 16 |
                                std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint8_t(tag[3]);
        fd.table_directory.push_back({t, offset, recorded_length});
    }
    // Records the body's own size at offset 16, so the directory entry matches the bytes exactly.
    OneTable(const char* tag, const Bytes& body) : OneTable(tag, body, static_cast<std::uint32_t>(body.size())) {}
};

// Byte i (0-based) holds i + 1, so a field read at offset k starts with the value k + 1. Builders
// that read past the record or misplace a field then show wrong numbers. The PCLT checks depend on
// this.
Bytes counting(std::size_t n) {
    Bytes b;
    for (std::size_t i = 0; i < n; ++i) b.u8(static_cast<std::uint32_t>(i + 1));
    return b;
}

TEST(FaceRecord, StreamPositionIsTheCvtTable) {
    const Bytes plain = minimal_face().build();
    EXPECT_EQ(record_of(plain).stream.pos, 0u);
    const Bytes with_cvt = minimal_face().set("cvt ", Bytes().u16(10).u16(20)).build();
    const LT_Face r = record_of(with_cvt);
    EXPECT_EQ(r.stream.pos, directory_offset(with_cvt, "cvt "));
    // Checks that the directory lookup did not also return 0, which would let the equality above
    // pass without a cvt table being found.
    EXPECT_NE(r.stream.pos, 0u);
    EXPECT_EQ(r.stream.size, with_cvt.size());
}

// For each raw table, a body one byte short of its minimum gives no record and the exact minimum
// gives one. A full-size record moved to offset 200, past the 16 + minimum byte file, gives none
// again.
TEST(FaceRecord, RawTablesNeedTheirWholeRecord) {
    struct Case {
        const char* tag;
        std::size_t minimum;
        std::function<bool(const FontData&)> present;
    };
    const Case cases[] = {
        {"head", 54, [](const FontData& fd) { return head_record(fd).has_value(); }},
        {"hhea", 36, [](const FontData& fd) { return hhea_record(fd).has_value(); }},
        {"vhea", 36, [](const FontData& fd) { return vhea_record(fd).has_value(); }},
        {"post", 32, [](const FontData& fd) { return post_record(fd).has_value(); }},
        {"PCLT", 54, [](const FontData& fd) { return pclt_record(fd).has_value(); }},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.present(OneTable(c.tag, counting(c.minimum - 1)).fd)) << c.tag;
        EXPECT_TRUE(c.present(OneTable(c.tag, counting(c.minimum)).fd)) << c.tag;
        // A record that runs past the file is no table at all.
        EXPECT_FALSE(c.present(OneTable(c.tag, counting(c.minimum), 200).fd)) << c.tag;
    }
    // With an empty directory and no data there is nothing to find.
    EXPECT_FALSE(head_record(FontData{}).has_value());
}

TEST(FaceRecord, RawTableFieldsInTableOrder) {
    Bytes head;
    // Fields in order: version, revision, checksum adjustment, magic number, flags, then 2048
    // units per em. The next line holds the two 64-bit dates as 32-bit halves and the bounding box
    // xMin 0xFF00, yMin 0xFE00, xMax 3000, yMax 2000. The last line holds mac style, lowest PPEM,
    // direction hint 0xFFFE, loca format 1 and glyph data format.
    head.u32(0x00010000).u32(0x0002199A).u32(0x89ABCDEF).u32(0x5F0F3CF5).u16(0x000B).u16(2048);
    head.u32(0).u32(0xD0000001).u32(1).u32(0xFFFFFFFF).u16(0xFF00).u16(0xFE00).u16(3000).u16(2000);
    head.u16(3).u16(9).u16(0xFFFE).u16(1).u16(0);
    const auto h = head_record(OneTable("head", head).fd);
    ASSERT_TRUE(h);
    EXPECT_EQ(h->Table_Version, 0x10000);
    EXPECT_EQ(h->Font_Revision, 0x2199A);
    EXPECT_EQ(h->CheckSum_Adjust, -0x76543211);  // 0x89ABCDEF with sign
    EXPECT_EQ(h->Units_Per_EM, 2048);
    // Each date keeps its two 32-bit halves as separate array elements, the high half first.
    EXPECT_EQ(h->Created, (std::array<std::uint64_t, 2>{0, 0xD0000001}));
    EXPECT_EQ(h->Modified, (std::array<std::uint64_t, 2>{1, 0xFFFFFFFF}));
    // 0xFF00 read as a signed 16-bit value is -256, and 0xFFFE below is -2.
    EXPECT_EQ(h->xMin, -256);
    EXPECT_EQ(h->yMax, 2000);
    EXPECT_EQ(h->Lowest_Rec_PPEM, 9);
    EXPECT_EQ(h->Font_Direction, -2);
    EXPECT_EQ(h->Index_To_Loc_Format, 1);

    Bytes post;
    // Thirty-two bytes: version 3.0, italic angle 0xFFF48000, underline position 0xFF9C (-100),
    // thickness 50, fixed pitch 1, then four memory fields ending with 0xFFFFFFFF. That last value
    // stays unsigned in the record.
    post.u32(0x00030000).u32(0xFFF48000).u16(0xFF9C).u16(50).u32(1).u32(2).u32(3).u32(4).u32(0xFFFFFFFF);
    const auto p = post_record(OneTable("post", post).fd);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->FormatType, 0x30000);
    EXPECT_EQ(p->italicAngle, -0xB8000);  // -11.5 degrees
    EXPECT_EQ(p->underlinePosition, -100);
    EXPECT_EQ(p->isFixedPitch, 1u);
    EXPECT_EQ(p->maxMemType1, 0xFFFFFFFFu);

    // Because `counting` puts offset + 1 at each offset, each expected value locates its field.
    // SymbolSet at offset 18 reads 0x1314, TypeFace spans offsets 20 to 35 (21 to 36),
    // CharacterComplement[7] sits at offset 43 and FileName[5] at 49. StrokeWeight is at 50, and
    // Reserved is the last byte at 53.
    const auto c = pclt_record(OneTable("PCLT", counting(54)).fd);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Version, 0x01020304);
    EXPECT_EQ(c->FontNumber, 0x05060708u);
    EXPECT_EQ(c->SymbolSet, 0x1314);
    EXPECT_EQ(c->TypeFace[0], 21);
    EXPECT_EQ(c->TypeFace[15], 36);
    EXPECT_EQ(c->CharacterComplement[7], 44);
    EXPECT_EQ(c->FileName[5], 50);
    EXPECT_EQ(c->StrokeWeight, 51);
    EXPECT_EQ(c->Reserved, 54);

    Bytes hhea;
    // Thirty-six bytes: version, ascender 1900, descender 0xFF80 (-128), line gap, max advance
    // 2500, two side bearings and x max extent. The next line holds caret rise 1, run 0, offset
    // 0xFFFF (-1), four reserved values, metric format and 512 long metrics.
    hhea.u32(0x00010000).u16(1900).u16(0xFF80).u16(67).u16(2500).u16(0xFFF0).u16(5).u16(2400);
    hhea.u16(1).u16(0).u16(0xFFFF).u16(1).u16(2).u16(3).u16(4).u16(0).u16(512);
    const auto hh = hhea_record(OneTable("hhea", hhea).fd);
    ASSERT_TRUE(hh);
    EXPECT_EQ(hh->Ascender, 1900);
    EXPECT_EQ(hh->Descender, -128);
    EXPECT_EQ(hh->advance_Width_Max, 2500);
    EXPECT_EQ(hh->caret_Offset, -1);
    EXPECT_EQ(hh->Reserved, (std::array<std::int16_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(hh->number_Of_HMetrics, 512);
}

TEST(FaceRecord, MaxpIsReadWithinItsRecord) {
    Bytes v1;
    // Version 1.0, 32 bytes: numGlyphs 300, then fourteen 16-bit maxima in table order. maxZones
    // is 2 at offset 14, maxTwilightPoints 8 at offset 16, maxFunctionDefs 10 at offset 20 and
    // maxComponentDepth 15 at offset 30.
    v1.u32(0x00010000).u16(300).u16(40).u16(5).u16(60).u16(7).u16(2).u16(8).u16(9).u16(10).u16(11).u16(12);
    v1.u16(13).u16(14).u16(15);
    const auto m = maxp_record(OneTable("maxp", v1).fd);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, 0x10000);
    EXPECT_EQ(m->numGlyphs, 300);
    EXPECT_EQ(m->maxTwilightPoints, 8);
    EXPECT_EQ(m->maxFunctionDefs, 64);  // 10 asked for, 64 at least
    EXPECT_EQ(m->maxInstructionDefs, 11);
    EXPECT_EQ(m->maxComponentDepth, 15);
    Bytes many = v1;
    // Offset 20 is maxFunctionDefs. 200 is above the floor of 64, so it is kept as stored.
    many.put16(20, 200);
    EXPECT_EQ(maxp_record(OneTable("maxp", many).fd)->maxFunctionDefs, 200);

    // Version 0.5, followed in the file by other bytes: only the version
    // and the glyph count, the function definitions not raised.
    Bytes half;
    half.u32(0x00005000).u16(77);
    Bytes followed = half;
    followed.append(counting(40));
    // Forty bytes of `counting` follow the 6-byte table in the file, but the directory records
    // only 6, so none of them reach the record.
    const auto h = maxp_record(OneTable("maxp", followed, 6).fd);
    ASSERT_TRUE(h);
    EXPECT_EQ(*h, (TT_MaxProfile{.version = 0x5000, .numGlyphs = 77}));

    // A version 1.0 table whose record is short: what lies beyond it is
    // not read.
    const auto shortened = maxp_record(OneTable("maxp", v1, 10).fd);
    ASSERT_TRUE(shortened);
    EXPECT_EQ(shortened->maxContours, 5);
    EXPECT_EQ(shortened->maxCompositePoints, 0);
    EXPECT_EQ(shortened->maxFunctionDefs, 64);

    // A table cut by the end of the file keeps what the file holds.
    Bytes first12;
    // Only 12 bytes exist while the record claims 32. The file ends at 28, so maxCompositePoints
    // (offset 10) is read and maxZones (offset 14) is 0.
    first12.v.assign(v1.v.begin(), v1.v.begin() + 12);
    const auto cut = maxp_record(OneTable("maxp", first12, 32).fd);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->maxCompositePoints, 60);
    EXPECT_EQ(cut->maxZones, 0);

    EXPECT_FALSE(maxp_record(OneTable("maxp", half, 5).fd));            // shorter than 6 bytes
    EXPECT_FALSE(maxp_record(OneTable("maxp", v1, 32, 0x7FFFFFF0).fd));  // offset past the file
    EXPECT_FALSE(maxp_record(OneTable("maxp", v1, 32, 16 + 27).fd));     // 5 bytes left
}

// An item variation store of one axis and one region (peak at 1.0) whose
// items are single byte deltas, and an MVAR table naming them.
Bytes mvar_table(const std::vector<std::pair<const char*, std::int8_t>>& records) {
    // The store header is 12 bytes, so the region list starts at 12. The 10-byte list holds one
    // axis and one region whose start is 0 and whose peak and end are 0x4000 (1.0 in F2Dot14), so
    // the data block starts at 22. That block has one item per record, no word deltas and one
    // region index.
    Bytes store;
    store.u16(1).u32(12).u16(1).u32(22);                // format, region list, one data block
    store.u16(1).u16(1).u16(0).u16(0x4000).u16(0x4000);  // one axis, one region
    store.u16(static_cast<std::uint32_t>(records.size())).u16(0).u16(1).u16(0);
    for (const auto& r : records) store.u8(static_cast<std::uint8_t>(r.second));
    Bytes t;
    // The MVAR header has version 1.0, 8-byte value records, their count, and a store offset left
    // as 0 at byte 10 until the records are written. Record i names item i of the single data
    // block, so its delta is the i-th byte written above.
    t.u16(1).u16(0).u16(0).u16(8).u16(static_cast<std::uint32_t>(records.size())).u16(0);
    for (std::size_t i = 0; i < records.size(); ++i) {
        t.text(records[i].first).u16(0).u16(static_cast<std::uint32_t>(i));
    }
    // The store follows the 12-byte header and the 8-byte records, so six records put it at 60.
    t.put16(10, static_cast<std::uint32_t>(t.size()));
    t.append(store);
    return t;
}

TEST(FaceRecord, VheaTakesTheLastMvarRecordOfEachTag) {
    Bytes vhea;
    // Fields in order: version, ascender 32767, descender 0xFC18 (-1000), line gap 0, max advance
    // 1000, two zero bearings, y max extent 900, caret rise 1, run 0, offset 5. Eight reserved
    // bytes, metric format 0 and 3 long metrics follow.
    vhea.u32(0x00011000).u16(32767).u16(0xFC18).u16(0).u16(1000).zeros(4).u16(900).u16(1).u16(0).u16(5);
    vhea.zeros(8).u16(0).u16(3);
    OneTable t("vhea", vhea);
    // vdsc appears twice, with -3 and then 7, and only 7 is expected to apply. vcrn adds 2 to a
    // caret run of 0, and hasc is a horizontal tag that vhea does not use.
    auto mvar = lettrine::tt::mvar::parse_mvar(
        mvar_table({{"vasc", 1}, {"vdsc", -3}, {"vdsc", 7}, {"vcrn", 2}, {"vcof", -10}, {"hasc", 50}}), 1);
    ASSERT_TRUE(mvar);
    t.fd.mvar = std::move(*mvar);
    const auto unvaried = vhea_record(t.fd);  // no coordinates: every delta 0
    ASSERT_TRUE(unvaried);
    EXPECT_EQ(unvaried->Ascender, 32767);
    // One coordinate at 0x4000, the region's peak, so each delta applies at full weight.
    t.fd.normalized_coords = {0x4000};
    const auto v = vhea_record(t.fd);
    ASSERT_TRUE(v);
    EXPECT_EQ(v->Ascender, -32768);  // 32767 + 1, wrapped to 16 bits
    EXPECT_EQ(v->Descender, -1000 + 7);
    EXPECT_EQ(v->Line_Gap, 0);
    EXPECT_EQ(v->caret_Slope_Rise, 1);
    EXPECT_EQ(v->caret_Slope_Run, 2);
    EXPECT_EQ(v->caret_Offset, 5 - 10);
    EXPECT_EQ(v->xMax_Extent, 900);
    // hhea keeps its file values.
    OneTable h("hhea", vhea);
    h.fd.mvar = t.fd.mvar;
    h.fd.normalized_coords = {0x4000};
    EXPECT_EQ(hhea_record(h.fd)->Ascender, 32767);
}

TEST(FaceRecord, CharmapTags) {
    struct Case {
        std::uint16_t platform, encoding;
        bool bdf_or_pcf;
        const char* tag;  // "" for none
    };
    // Platform 0 gives unic unless the face is BDF or PCF, while (3,1) keeps unic in both cases.
    // Pairs with no listed tag give 0.
    const Case cases[] = {
        {0, 3, false, "unic"}, {0, 3, true, ""},      {0, 99, false, "unic"}, {1, 0, false, "armn"},
        {1, 1, false, ""},     {2, 5, false, "unic"}, {3, 0, false, "symb"},  {3, 1, false, "unic"},
        {3, 1, true, "unic"},  {3, 2, false, "sjis"}, {3, 3, false, "gb  "},  {3, 4, false, "big5"},
        {3, 5, false, "wans"}, {3, 6, false, "joha"}, {3, 7, false, ""},      {3, 9, false, ""},
        {3, 10, false, "unic"}, {3, 11, false, ""},   {7, 0, false, "ADOB"},  {7, 1, false, "ADBE"},
        {7, 2, false, "ADBC"}, {7, 3, false, "lat1"}, {7, 4, false, ""},      {4, 0, false, ""},
    };
    for (const Case& c : cases) {
        const std::string tag(c.tag);
        // An empty tag is expected as 0. Other tags are packed big-endian like the directory tags.
        const std::uint32_t expected =
            tag.empty() ? 0u
                        : std::uint32_t(std::uint8_t(tag[0])) << 24 | std::uint32_t(std::uint8_t(tag[1])) << 16 |
                              std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint8_t(tag[3]);
        EXPECT_EQ(charmap_encoding_tag(c.platform, c.encoding, c.bdf_or_pcf), expected)
            << c.platform << "," << c.encoding << (c.bdf_or_pcf ? " bdf" : "");
    }
}

TEST(FaceRecord, CharmapsInFontOrderWithFormatAndLanguage) {
    // Three subtables in font order: (1,0) format 6 with language 7, (3,7) format 4, and (3,10)
    // format 12 with language 0x409. Each metadata entry pairs the format with the language.
    const Bytes cmap = cm::table({{1, 0, cm::format6(0x41, {1}, 7)},
                                  {3, 7, cm::format4({{0x41, 0x41, 0xFFC0, 0}, {0xFFFF, 0xFFFF, 1, 0}})},
                                  {3, 10, cm::groups(12, {{0x41, 0x41, 1}}, 0x409)}});
    const Bytes file = minimal_face().set("cmap", cmap).build();
    const LT_Face r = record_of(file);
    ASSERT_EQ(r.charmaps.size(), 3u);
    EXPECT_EQ(r.charmaps[0], (LT_CharMapRec{nullptr, encoding_tag("armn"), 1, 0}));
    // Encoding (3,7) has no tag, so the record carries 0.
    EXPECT_EQ(r.charmaps[1], (LT_CharMapRec{nullptr, 0, 3, 7}));
    EXPECT_EQ(r.charmaps[2], (LT_CharMapRec{nullptr, LT_ENCODING_UNICODE, 3, 10}));
    EXPECT_EQ(r.charmap_metadata, (std::vector<LT_CharMapMetadata>{{6, 7}, {4, 0}, {12, 0x409}}));
    EXPECT_EQ(r.charmap, 2);  // the engine's default Unicode choice

    // A selection beyond the list is none.
    auto font = Font::memory_face(file, 0, 0.0f);
    ASSERT_TRUE(font);
    // Three charmaps exist, so index 3 is past the end.
    font->charmap_index = 3;
    EXPECT_EQ(face_to_ffi(Face(std::move(*font)), false, std::nullopt).charmap, -1);
    // An index of 2^31 gives -1 even though it is below the count of 2^32, and so does a negative
    // index.
    EXPECT_EQ(charmap_record_index(std::ptrdiff_t{1} << 31, std::size_t{1} << 32), -1);
    EXPECT_EQ(charmap_record_index(-1, 4), -1);
}

TEST(FaceRecord, BdfCharmapHasNoTagAndNoFormat) {
    // No CHARSET properties: the codes are not Unicode, the charmap is (0,0).
    const std::string bdf = "STARTFONT 2.1\nFONT -Seed-Medium-R-Normal--10-100-75-75-C-60-ISO10646-1\n"
                            "SIZE 10 75 75\nFONTBOUNDINGBOX 6 10 0 -2\nCHARS 1\nSTARTCHAR A\nENCODING 65\n"
                            "BBX 6 2 0 0\nBITMAP\nFC\n84\nENDCHAR\nENDFONT\n";
    const LT_Face r = record_of(bytes_of(bdf));
    ASSERT_EQ(r.charmaps.size(), 1u);
    EXPECT_EQ(r.charmaps[0], (LT_CharMapRec{nullptr, 0, 0, 0}));
    // A non-SFNT charmap records its format as -1.
    EXPECT_EQ(r.charmap_metadata[0].format, -1);
    // Not an SFNT face: the names are the summary's.
    EXPECT_EQ(r.family_name, std::optional<std::string>("-Seed-Medium-R-Normal--10-100-75-75-C-60-ISO10646-1"));
    EXPECT_EQ(r.style_name, std::optional<std::string>("Regular"));
    EXPECT_FALSE(r.head.has_value());
}

// A name table of format 0 with one Windows English record per (id, text).
Bytes name_table(const std::vector<std::pair<std::uint16_t, std::string>>& names) {
    // The string storage starts right after the 6-byte header and the 12-byte records, so two
    // names put it at 30. Each record is Windows, encoding 1, language 0x409, with its length in
    // bytes and its offset into the storage.
    Bytes storage;
    Bytes t;
    t.u16(0).u16(static_cast<std::uint32_t>(names.size())).u16(6 + 12 * static_cast<std::uint32_t>(names.size()));
    for (const auto& [id, text] : names) {
        t.u16(3).u16(1).u16(0x409).u16(id).u16(2 * static_cast<std::uint32_t>(text.size()));
        t.u16(static_cast<std::uint32_t>(storage.size()));
        // Each character becomes one big-endian 16-bit code unit with a zero high byte, so "Fam"
        // takes 6 bytes.
        for (char c : text) storage.u16(static_cast<std::uint8_t>(c));
    }
    return t.append(storage);
}

// An OS/2 table of version 4 whose fsSelection is `selection`.
Bytes os2_table(std::uint32_t selection) {
    Bytes o;
    // OS/2 version 4, 96 bytes: widths, weight, class, 20 bytes of script and strikeout sizes,
    // family class, 10 PANOSE bytes, 16 Unicode range bytes and the vendor tag. The next line
    // holds fsSelection, char range, typo metrics 800, 0xFF38, 90, win metrics 900 and 200, and
    // code pages. The last line holds x height 500, cap height 700, default char 0, break char
    // 0x20 and max context 1.
    o.u16(4).u16(500).u16(400).u16(5).u16(0).zeros(20).u16(0).zeros(10).zeros(16).text("TEST");
    o.u16(selection).u16(0x20).u16(0x7E).u16(800).u16(0xFF38).u16(90).u16(900).u16(200).zeros(8);
    o.u16(500).u16(700).u16(0).u16(0x20).u16(1);
    return o;
}

TEST(FaceRecord, SfntNamesComeFromTheNameRecords) {
    // No name table: the summary still has a family, the record has none.
    const Bytes bare = minimal_face().build();
    const LT_Face none = record_of(bare);
    EXPECT_FALSE(none.family_name);
    EXPECT_FALSE(none.style_name);

    const Bytes named = minimal_face().set("name", name_table({{1, "Fam"}, {2, "Bold"}, {6, "Fam-Bold"}})).build();
    const LT_Face r = record_of(named);
    EXPECT_EQ(r.family_name, std::optional<std::string>("Fam"));
    EXPECT_EQ(r.style_name, std::optional<std::string>("Bold"));
    EXPECT_EQ(r.postscript_name, std::optional<std::string>("Fam-Bold"));

    // Only WWS names (21, 22): found unless the font says its typographic
    // names are already WWS-conformant (fsSelection bit 8).
    auto wws_only = minimal_face().set("name", name_table({{21, "Wws"}, {22, "Wide"}}));
    // 0x40 leaves bit 8 clear, and 0x140 below adds it.
    const Bytes plain_os2 = wws_only.set("OS/2", os2_table(0x40)).build();
    EXPECT_TRUE(record_of(plain_os2).family_name);
    EXPECT_TRUE(record_of(plain_os2).style_name);
    const Bytes wws_os2 = wws_only.set("OS/2", os2_table(0x140)).build();
    EXPECT_FALSE(record_of(wws_os2).family_name);
    EXPECT_FALSE(record_of(wws_os2).style_name);
}

TEST(FaceRecord, SizesAndTheirRegistry) {
    const Bytes file = minimal_face().build();
    std::uint64_t id = 0;
    {
        LT_Face r = record_of(file);
        // A face opened with sizes gets one size record whose nonzero id is also the active size,
        // and that id is registered.
        ASSERT_NE(r.size, 0u);
        id = r.size;
        ASSERT_EQ(r.sizes->records.size(), 1u);
        EXPECT_EQ(r.sizes->records[0].id, id);
        EXPECT_EQ(r.sizes->active, std::optional<std::uint64_t>(id));
        EXPECT_TRUE(size_handle_registered(id));
        // Moving the record keeps the size; only the last holder's drop
        // unregisters it.
        LT_Face moved = std::move(r);
        // `held` shares the size list, so dropping `gone`, the last face record, leaves the id
        // registered. The id leaves the registry only when `held` goes out of scope.
        const std::shared_ptr<SizeList> held = moved.sizes;
        { LT_Face gone = std::move(moved); }
        EXPECT_TRUE(size_handle_registered(id));
    }
    EXPECT_FALSE(size_handle_registered(id));

    // Opened with `no_sizes`, the face has size 0, no records and no active size.
    const LT_Face bare = record_of(file, true);
    EXPECT_EQ(bare.size, 0u);
    EXPECT_TRUE(bare.no_sizes);
    EXPECT_TRUE(bare.sizes->records.empty());
    EXPECT_FALSE(bare.sizes->active);
}

TEST(FaceRecord, SyncCopiesTheActiveSize) {
    const Bytes file = minimal_face(2048).build();
    auto opened = lettrine_test::open_face(file);
    ASSERT_TRUE(opened);
    LT_Face& r = *opened;
    EXPECT_EQ(r.size_metrics.x_ppem, 0);  // opened without a size
    lettrine::font::SizeRequest request;
    // 20 pixels in 26.6 units. The request changes the engine's size, and the face record is
    // refreshed only by the sync below.
    request.width = request.height = 20 * 64;
    ASSERT_EQ(r.face_state->font().request_size(request), lettrine::font::kSizeApplied);
    const std::uint64_t id = r.size;
    sync_active_size_state(r);
    EXPECT_EQ(r.size, id);
    EXPECT_EQ(r.size_metrics.x_ppem, 20);
    // 20 × 64 × 65536 / 2048 = 40960, the 16.16 scale for 2048 units per em at 20 ppem.
    EXPECT_EQ(r.size_metrics.x_scale, 20 * 64 * 65536 / 2048);
    EXPECT_EQ(r.sizes->records[0].state.size_metrics.y_ppem, 20);
    // Without an active record there is nothing to refresh and no size.
    r.sizes->active.reset();
    // With no active record, the sync clears `size` but leaves the last copied metrics in place,
    // as the x_ppem check shows.
    sync_active_size_state(r);
    EXPECT_EQ(r.size, 0u);
    EXPECT_EQ(r.size_metrics.x_ppem, 20);
}

TEST(FaceRecord, RecordOutlivingItsThreadRegistry) {
    const Bytes file = minimal_face().build();
    std::thread t([&] {
        // Constructed before the registry, so destroyed after it: the size
        // list then finds no registry to leave.
        thread_local std::optional<LT_Face> late;
        late.emplace(record_of(file));
        EXPECT_TRUE(size_handle_registered(late->size));
    });
    // Joining waits for the thread to exit, by which point its thread-local objects, including
    // `late`, have been destroyed. The test passes if that teardown runs without failure.
    t.join();
}

TEST(FaceRecord, DejaVuSansSummaryAndStyleMap) {
    const auto bytes = lettrine_test::read_font_file(lettrine_test::kDejaVuSans);
    // The test depends on a system font file and is skipped, not failed, where that path does not
    // exist.
    if (!bytes) GTEST_SKIP() << "DejaVuSans is not installed";
    const auto opened = lettrine_test::open_face(*bytes);
    ASSERT_TRUE(opened);
    const LT_Face& r = *opened;
    const Font& font = r.face_state->font();
    EXPECT_EQ(r.num_faces, 1);
    EXPECT_EQ(r.face_flags, font.face_flags());
    EXPECT_EQ(r.units_per_EM, 2048);
    EXPECT_EQ(r.family_name, std::optional<std::string>("DejaVu Sans"));
    EXPECT_EQ(r.style_name, std::optional<std::string>("Book"));
    EXPECT_EQ(r.postscript_name, std::optional<std::string>("DejaVuSans"));
    ASSERT_TRUE(r.maxp && r.head && r.hhea && r.os2 && r.post);
    EXPECT_EQ(r.maxp->numGlyphs, r.num_glyphs);
    EXPECT_EQ(r.head->Units_Per_EM, 2048);
    EXPECT_FALSE(r.pclt);
    EXPECT_TRUE(r.available_sizes.empty());
    // Derived through the same index mapping the record uses, from the engine's selected charmap
    // and the cmap entry count.
    EXPECT_EQ(r.charmap, charmap_record_index(font.charmap_index, font.data().cmap.entries.size()));
    EXPECT_NE(r.charmap, -1);
    EXPECT_EQ(r.size_metrics, LT_Size_Metrics{});  // size undefined after opening

    // The style map has one entry per glyph.
    ASSERT_EQ(r.glyph_style_map.size(), static_cast<std::size_t>(r.num_glyphs));
    // Read back by the hinter, the map gives the coverage it builds itself.
    const auto& fd = font.autohint_globals->font_data;
    lettrine::autohint::globals::FaceGlobals own(fd, false), mapped(fd, false);
    own.ensure_coverage();
    // `mapped` takes its coverage from the record's style map, while `own` builds it from the font
    // data. The coverage checks that follow compare the two.
    mapped.set_property_state(r.glyph_style_map, 0);
    EXPECT_EQ((**own.coverage).style, (**mapped.coverage).style);
    EXPECT_EQ((**own.coverage).non_base, (**mapped.coverage).non_base);
    EXPECT_EQ((**own.coverage).digit, (**mapped.coverage).digit);
    // Uses glyph 0 if 'A' has no mapping, and checks its map entry against a fixed expected value.
    const auto a = font.data().cmap.char_index('A').value_or(0);
    EXPECT_EQ(r.glyph_style_map[a], 0x2000 | lettrine::autohint::styles::code_for_style(32));
}

}  // namespace
