// Embedded bitmap strikes: choosing the table pair, locating a glyph's
// image through the index subtables, decoding the uncompressed formats,
// compound images and their bounds, strike line metrics, and sbix's reasons.
#include "../font_bytes.hpp"

#include "lettrine/tt/sbit.hpp"
#include "lettrine/tt/sbix.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine::tt::sbit::SbitStrike;
using lettrine::tt::sbit::SbitTable;
using lettrine_test::Bytes;

// One glyph of a test strike: its own index subtable (format 1, or 2 with
// big metrics), its image format and image bytes.
struct Image {
    // The glyph ID is used as both the first and the last glyph of its own index subtable range.
    std::uint16_t glyph;
    std::uint16_t image_format;
    Bytes bytes;
    std::uint16_t index_format = 1;
    // Written only for index format 2, after the image size.
    Bytes big_metrics = {};  // index format 2
};

// Holds the location table bytes and the data table bytes of one strike apart, so table_of can
// place them as separate tables.
struct Strike {
    Bytes location;
    Bytes data;
};

// Small metrics: height, width, bearing X 0, bearing Y equal to the height, and advance width + 1.
// glyph_a's advance is therefore 6.
Bytes small_metrics(std::uint32_t h, std::uint32_t w) { return Bytes().u8(h).u8(w).u8(0).u8(h).u8(w + 1); }
// Big metrics: the same horizontal values, followed by three zero bytes of vertical metrics.
Bytes big_metrics(std::uint32_t h, std::uint32_t w) { return Bytes().u8(h).u8(w).u8(0).u8(h).u8(w + 1).zeros(3); }

Strike make_strike(const std::vector<Image>& images, std::uint8_t bit_depth = 1, std::uint32_t version = 0x00020000) {
    Strike s;
    // The data table header is 4 bytes, so the first image sits at offset 4.
    s.data.u32(0x00020000);
    // The subtable array follows the 8-byte location header and one 48-byte size record.
    const std::uint32_t array_at = 8 + 48;
    const auto n = static_cast<std::uint32_t>(images.size());
    Bytes array, subtables;
    for (const Image& im : images) {
        // Subtable offsets are relative to the array. Each one lies past the n 8-byte array
        // entries and the subtables written so far.
        const std::uint32_t offset = 8 * n + static_cast<std::uint32_t>(subtables.size());
        // Each image gets a one-glyph range, with first glyph equal to last glyph.
        array.u16(im.glyph).u16(im.glyph).u32(offset);
        const auto data_at = static_cast<std::uint32_t>(s.data.size());
        // The image data offset is the data table's size before this image is appended, so the
        // images sit back to back.
        subtables.u16(im.index_format).u16(im.image_format).u32(data_at);
        // Format 1 holds two offsets relative to that image offset, 0 and the image size, which
        // bound the single glyph. Format 2 holds a fixed image size followed by big metrics.
        if (im.index_format == 1) subtables.u32(0).u32(static_cast<std::uint32_t>(im.bytes.size()));
        else subtables.u32(static_cast<std::uint32_t>(im.bytes.size())).append(im.big_metrics);
        s.data.append(im.bytes);
    }
    s.location.u32(version).u32(1);
    // Writes the array offset, an index tables size of 0, n subtables and a colour reference of 0.
    s.location.u32(array_at).u32(0).u32(n).u32(0);
    // Horizontal line metrics: ascender 10, descender -2 (0xFE), width max 12, and the rest 0.
    s.location.u8(10).u8(0xFE).u8(12).zeros(3).u8(0).u8(0).u8(0).u8(0).zeros(2);  // hori
    s.location.zeros(12);                                                          // vert
    // Writes the glyph range 0..0xFFFF, ppem 12 x 12, the given bit depth and flag 1 (horizontal
    // metrics).
    s.location.u16(0).u16(0xFFFF).u8(12).u8(12).u8(bit_depth).u8(1);
    s.location.append(array).append(subtables);
    return s;
}

