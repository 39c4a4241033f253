// Opening faces: which table failures end the build and which only leave a
// table out, the format probe, and the face flags and information a face
// reports.
#include "face_fixture.hpp"

#include "lettrine/font/font_face.hpp"
#include "lettrine/font/outline_font_data.hpp"
#include "tests/lettrine/font/truetype_error.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using lettrine::error::FontError;
using lettrine::font::Font;
using Kind = FontError::Kind;
using lettrine_test::Bytes;
using lettrine_test::FaceFixture;
using lettrine_test::minimal_face;

// Opens font files built in memory through Font::memory_face and checks what each open returns: a
// FontError or a Font with its parsed tables, face flags and metrics. The helper passes face index
// 0 and size 12 unless a case gives its own, and a face index of 1u << 16 asks for named instance
// 1. Table-driven tests pair a file builder with the exact error expected, or a damage step with a
// check on the resulting font, so each case starts from a fresh minimal_face. Some tests call the
// kern and SFNT BDF parsers directly instead of opening a face.
lettrine::error::FontResult<Font> open(const Bytes& b, std::uint64_t face = 0, float size = 12) {
    return Font::memory_face(b, face, size);
}

using lettrine_test::truetype;

// A CFF table whose header points past its end.
Bytes broken_cff() { return Bytes().u8(1).u8(0).u8(40).u8(4); }

// One input that must fail to open; `name` only labels the assertion messages.
struct FatalCase {
    const char* name;
    std::function<Bytes()> file;
    FontError error;
};

// Each case removes or breaks one required table of an otherwise valid face, and the error must
// match in both kind and message.
TEST(FaceBuild, FatalTableFailuresEndTheBuild) {
    const FatalCase cases[] = {
        {"no head", [] { return minimal_face().drop("head").build(); }, truetype("missing 'head' table")},
        {"first head past the end",
         [] {
             // A second head record is put first with a recorded length of 0xFFFF, running past
             // the file's end; the open reports head as missing even though the valid head record
             // follows it, so only the first record with a tag counts.
             FaceFixture f = minimal_face();
             f.tables.insert(f.tables.begin(), {"head", lettrine_test::head_table(), 0xFFFF});
             return f.build();
         },
         truetype("missing 'head' table")},
        {"upem 15", [] { return minimal_face(15).build(); },
         FontError(Kind::InvalidFontTable, "head: units_per_em 15 is outside 16..=16384")},
        {"upem 16385", [] { return minimal_face(16385).build(); },
         FontError(Kind::InvalidFontTable, "head: units_per_em 16385 is outside 16..=16384")},
        {"no maxp", [] { return minimal_face().drop("maxp").build(); }, truetype("missing 'maxp' table")},
        {"no cmap", [] { return minimal_face().drop("cmap").build(); }, truetype("missing 'cmap' table")},
        {"no hhea", [] { return minimal_face().drop("hhea").build(); }, truetype("missing 'hhea' table")},
        {"short hhea", [] { return minimal_face().set("hhea", Bytes().zeros(35)).build(); },
         truetype("hhea table too short (need 36 bytes)")},
        {"no hmtx", [] { return minimal_face().drop("hmtx").build(); }, truetype("missing 'hmtx' table")},
        {"short vhea", [] { return minimal_face().set("vhea", Bytes().zeros(20)).build(); },
         truetype("vhea table too short (need 36 bytes)")},
        {"no loca", [] { return minimal_face().drop("loca").build(); }, FontError(Kind::LocationsTableMissing)},
        {"no loca, no glyf", [] { return minimal_face().drop("loca").drop("glyf").build(); },
         FontError(Kind::LocationsTableMissing)},
        {"no glyf", [] { return minimal_face().drop("glyf").build(); }, truetype("missing 'glyf' table")},
        {"broken CFF", [] { return minimal_face().set("CFF ", broken_cff()).build(0x4F54544F); },
         lettrine::tt::cff::parse_cff(broken_cff()).error()},
    };
    // ASSERT stops at the first case that opens, since calling error() on a success would be
    // wrong; the case name is streamed so the failing entry can be identified.
    for (const auto& c : cases) {
        auto font = open(c.file());
        ASSERT_FALSE(font) << c.name;
        EXPECT_EQ(font.error(), c.error) << c.name << ": " << font.error().display();
    }
}

TEST(FaceBuild, HeadOf53BytesAndUpemLimits) {
    FaceFixture f = minimal_face();
    // The built head is 54 bytes, so cutting it to 53 is the smallest short read; 16 and 16384 are
    // the inclusive ends of the units-per-em range checked in the fatal cases.
    f.find("head")->body.v.resize(53);
    EXPECT_EQ(open(f.build()).error(), truetype("head table too short (need 54 bytes)"));
    EXPECT_TRUE(open(minimal_face(16).build()));
    EXPECT_TRUE(open(minimal_face(16384).build()));
}

TEST(FaceBuild, MaxpIsReadToTheEndOfTheFile) {
    // A maxp record running past the end still parses; an offset one past
    // the end does not.
    FaceFixture f = minimal_face();
    f.drop("maxp");
    // The recorded length of 400 runs far past the 6-byte body, and maxp is pushed last so its
    // body ends the file.
    f.tables.push_back({"maxp", Bytes().u32(0x00005000).u16(2), 400});
    auto font = open(f.build());
    ASSERT_TRUE(font) << font.error().display();
    EXPECT_EQ(font->data().maxp.num_glyphs, 2);
    Bytes file = f.build();
    // maxp's record is the last directory entry, 12 header bytes plus 16 per earlier record; +8
    // skips the tag and checksum to reach the offset field.
    const std::size_t record = 12 + 16 * (f.tables.size() - 1);
    file.put32(record + 8, static_cast<std::uint32_t>(file.size() + 1));
    EXPECT_EQ(open(file).error(), truetype("invalid 'maxp' table offset"));
}

// A damage step applied to a fresh minimal face, and checks on the font that must still open.
struct ToleratedCase {
    const char* name;
    std::function<void(FaceFixture&)> damage;
    std::function<void(const Font&)> check;
};