SbitTable table_of(const Strike& s) {
    Bytes file;
    // SFNT header for two tables. 12 + 2 * 16 = 44 bytes, which is where the location table
    // starts.
    file.u32(0x00010000).u16(2).zeros(6);
    const auto loc_at = 12 + 32;
    const auto data_at = static_cast<std::uint32_t>(loc_at + s.location.size());
    // Checksums are written as 0.
    file.text("EBDT").u32(0).u32(data_at).u32(static_cast<std::uint32_t>(s.data.size()));
    file.text("EBLC").u32(0).u32(loc_at).u32(static_cast<std::uint32_t>(s.location.size()));
    file.append(s.location).append(s.data);
    // Each built file is appended to a function-static list, so it is not destroyed when table_of
    // returns.
    static std::vector<Bytes> keep;  // the table views the file
    keep.push_back(file);
    auto dir = lettrine::tt::parse_table_directory_at(keep.back(), 0);
    auto t = lettrine::tt::sbit::parse_sbit(*dir, keep.back());
    EXPECT_TRUE(t);
    return *t;
}

lettrine::error::FontResult<lettrine::tt::sbit::SbitGlyph> image(const SbitTable& t, std::uint16_t glyph) {
    // Looks the glyph up in the first strike only.
    return t.strikes.at(0).find_image(t.location, t.data, glyph, 0);
}

// 5 x 3, rows 11100 10101 11111.
Bytes glyph_a() { return Bytes().append(small_metrics(3, 5)).u8(0xE0).u8(0xA8).u8(0xF8); }

// Format 8 compound body: small metrics, a pad byte and the component count. Then each component
// has a glyph ID and x and y offsets, with each offset stored as one byte.
Bytes compound(std::uint32_t h, std::uint32_t w, const std::vector<std::array<int, 3>>& parts) {
    Bytes b = small_metrics(h, w).u8(0).u16(static_cast<std::uint32_t>(parts.size()));
    for (const auto& p : parts) b.u16(static_cast<std::uint32_t>(p[0])).u8(p[1] & 0xFF).u8(p[2] & 0xFF);
    return b;
}

TEST(SbitImage, BitAlignedRowsAreRepacked) {
    // 10 x 3 at one bit: 30 bits in 4 bytes become 3 rows of pitch 2.
    // Rows 1000000001, 0100000010, 0011111100 as one stream.
    const Bytes bits = Bytes().u8(0b10000000).u8(0b01010000).u8(0b00100011).u8(0b11110000);
    // Image format 5 takes its metrics from the index format 2 subtable.
    const auto t = table_of(make_strike({{2, 5, bits, 2, big_metrics(3, 10)}}));
    auto g = image(t, 2);
    ASSERT_TRUE(g) << g.error().display();
    // The pitch is ceil(10 / 8) = 2 bytes per row.
    EXPECT_EQ(g->pitch, 2u);
    // Row 0 is bits 0..9, 1000000001, giving 0x80 0x40. Row 1 is bits 10..19, 0100000010, giving
    // 0x40 0x80. Row 2 is bits 20..29, 0011111100, giving 0x3F 0x00.
    EXPECT_EQ(g->bitmap, (std::vector<std::uint8_t>{0x80, 0x40, 0x40, 0x80, 0x3F, 0x00}));
    // The advance is width + 1 = 11 pixels, in 64ths.
    EXPECT_EQ(g->metrics.hori_advance, 11 * 64);
    // One byte short of 30 bits.
    const auto cut = table_of(make_strike({{2, 5, Bytes().u8(0).u8(0).u8(0), 2, big_metrics(3, 10)}}));
    EXPECT_EQ(image(cut, 2).error(),
              FontError(Kind::InvalidTrueTypeFont, "embedded bitmap bit-aligned image data truncated"));
}

TEST(SbitImage, CompoundComponentsAreOredInPlace) {
    // Glyph 1 is the 5 x 3 image. Glyphs 3, 4, 5 and 7 are compounds with a 12 x 4 target. Glyph 6
    // has an empty image, glyph 9 uses format 3, and glyph 8 has no index entry.
    const auto t = table_of(make_strike({
        {1, 1, glyph_a()},
        {3, 8, compound(4, 12, {{1, 3, 0}, {1, 0, 1}})},
        {4, 8, compound(4, 12, {{1, 8, 0}})},  // 8 + 5 > 12
        {5, 8, compound(4, 12, {{6, 0, 0}})},  // glyph 6 is missing
        {6, 1, Bytes()},
        {7, 8, compound(4, 12, {{7, 0, 0}})},  // refers to itself
        {9, 3, Bytes().zeros(4)},
    }));
    auto g = image(t, 3);
    ASSERT_TRUE(g) << g.error().display();
    // Row 0: A's first row at bit 3 (00011100), row 1 A's first row at bit 0
    // ORed with A's second row at bit 3.
    EXPECT_EQ(g->bitmap, (std::vector<std::uint8_t>{0x1C, 0x00, 0xF5, 0x00, 0xBF, 0x00, 0xF8, 0x00}));
    const FontError outside(Kind::InvalidTrueTypeFont, "embedded bitmap compound component outside target");
    const struct {
        std::uint16_t glyph;
        FontError error;
    } failures[] = {
        {4, outside},
        {6, FontError(Kind::MissingEmbeddedBitmap)},
        {5, FontError(Kind::InvalidGlyphComposite)},
        {7, FontError(Kind::InvalidGlyphComposite)},
        {9, FontError(Kind::InvalidTrueTypeFont, "unsupported embedded bitmap image format 3")},
        {8, FontError(Kind::MissingEmbeddedBitmap)},
    };
    // Glyph 6's zero-length image counts as missing. Used as a component of glyph 5, the same
    // glyph makes the composite invalid instead.
    for (const auto& f : failures) EXPECT_EQ(image(t, f.glyph).error(), f.error) << f.glyph;
}

TEST(SbitImage, CompoundWorkIsBounded) {
    // Two levels of 255 components each would place 65,025 images.
    std::vector<std::array<int, 3>> wide(255, {1, 0, 0});
    std::vector<std::array<int, 3>> wider(255, {2, 0, 0});
    const auto t = table_of(make_strike({{1, 1, glyph_a()}, {2, 8, compound(3, 5, wide)}, {3, 8, compound(3, 5, wider)}}));
    EXPECT_TRUE(image(t, 2));
    // 255 placed images pass, while 255 * 255 = 65025 are refused as an invalid composite.
    EXPECT_EQ(image(t, 3).error(), FontError(Kind::InvalidGlyphComposite));
}

TEST(SbitImage, RangeErrors) {
    // An image that runs past the data table.
    Strike s = make_strike({{1, 1, glyph_a()}});
    // Trims the data table by 2 bytes while the index still claims glyph_a's 8 bytes (5 metric
    // bytes + 3 rows).
    s.data.v.resize(s.data.size() - 2);
    EXPECT_EQ(image(table_of(s), 1).error(), FontError(Kind::InvalidTrueTypeFont, "embedded bitmap image exceeds data"));
    // The image holds the metrics and one row byte, though 3 rows are needed.
    const auto short_image = table_of(make_strike({{1, 1, Bytes().append(small_metrics(3, 5)).u8(0xE0)}}));
    EXPECT_EQ(image(short_image, 1).error(),
              FontError(Kind::InvalidTrueTypeFont, "embedded bitmap image data truncated"));
    // Bit depth 3 is written into the strike record.
    const auto odd_depth = table_of(make_strike({{1, 1, glyph_a()}}, 3));
    EXPECT_EQ(image(odd_depth, 1).error(), FontError(Kind::InvalidTrueTypeFont, "unsupported embedded bitmap bit depth 3"));
}