// Each damaged table here is dropped or left empty while the face still opens; the checks show
// which field records the loss.
TEST(FaceBuild, DamagedOptionalTablesAreLeftOut) {
    const ToleratedCase cases[] = {
        {"maxp version 1 too short", [](FaceFixture& f) { f.set("maxp", Bytes().u32(0x00010000).u16(2).zeros(10)); },
         [](const Font& font) { EXPECT_EQ(font.data().maxp.num_glyphs, 0); }},
        {"damaged cmap", [](FaceFixture& f) { f.set("cmap", Bytes().u16(0).u16(9)); },
         [](const Font& font) {
             // Losing the only cmap also leaves no selected charmap, shown by -1.
             EXPECT_TRUE(font.data().cmap.entries.empty());
             EXPECT_EQ(font.charmap_index, -1);
         }},
        {"hmtx too short", [](FaceFixture& f) { f.set("hmtx", Bytes().u16(600)); },
         [](const Font& font) { EXPECT_TRUE(font.data().hmtx.metrics.empty()); }},
        {"no name", [](FaceFixture& f) { f.drop("name"); },
         [](const Font& font) {
             EXPECT_EQ(font.family_name, "Unknown");
             EXPECT_EQ(font.style_name, "Regular");
         }},
        {"vhea without vmtx", [](FaceFixture& f) { f.set("vhea", Bytes().zeros(34).u16(1)); },
         [](const Font& font) {
             // has_vertical comes from vhea alone, but with no vmtx the face does not report the
             // flag 0x20.
             EXPECT_TRUE(font.data().has_vertical);
             EXPECT_FALSE(font.data().vmtx);
             EXPECT_EQ(font.face_flags() & 0x20, 0u);
         }},
        {"hinting tables", [](FaceFixture& f) { f.set("cvt ", Bytes().u16(0xFFFE).u16(3)); f.set("prep", Bytes().u8(0xB0)); },
         [](const Font& font) {
             // The cvt words 0xFFFE and 3 are read as signed 16-bit values, -2 and 3, and each is
             // stored multiplied by 64: -128 and 192.
             EXPECT_EQ(font.data().cvt, (std::vector<std::int32_t>{-128, 192}));
             EXPECT_EQ(font.data().prep, std::vector<std::uint8_t>{0xB0});
         }},
        {"odd-length cvt", [](FaceFixture& f) { f.set("cvt ", Bytes().u16(1).u8(0)); },
         [](const Font& font) { EXPECT_FALSE(font.data().cvt); }},
        {"gasp version 2", [](FaceFixture& f) { f.set("gasp", Bytes().u16(2).u16(0)); },
         [](const Font& font) { EXPECT_FALSE(font.data().gasp); }},
        {"gzip SVG document",
         [](FaceFixture& f) {
             // One SVG document for glyph 1 whose three bytes start with the gzip magic 1F 8B; the
             // face keeps no svg table and clears flag 0x10000.
             f.set("SVG ", Bytes().u16(0).u32(10).u32(0).u16(1).u16(1).u16(1).u32(14).u32(3).u8(0x1F).u8(0x8B).u8(8));
         },
         [](const Font& font) {
             EXPECT_FALSE(font.data().svg);
             EXPECT_EQ(font.face_flags() & 0x10000, 0u);
         }},
        {"gvar without fvar is kept",
         [](FaceFixture& f) { f.set("gvar", Bytes().u32(0x00010000).u16(1).u16(0).u32(0).u16(2).u16(0).u32(26).zeros(6)); },
         [](const Font& font) {
             // Without fvar, the gvar table still parses and is kept, and nothing is deferred.
             EXPECT_TRUE(font.data().gvar);
             EXPECT_FALSE(font.data().deferred_error);
         }},
        {"damaged gvar becomes the deferred error", [](FaceFixture& f) { f.set("gvar", Bytes().u32(0x00010000)); },
         [](const Font& font) {
             // A 4-byte gvar does not parse; the open still succeeds, and the failure is stored to
             // be reported later.
             EXPECT_FALSE(font.data().gvar);
             EXPECT_TRUE(font.data().deferred_error);
         }},
    };
    for (const auto& c : cases) {
        FaceFixture f = minimal_face();
        c.damage(f);
        auto font = open(f.build());
        ASSERT_TRUE(font) << c.name << ": " << font.error().display();
        // SCOPED_TRACE tags every failure inside check with the case name.
        SCOPED_TRACE(c.name);
        c.check(*font);
    }
}

TEST(FaceBuild, NamedInstanceAndFaceIndexComeFirst) {
    // The instance check runs before head: a face without head and fvar
    // asked for instance 1 reports the instance.
    EXPECT_EQ(open(minimal_face().drop("head").build(), 1u << 16).error(), truetype("named instance 1 is unavailable"));
    // A plain face index of 1 is checked against the single face the file holds.
    EXPECT_EQ(open(minimal_face().build(), 1).error(), truetype("face index 1 out of range for 1 face(s)"));
}

TEST(FaceBuild, SmallOptionalTables) {
    FaceFixture f = minimal_face();
    // kern: a duplicate pair keeps its first value; pairs in any order sort.
    Bytes kern;
    // Version 0, one subtable of 14 header bytes plus three 6-byte pairs, coverage 1, three pairs
    // and six zero bytes for the search fields.
    kern.u16(0).u16(1).u16(0).u16(14 + 6 * 3).u16(0x0001).u16(3).zeros(6);
    // Pairs (2,1,-10), (1,2,5) and (2,1,7): after sorting by glyph pair the parser keeps -10 for
    // (2,1), the first value seen, and drops 7.
    kern.u16(2).u16(1).u16(0xFFF6).u16(1).u16(2).u16(5).u16(2).u16(1).u16(7);
    f.set("kern", kern);
    // hdmx: records stored with descending sizes; size field with the high half set.
    Bytes hdmx;
    // Two records; only the low half of the size field, 4, fits a record of pixel size, maximum
    // width and one width for each of the two glyphs.
    hdmx.u16(0).u16(2).u32(0xFFFF0000u | 4);
    hdmx.u8(20).u8(9).u8(11).u8(12);
    hdmx.u8(10).u8(5).u8(6).u8(7);
    f.set("hdmx", hdmx);
    // Version 1 with two ranges: up to ppem 8 with behavior 2, then up to 0xFFFF with behavior 15.
    f.set("gasp", Bytes().u16(1).u16(2).u16(8).u16(2).u16(0xFFFF).u16(15));
    auto font = open(f.build());
    ASSERT_TRUE(font) << font.error().display();
    const auto& d = font->data();
    ASSERT_TRUE(d.kern_pairs);
    ASSERT_EQ(d.kern_pairs->size(), 2u);
    // The result is sorted ascending by the (left, right) glyph pair.
    EXPECT_EQ((*d.kern_pairs)[0], (lettrine::tt::kern::KernPair{1, 2, 5}));
    EXPECT_EQ((*d.kern_pairs)[1], (lettrine::tt::kern::KernPair{2, 1, -10}));
    EXPECT_NE(font->face_flags() & 0x40, 0u);
    EXPECT_EQ(lettrine::tt::kern::kern_value(*d.kern_pairs, 2, 1), -10);
    EXPECT_EQ(lettrine::tt::kern::kern_value(*d.kern_pairs, 2, 2), 0);
    ASSERT_TRUE(d.hdmx);
    ASSERT_EQ(d.hdmx->records.size(), 2u);
    // The records are stored with size 20 first, but the first record read back has size 10, so
    // the parser orders them by ascending pixel size.
    EXPECT_EQ(d.hdmx->records[0].pixel_size, 10);
    EXPECT_EQ(d.hdmx->records[0].widths, (std::vector<std::uint8_t>{6, 7}));
    ASSERT_TRUE(d.gasp);
    EXPECT_EQ(d.gasp->ranges[1].range_gasp_behavior, 15);
}

TEST(FaceBuild, KernReadsTheFirst32SubtablesAndStopsAtAShortOne) {
    // Builds `subtables` subtables of one pair each, giving the one at `short_at` a length of 14,
    // too short for its pair, and counts the pairs parsed.
    auto pairs_of = [](std::uint32_t subtables, std::uint32_t short_at) {
        Bytes kern;
        kern.u16(0).u16(subtables);
        for (std::uint32_t i = 0; i < subtables; ++i) {
            kern.u16(0).u16(i == short_at ? 14 : 20).u16(0x0001).u16(1).zeros(6);
            kern.u16(i).u16(i + 1).u16(1);
        }
        auto pairs = lettrine::tt::kern::parse_kern(kern);
        return pairs ? pairs->size() : 0;
    };
    // 40 whole subtables give 32 pairs, so reading stops after 32; with the short one at index 4,
    // only subtables 0 to 3 add their pairs.
    EXPECT_EQ(pairs_of(40, 99), 32u);
    EXPECT_EQ(pairs_of(10, 4), 4u);
}

TEST(FaceBuild, SvgDocumentsViewOneCopyOfTheTable) {
    // 20,000 records all naming one 64 KiB document: no document is copied.
    constexpr std::uint32_t records = 20000;
    Bytes svg;
    svg.u16(0).u32(10).u32(0).u16(records);
    // Document offsets are relative to the document list: 2 bytes of entry count plus 12 bytes for
    // each record.
    const std::uint32_t doc_at = 2 + 12 * records;
    for (std::uint32_t i = 0; i < records; ++i) svg.u16(i).u16(i).u32(doc_at).u32(65536);
    svg.text("<svg").zeros(65532);
    FaceFixture f = minimal_face();
    f.set("SVG ", svg);
    auto font = open(f.build());
    ASSERT_TRUE(font) << font.error().display();
    const auto& docs = font->data().svg->documents;
    ASSERT_EQ(docs.size(), records);
    // Every record names the same bytes, so the first and last documents sharing one data pointer
    // shows that no per-record copy is made.
    EXPECT_EQ(docs.front().bytes.data(), docs.back().bytes.data());
    // Document bytes lie at or after the start of the font's own data buffer, which points to
    // views into the loaded table.
    EXPECT_GE(docs.front().bytes.data(), font->data().data.data());
    EXPECT_EQ(font->data().svg->find(19999), &docs.back());
    EXPECT_NE(font->face_flags() & 0x10000, 0u);
}