TEST(SbitTableChoice, LocationAndDataTablesAreChosenApart) {
    // The location table version is 0x00000200 instead of 0x00020000.
    const Strike s = make_strike({{1, 1, glyph_a()}}, 1, 0x00000200);  // byte-swapped 2.0
    // Builds an SFNT with the given tables in order. The bodies start after the 12-byte header and
    // the 16-byte records and follow one another.
    auto file_of = [&](const std::vector<std::pair<std::string, const Bytes*>>& tables) {
        Bytes f;
        f.u32(0x00010000).u16(static_cast<std::uint32_t>(tables.size())).zeros(6);
        std::uint32_t at = 12 + 16 * static_cast<std::uint32_t>(tables.size());
        for (const auto& [tag, body] : tables) {
            f.text(tag).u32(0).u32(at).u32(static_cast<std::uint32_t>(body->size()));
            at += static_cast<std::uint32_t>(body->size());
        }
        for (const auto& t : tables) f.append(*t.second);
        return f;
    };
    // With both the colour pair and the plain pair present, the parse reports colour.
    const Bytes both = file_of({{"CBDT", &s.data}, {"CBLC", &s.location}, {"EBDT", &s.data}, {"EBLC", &s.location}});
    auto dir = lettrine::tt::parse_table_directory_at(both, 0);
    auto colour = lettrine::tt::sbit::parse_sbit(*dir, both);
    ASSERT_TRUE(colour);
    EXPECT_TRUE(colour->is_color);
    // The location table is paired with a data table of another tag, and glyph 1 still resolves.
    const Bytes mixed = file_of({{"EBLC", &s.location}, {"bdat", &s.data}});
    auto dir2 = lettrine::tt::parse_table_directory_at(mixed, 0);
    auto pair = lettrine::tt::sbit::parse_sbit(*dir2, mixed);
    ASSERT_TRUE(pair);
    EXPECT_FALSE(pair->is_color);
    EXPECT_TRUE(pair->strikes.at(0).find_image(pair->location, pair->data, 1, 0));
    // A location table with no data table fails to parse.
    const Bytes lonely = file_of({{"EBLC", &s.location}});
    auto dir3 = lettrine::tt::parse_table_directory_at(lonely, 0);
    EXPECT_FALSE(lettrine::tt::sbit::parse_sbit(*dir3, lonely));
}

TEST(SbitStrikeMetrics, LineMetricsRules) {
    // Builds a single 12 ppem strike. min_origin_sb 1 and min_advance_sb -3 feed the max advance
    // checked below.
    auto strike = [](int asc, int desc, int before, int after, std::uint8_t width_max = 0) {
        SbitStrike s;
        s.ppem_x = s.ppem_y = 12;
        s.ascender = static_cast<std::int8_t>(asc);
        s.descender = static_cast<std::int8_t>(desc);
        s.max_before_bl = static_cast<std::int8_t>(before);
        s.min_after_bl = static_cast<std::int8_t>(after);
        s.width_max = width_max;
        s.min_origin_sb = 1;
        s.min_advance_sb = -3;
        return std::vector<SbitStrike>{s};
    };
    // All zero: the ascender falls back to the ppem, 12 * 64, and the height is 12.
    auto m = SbitTable::strike_metrics_for_ppem(strike(0, 0, 0, 0), 12, 12);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->ascender, 12 * 64);
    EXPECT_EQ(m->descender, 0);
    EXPECT_EQ(m->height, 12);
    // Ascender 10 and descender 10 sum to 20, over the 12 ppem. The expected descender is ascender
    // - ppem = -2 pixels, which keeps the height at 12.
    m = SbitTable::strike_metrics_for_ppem(strike(10, 10, 0, 0), 12, 12);
    EXPECT_EQ(m->descender, (10 - 12) * 64);
    EXPECT_EQ(m->height, 12);
    // Descender 3 becomes -3, and 9 + 3 = 12 fits. The max advance is width max 200 + 1 - 3 = 198
    // pixels, 12672 in 64ths.
    m = SbitTable::strike_metrics_for_ppem(strike(9, 3, 0, -1, 200), 12, 12);  // positive descender negated
    EXPECT_EQ(m->descender, -3 * 64);
    EXPECT_EQ(m->height, 12);
    EXPECT_EQ(m->max_advance, (200 + 1 - 3) * 64);
    // No strike has ppem 12 x 13.
    EXPECT_FALSE(SbitTable::strike_metrics_for_ppem(strike(0, 0, 0, 0), 12, 13));
}