TEST(FaceBuild, SfntBdfProperties) {
    Bytes bdf;
    // Version 1, one strike, strings at 8 header bytes plus 4 strike bytes plus three 10-byte
    // properties, 42.
    bdf.u16(1).u16(1).u32(8 + 4 + 30);
    // Strike with ppem 12 and three properties, each a name offset, a type word and a value.
    bdf.u16(12).u16(3);
    bdf.u32(0).u16(0x11).u32(8);            // FOUNDRY "Test" (a text)
    bdf.u32(13).u16(0x12).u32(0xFFFFFFFE);  // X_HEIGHT -2 (an integer)
    bdf.u32(22).u16(0x03).u32(7);           // no value bit: skipped
    bdf.text("FOUNDRY").u8(0).text("Test").u8(0).text("X_HEIGHT").u8(0).text("SKIP").u8(0);
    auto t = lettrine::font::parse_sfnt_bdf_table(bdf);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->strikes.size(), 1u);
    EXPECT_EQ(t->strikes[0].ppem, 12);
    ASSERT_EQ(t->strikes[0].properties.size(), 2u);
    EXPECT_EQ(t->strikes[0].properties[0].name, "FOUNDRY");
    EXPECT_EQ(std::get<std::string>(t->strikes[0].properties[0].value), "Test");
    EXPECT_EQ(std::get<std::int32_t>(t->strikes[0].properties[1].value), -2);
    Bytes bad = bdf;
    // Byte 12 is the first property's name offset, right after the 8-byte header and the 4-byte
    // strike.
    bad.put32(12, 999);  // a name outside the strings
    EXPECT_FALSE(lettrine::font::parse_sfnt_bdf_table(bad));
}

// A file and face index that must fail, with the error from the probe that first claims the file.
struct ProbeCase {
    const char* name;
    Bytes file;
    std::uint64_t face;
    FontError error;
};

TEST(FormatProbe, FirstMatchingProbeDecides) {
    Bytes pfb_bad = Bytes().u8(0x80).u8(1).u32(0xFFFFFF00).text("%!PS").zeros(20);
    Bytes mz = Bytes().text("MZ").zeros(116);
    Bytes mz_short = Bytes().text("MZ").zeros(115);
    // The cases show probe order: a near-miss of one format either ends in that format's error or
    // falls through to the SFNT header check, whose error then names the first four bytes.
    const ProbeCase cases[] = {
        {"empty", Bytes(), 0, truetype("data too short for SFNT header")},
        {"one byte", Bytes().u8(0), 0, truetype("data too short for SFNT header")},
        {"17 newlines", Bytes().text(std::string(17, '\n')), 0,
         FontError(Kind::InvalidFileFormat, "BDF stream ended before a complete line")},
        {"16 newlines", Bytes().text(std::string(16, '\n')), 0, truetype("unknown sfVersion: 0x0A0A0A0A")},
        {"FNT version word", Bytes().u8(0).u8(3).zeros(200), 0,
         FontError(Kind::UnknownFileFormat, "invalid Windows FNT file size")},
        {"broken PCF", Bytes().u8(1).u8(0x66).u8(0x63).u8(0x70).zeros(40), 0, FontError(Kind::PcfNoTableRecords)},
        {"short PFR", Bytes().text("PFR0").zeros(40), 0, truetype("PFR stream operation: invalid PFR header")},
        {"BDF other keyword first", Bytes().text("COMMENT x\nSTARTFONT 2.1\n"), 0, FontError(Kind::BdfMissingStartfont)},
        {"CID with face 1", Bytes().text("%!PS-Adobe-3.0 Resource-CIDFont\n"), 1,
         truetype("face index 1 out of range for 1 face(s)")},
        {"Type 1 with face 1: refused before parsing", Bytes().text("%!PS-AdobeFont-1.0 broken"), 1,
         truetype("face index 1 out of range for 1 face(s)")},
        {"BDF with face 1: parsed first", Bytes().text("STARTFONT 2.1\nCHARS 0\n"), 1,
         FontError(Kind::BdfHeaderMissingFont)},
        {"CID", Bytes().text("%!PS-Adobe-3.0 Resource-CIDFont\n"), 0, truetype("CID Type 1 StartData is missing")},
        {"Type 42 before Type 1",
         Bytes().text("%!PS-TrueTypeFont\n/FontName /X def /FontBBox [0 0 1 1] def\n/FontType 42 def\n/sfnts [<00>] def\n"),
         0, FontError(Kind::InvalidFileFormat, "invalid Type42 embedded sfnt")},
        {"Type 1", Bytes().text("%!PS-AdobeFont-1.0\n/FontType 1 def\n"), 0, truetype("Type 1 missing FontName")},
        {"PFB with a bad length", pfb_bad, 0, truetype("unknown sfVersion: 0x8001FFFF")},
        {"118-byte executable", mz, 0, truetype("unknown sfVersion: 0x4D5A0000")},
        {"117-byte executable", mz_short, 0, truetype("unknown sfVersion: 0x4D5A0000")},
    };
    // ASSERT stops at the first case that opens, since calling error() on a success would be
    // wrong.
    for (const auto& c : cases) {
        auto font = open(c.file, c.face);
        ASSERT_FALSE(font) << c.name;
        EXPECT_EQ(font.error(), c.error) << c.name << ": " << font.error().display();
    }
}

TEST(FaceInfo, FlagsFormatAndMetrics) {
    FaceFixture f = minimal_face();
    // OS/2 with fsSelection 0x80: the typo metrics win over hhea's.
    Bytes os2;
    // Version 4 OS/2 where, after fsSelection 0x80, the typo ascender is 700, the descender 0xFF06
    // (-250) and the line gap 100; win ascent and descent follow.
    os2.u16(4).zeros(60).u16(0x80).u16(0).u16(0).u16(700).u16(0xFF06).u16(100).u16(900).u16(300).zeros(18);
    f.set("OS/2", os2);
    // post 3.0 with underline position 0xFF9C (-100), thickness 51 and isFixedPitch 1.
    f.set("post", Bytes().u32(0x00030000).u32(0).u16(0xFF9C).u16(51).u32(1).zeros(16));
    auto font = open(f.build());
    ASSERT_TRUE(font) << font.error().display();
    const auto info = font->face_info();
    EXPECT_EQ(std::string(font->font_format()), "TrueType");
    EXPECT_EQ(info.ascender, 700);
    EXPECT_EQ(info.descender, -250);
    // The typo values give the height: 700 + 250 + 100 = 1050.
    EXPECT_EQ(info.height, 1050);
    // post's -100 less half the thickness, 51 / 2 = 25 in integer arithmetic, gives -125.
    EXPECT_EQ(info.underline_position, -125);
    EXPECT_EQ(info.underline_thickness, 51);
    // With no vertical metrics, the maximum advance height falls back to the line height.
    EXPECT_EQ(info.max_advance_height, info.height);
    // SCALABLE | FIXED_WIDTH | SFNT | HORIZONTAL | HINTER; post 3.0 has no names.
    EXPECT_EQ(info.face_flags, 0x81Du);
    EXPECT_EQ(info.x_min, -50);
    EXPECT_EQ(info.y_max, 800);

    // An 'OTTO' directory reports "CFF" whatever its outlines.
    FaceFixture cff = minimal_face();
    auto otto = open(cff.build(0x4F54544F));
    ASSERT_TRUE(otto) << otto.error().display();
    EXPECT_EQ(std::string(otto->font_format()), "CFF");
    // Not a TrueType file and no 'glyf' record: no HINTER.
    cff.drop("glyf").drop("loca");
    // An sbix with one strike offset replaces the removed glyf and loca, so the face still has
    // glyph data.
    cff.set("sbix", Bytes().u16(1).u16(1).u32(0));
    auto no_hinter = open(cff.build(0x4F54544F));
    ASSERT_TRUE(no_hinter) << no_hinter.error().display();
    EXPECT_EQ(no_hinter->face_flags(), 0x4018u);
}