// An sbix table with one strike at ppem 20 whose glyph records are given.
Bytes sbix_table(const std::vector<Bytes>& records) {
    Bytes t;
    // Version 1, flags 1, and one strike at offset 12 (the 8-byte header plus one 4-byte offset).
    t.u16(1).u16(1).u32(1).u32(12);
    const auto n = static_cast<std::uint32_t>(records.size());
    Bytes strike;
    // ppem 20, resolution 72.
    strike.u16(20).u16(72);
    // Glyph data offsets are measured from the strike start: 4 bytes of ppem and resolution, then
    // n + 1 offsets.
    std::uint32_t at = 4 + 4 * (n + 1);
    for (const auto& r : records) strike.u32(at), at += static_cast<std::uint32_t>(r.size());
    // The closing offset makes glyph i's length offset[i + 1] - offset[i]. An empty record
    // therefore gives a zero-length glyph.
    strike.u32(at);
    for (const auto& r : records) strike.append(r);
    return t.append(strike);
}

Bytes sbix_record(const char (&type)[5], std::uint32_t next_glyph = 0) {
    // Writes origin offsets 0, the four-character graphic type, then a glyph ID that dupe and flip
    // records use as their target.
    return Bytes().u16(0).u16(0).tag(type).u16(next_glyph);
}

TEST(Sbix, ReasonsAGlyphHasNoBitmap) {
    auto reason = [](const Bytes& table, std::uint16_t glyph) {
        Bytes file;
        // A one-table SFNT: the 12-byte header plus one 16-byte record puts the sbix body at 28.
        file.u32(0x00010000).u16(1).zeros(6).text("sbix").u32(0).u32(28).u32(static_cast<std::uint32_t>(table.size()));
        file.append(table);
        auto dir = lettrine::tt::parse_table_directory_at(file, 0);
        auto t = lettrine::tt::sbix::parse_sbix(*dir, file);
        EXPECT_TRUE(t);
        return t->load_glyph_error(glyph, 10, 20);
    };
    // dupe -> dupe -> dupe -> dupe -> png: four references followed.
    const Bytes chain = sbix_table({sbix_record("dupe", 1), sbix_record("dupe", 2), sbix_record("dupe", 3),
                                    sbix_record("dupe", 4), sbix_record("png "), sbix_record("flip", 0)});
    // Glyph 0 follows dupes through glyphs 1, 2, 3 and 4 and reaches the PNG, so four references
    // are within the limit.
    EXPECT_EQ(reason(chain, 0), FontError(Kind::UnimplementedFeature, "sbix PNG decoding is disabled in the pinned build"));
    // Glyph 5 adds a flip to glyph 0 in front of that chain, and this fifth reference exceeds the
    // depth.
    EXPECT_EQ(reason(chain, 5), FontError(Kind::InvalidFileFormat, "sbix duplicate/flip recursion too deep"));
    const Bytes kinds = sbix_table({sbix_record("jpg "), Bytes(), sbix_record("abcd")});
    // JPEG, an empty record and an unknown type each give a different error.
    EXPECT_EQ(reason(kinds, 0), FontError(Kind::UnknownFileFormat, "sbix graphic type requires an unavailable decoder"));
    EXPECT_EQ(reason(kinds, 1), FontError(Kind::MissingEmbeddedBitmap));
    EXPECT_EQ(reason(kinds, 2), FontError(Kind::UnimplementedFeature, "unsupported sbix graphic type"));
    // Glyph 11 is out of range. Glyph 9 passes that check but lies past the three glyphs this
    // strike's offsets cover.
    EXPECT_EQ(reason(kinds, 11), FontError(Kind::InvalidArgument, "glyph index out of range"));
    EXPECT_EQ(reason(kinds, 9), FontError(Kind::InvalidFileFormat, "sbix glyph range too short"));
}

}  // namespace