TEST(FaceInfo, SbixWithOutlinesIsNotScalable) {
    FaceFixture f = minimal_face();
    // sbix version 1, flags 3 and one strike at offset 12 with ppem 20 and 72 ppi.
    f.set("sbix", Bytes().u16(1).u16(3).u32(1).u32(12).u16(20).u16(72).zeros(12));
    auto font = open(f.build());
    ASSERT_TRUE(font) << font.error().display();
    // FIXED_SIZES | SFNT | HORIZONTAL | HINTER | COLOR | SBIX_AND_OUTLINES | SBIX_DRAW_OUTLINES
    EXPECT_EQ(font->face_flags(), 0x2u | 0x8 | 0x10 | 0x800 | 0x4000 | 0x20000 | 0x40000);
}

}  // namespace

namespace {

TEST(FaceInfo, LoadSfntTableCopiesTheFirstRecord) {
    auto font = open(minimal_face().build());
    ASSERT_TRUE(font);
    // The result holds the first head record's 54 bytes; a tag with no record yields an error that
    // gives the tag in hex.
    auto head = font->load_sfnt_table(lettrine::tt::make_tag("head"));
    ASSERT_TRUE(head);
    EXPECT_EQ(head->size(), 54u);
    EXPECT_EQ(font->load_sfnt_table(lettrine::tt::make_tag("PCLT")).error(),
              truetype("SFNT table 0x50434C54 not found"));
}

TEST(OutlineFontData, MadeUpTablesFromTheDictionary) {
    lettrine::font::Type1Metadata meta;
    meta.font_name = "Test-Bold";
    meta.family_name = "Test";
    meta.weight = "Bold";
    meta.bbox_x_min = -10;
    meta.bbox_y_min = -250;
    meta.bbox_x_max = 900;
    meta.bbox_y_max = 750;
    meta.italic_angle = -12;
    const Bytes bytes = Bytes().text("%!FontType1");
    // Builds outline font data for a non-SFNT font from the file bytes and dictionary metadata,
    // with its tables made up instead of read.
    auto fd = lettrine::font::non_sfnt_outline_font_data(bytes, meta, 42, 1000, 70000, -5, 11);
    EXPECT_EQ(fd->handle().get(), fd.get());
    EXPECT_EQ(fd->data.size(), bytes.size());
    // Equal size but a different pointer shows that the font data holds its own copy of the bytes.
    EXPECT_NE(fd->data.data(), bytes.v.data());
    ASSERT_EQ(fd->hmtx.metrics.size(), 1u);
    // The 70000 passed to the call does not fit 16 bits; the stored advance is 65535, the largest
    // 16-bit value.
    EXPECT_EQ(fd->hmtx.metrics[0].advance_width, 65535);
    EXPECT_EQ(fd->hhea.advance_width_max, 0);
    // macStyle 3 sets both the bold and italic bits, matching the Bold weight and the nonzero
    // italic angle.
    EXPECT_EQ(fd->head.mac_style, 3);
    EXPECT_EQ(fd->hhea.line_gap, 1200 - 1000);
    EXPECT_EQ(fd->hhea.ascender, 750);
    EXPECT_EQ(fd->maxp.num_glyphs, 42);
    EXPECT_EQ(fd->name->postscript_name, "Test-Bold");
    EXPECT_EQ(fd->name->subfamily_name, "Bold");
    // The made-up tables come from no SFNT file, so the table directory stays empty.
    EXPECT_TRUE(fd->table_directory.empty());
}

}  // namespace
