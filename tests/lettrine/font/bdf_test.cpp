// BDF fonts: the validating pass's errors at the first offending line, and
// what the collecting pass makes of names, properties, codes and sizes.
#include "lettrine/font/bdf.hpp"
#include "lettrine/font/font_face.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using lettrine::error::FontError;
using lettrine::font::Font;
using Kind = FontError::Kind;

// The span points into text without copying, so text must stay alive for the call; face picks the
// face index.
lettrine::error::FontResult<Font> open(const std::string& text, std::uint64_t face = 0) {
    return Font::memory_face(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), face, 12);
}

// These are the four header lines the validator wants before CHARS; callers append CHARS
// themselves.
const std::string kHeader = "STARTFONT 2.1\nFONT -x-Tiny-Medium-R-Normal--10-100-75-75-C-60-ISO10646-1\n"
                            "SIZE 10 75 75\nFONTBOUNDINGBOX 6 10 0 -2\n";

// Fields are pasted in verbatim, so tests can feed malformed ENCODING or BBX values, and each
// bitmap row must carry its own newline.
std::string glyph(const std::string& name, const std::string& encoding, const std::string& bbx,
                  const std::string& rows) {
    return "STARTCHAR " + name + "\nENCODING " + encoding + "\nSWIDTH 600 0\nDWIDTH 6 0\nBBX " + bbx + "\nBITMAP\n" +
           rows + "ENDCHAR\n";
}

// CHARS is always 1, even when glyphs holds zero or two blocks; header can be swapped to change
// FONT, SIZE or the bounding box.
std::string font(const std::string& properties, const std::string& glyphs, const std::string& header = kHeader) {
    return header + properties + "CHARS 1\n" + glyphs + "ENDFONT\n";
}

struct ErrorCase {
    const char* name;
    std::string text;
    FontError error;
};

// Each text is the shortest input that trips one check, and the expected error must match in both
// kind and message. Even a COMMENT before STARTFONT counts as the first offending line.
TEST(BdfValidation, FirstOffendingLineDecides) {
    const std::string g = glyph("A", "65", "6 2 0 0", "FC\n84\n");
    // The last two cases set 8 bits per pixel through a fourth SIZE field. A 65535 x 2 box is
    // refused there, while 65535 x 1 is accepted below. 65520 parses as 65535 (see BbxDigits), so
    // it is refused the same way.
    const ErrorCase cases[] = {
        {"STARTCHAR first", "STARTCHAR A\n", FontError(Kind::BdfMissingStartfont)},
        {"COMMENT first", "COMMENT hello\nSTARTFONT 2.1\n", FontError(Kind::BdfMissingStartfont)},
        {"CHARS without FONT", "STARTFONT 2.1\nSIZE 10 75 75\nCHARS 0\nENDFONT\n", FontError(Kind::BdfHeaderMissingFont)},
        {"CHARS with FONT only", "STARTFONT 2.1\nFONT x\nCHARS 0\nENDFONT\n", FontError(Kind::BdfHeaderMissingSize)},
        {"CHARS before FONTBOUNDINGBOX", "STARTFONT 2.1\nFONT x\nSIZE 10 75 75\nCHARS 0\nFONTBOUNDINGBOX 1 1 0 0\n",
         FontError(Kind::BdfHeaderMissingFontBoundingBox)},
        {"STARTCHAR before CHARS", kHeader + g, FontError(Kind::InvalidFileFormat, "BDF STARTCHAR appeared before CHARS")},
        {"STARTCHAR inside a glyph", font("", "STARTCHAR A\nSTARTCHAR B\n"), FontError(Kind::BdfGlyphMissingStartchar)},
        {"ENCODING outside a glyph", font("", "ENCODING 65\n"), FontError(Kind::BdfGlyphMissingStartchar)},
        {"BBX before ENCODING", font("", "STARTCHAR A\nBBX 1 1 0 0\n"), FontError(Kind::BdfGlyphMissingEncoding)},
        {"BITMAP before BBX", font("", "STARTCHAR A\nENCODING 65\nBITMAP\n"), FontError(Kind::BdfGlyphMissingBbx)},
        {"BITMAP before ENCODING", font("", "STARTCHAR A\nBITMAP\n"), FontError(Kind::BdfGlyphMissingEncoding)},
        {"BITMAP outside a glyph", font("", "BITMAP\n"), FontError(Kind::BdfGlyphMissingEncoding)},
        {"ENDFONT inside a glyph", kHeader + "CHARS 1\nSTARTCHAR A\nENDFONT\n", FontError(Kind::BdfGlyphsCorrupted)},
        {"ENDFONT before CHARS", kHeader + "ENDFONT\n", FontError(Kind::BdfHeaderCorrupted)},
        {"end without CHARS", kHeader, FontError(Kind::BdfHeaderCorrupted)},
        {"end inside a glyph", kHeader + "CHARS 1\nSTARTCHAR A\n", FontError(Kind::BdfGlyphsCorrupted)},
        {"row after a zero-sized bitmap", font("", glyph("A", "65", "0 0 0 0", "00\n")),
         FontError(Kind::InvalidFileFormat, "BDF bitmap row follows a zero-sized bitmap")},
        {"BBX 65535 x 2 at 8 bits", font("", glyph("A", "65", "65535 2 0 0", ""), "STARTFONT 2.1\nFONT x\nSIZE 10 75 75 8\nFONTBOUNDINGBOX 1 1 0 0\n"),
         FontError(Kind::BdfGlyphBitmapTooLarge)},
        {"BBX digits saturate", font("", glyph("A", "65", "65520 2 0 0", ""), "STARTFONT 2.1\nFONT x\nSIZE 10 75 75 8\nFONTBOUNDINGBOX 1 1 0 0\n"),
         FontError(Kind::BdfGlyphBitmapTooLarge)},
    };
    // ASSERT_FALSE stops at the first case that opens, since reading error() from a success would
    // be invalid.
    for (const auto& c : cases) {
        auto f = open(c.text);
        ASSERT_FALSE(f) << c.name;
        EXPECT_EQ(f.error(), c.error) << c.name << ": " << f.error().display();
    }
}

TEST(BdfValidation, AcceptedEdgeCases) {
    const std::string bpp8 = "STARTFONT 2.1\nFONT x\nSIZE 16 75 75 8\nFONTBOUNDINGBOX 8 16 0 -2\n";
    std::string rows16;
    for (int i = 0; i < 16; ++i) rows16 += "0102030405060708\n";
    // names and texts are parallel arrays paired by index; the 8 x 16 case gives sixteen rows of
    // 16 hex digits, one byte per pixel.
    const char* names[] = {"8 x 16 at 8 bits", "65535 x 1 at 8 bits", "zero-sized then ENDCHAR",
                           "blank lines inside a bitmap", "CRLF lines and indentation", "no final newline"};
    const std::string texts[] = {
        font("", glyph("A", "65", "8 16 0 -2", rows16), bpp8),
        font("", glyph("A", "65", "65535 1 0 0", "00\n"), bpp8),
        font("", glyph("A", "65", "0 0 0 0", "")),
        font("", glyph("A", "65", "6 2 0 0", "FC\n\n   \n84\n")),
        "  STARTFONT 2.1\r\nFONT x\r\nSIZE 10 75 75\r\nFONTBOUNDINGBOX 6 10 0 -2\r\nCHARS 0\r\n\tENDFONT\r\n",
        kHeader + "CHARS 0\nENDFONT",
    };
    for (std::size_t i = 0; i < std::size(names); ++i) {
        auto f = open(texts[i]);
        EXPECT_TRUE(f) << names[i] << ": " << (f ? "" : f.error().display());
    }
    // A blank line is not a row: the one row this bitmap wants is taken
    // from the ENDCHAR line, which leaves the glyph open at ENDFONT.
    EXPECT_EQ(open(font("", "STARTCHAR A\nENCODING 65\nBBX 6 1 0 0\nBITMAP\n\nENDCHAR\n")).error(),
              FontError(Kind::BdfGlyphsCorrupted));
}

// Only width and height are read, as 16-bit values. A negative or missing number gives 0, and
// trailing characters after digits ("7x") are ignored. 65519 and 6552 stay as written, while 65520
// and larger both come out as 65535.
TEST(BdfParse, BbxDigits) {
    using lettrine::font::parse_bdf_bbx;
    using Dims = std::pair<std::uint16_t, std::uint16_t>;
    EXPECT_EQ(parse_bdf_bbx("BBX 8 16 0 -2"), Dims(8, 16));
    EXPECT_EQ(parse_bdf_bbx("BBX -3 7x"), Dims(0, 7));
    EXPECT_EQ(parse_bdf_bbx("BBX"), Dims(0, 0));
    EXPECT_EQ(parse_bdf_bbx("BBX 65519 6552"), Dims(65519, 6552));
    EXPECT_EQ(parse_bdf_bbx("BBX 65520 99999999"), Dims(65535, 65535));
}

// Renders the first property with that name as a type prefix plus value: s for string, i for
// signed, u for unsigned, or "missing".
std::string property_value(const Font& f, const std::string& name) {
    for (const auto& p : f.properties) {
        if (p.name != name) continue;
        if (const auto* s = std::get_if<std::string>(&p.value)) return "s:" + *s;
        if (const auto* i = std::get_if<std::int32_t>(&p.value)) return "i:" + std::to_string(*i);
        return "u:" + std::to_string(std::get<std::uint32_t>(p.value));
    }
    return "missing";
}

// A property's stored type follows its name, not its text. WEIGHT is unsigned, so -5 gives 0,
// while ITALIC_ANGLE stays signed. RESOLUTION_X at 2^32 gives 0, but RESOLUTION_Y's huge value
// gives 4294967295, and a valueless POINT_SIZE is i:0. The second FOUNDRY replaces the first
// value, which is why there are nine lines but eight entries.
TEST(BdfCollect, PropertiesByNameType) {
    const std::string props =
        "STARTPROPERTIES 9\nFOUNDRY \"\"Misc\"\"\nWEIGHT -5\nITALIC_ANGLE -1200\nRESOLUTION_X 4294967296\n"
        "RESOLUTION_Y 99999999999999999999999\nPOINT_SIZE\nFOUNDRY Second\nCHARSET_REGISTRY \"ISO10646\"\n"
        "CHARSET_ENCODING \"1\"\nENDPROPERTIES\n";
    auto f = open(font(props, glyph("A", "65", "6 2 0 0", "FC\n84\n")));
    ASSERT_TRUE(f) << f.error().display();
    const std::pair<const char*, const char*> expected[] = {
        {"FOUNDRY", "s:Second"}, {"WEIGHT", "u:0"},   {"ITALIC_ANGLE", "i:-1200"}, {"RESOLUTION_X", "u:0"},
        {"RESOLUTION_Y", "u:4294967295"}, {"POINT_SIZE", "i:0"}, {"CHARSET_REGISTRY", "s:ISO10646"},
    };
    for (const auto& [name, value] : expected) EXPECT_EQ(property_value(*f, name), value) << name;
    // A repeated name keeps its first position.
    ASSERT_EQ(f->properties.size(), 8u);
    EXPECT_EQ(f->properties[0].name, "FOUNDRY");
    // The character map built for this font lists platform 3 as its first entry.
    EXPECT_EQ(f->data().cmap.entries[0].platform_id, 3);

    // Only leading and trailing quotes go; inner ones stay.
    auto g = open(font("STARTPROPERTIES 1\nCOPYRIGHT \"\"x\" y\"\"\"\nENDPROPERTIES\n", ""));
    ASSERT_TRUE(g);
    // Here both leading quotes and all three trailing quotes are removed.
    EXPECT_EQ(property_value(*g, "COPYRIGHT"), "s:x\" y");
}

// An empty family means the name is not checked; width and height are the strike's ppem, and pairs
// are the code-to-glyph mappings found among codes 0 to 255.
TEST(BdfCollect, NamesCodesAndSizes) {
    struct Case {
        const char* name;
        std::string text;
        std::string family;
        std::uint16_t width, height;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
        std::uint16_t glyphs;
        std::uint16_t lowest_ppem;
    };
    const std::string a = glyph("A", "65", "6 2 0 0", "FC\n84\n");
    const std::string minus = glyph("X", "-1", "6 1 0 0", "FC\n");
    const std::string b = glyph("B", "66", "6 1 0 0", "FC\n");
    const std::string dup = glyph("A2", "65", "6 1 0 0", "FC\n");
    // num_glyphs reads 2 for zero or one glyph block and 3 for two. With minus + b, B maps to
    // glyph 2 because the ENCODING -1 block holds glyph 1. With dup + a, code 65 maps to glyph 1,
    // the A2 block. lowest_ppem is 1 from SIZE 0 with no glyph, and PIXEL_SIZE -12 gives 12.
    const Case cases[] = {
        {"plain", font("", a), "-x-Tiny-Medium-R-Normal--10-100-75-75-C-60-ISO10646-1", 6, 10, {{65, 1}}, 2, 0},
        {"two FONT lines: the last names the face", font("", a, kHeader + "FONT Second\n"), "Second", 6, 10, {{65, 1}}, 2, 0},
        {"FONT without a name", font("", a, "STARTFONT 2.1\nFONT\nSIZE 10 75 75\nFONTBOUNDINGBOX 6 10 0 -2\n"), "BDF", 6,
         10, {{65, 1}}, 2, 0},
        {"ENCODING -1 counts a glyph but maps nothing; it is not complete", font("", minus + b), "", 6, 10, {{66, 2}}, 3, 0},
        {"repeated code: the first in file order stays", font("", dup + a), "", 6, 10, {{65, 1}}, 3, 0},
        {"no complete glyph: lowest ppem from SIZE 0", font("", "", "STARTFONT 2.1\nFONT x\nSIZE 0 75 75\nFONTBOUNDINGBOX 6 10 0 -2\n"), "x", 6, 10, {}, 2, 1},
        {"PIXEL_SIZE -12", font("STARTPROPERTIES 1\nPIXEL_SIZE -12\nENDPROPERTIES\n", "", "STARTFONT 2.1\nFONT x\nSIZE 0 75 75\nFONTBOUNDINGBOX 6 10 0 -2\n"),
         "x", 6, 10, {}, 2, 12},
        {"bad FONTBOUNDINGBOX: a 1 x 1 strike", font("", a, "STARTFONT 2.1\nFONT x\nSIZE 10 75 75\nFONTBOUNDINGBOX 8 x 0 0\n"), "x", 1, 1, {{65, 1}}, 2, 0},
    };
    for (const auto& c : cases) {
        auto f = open(c.text);
        ASSERT_TRUE(f) << c.name << ": " << f.error().display();
        if (!c.family.empty()) {
            EXPECT_EQ(f->family_name, c.family) << c.name;
        }
        EXPECT_EQ(f->style_name, "Regular");
        EXPECT_STREQ(f->font_format(), "BDF");
        EXPECT_EQ(f->face_flags(), 0x12u);
        EXPECT_EQ(f->size_metrics.x_ppem, c.width) << c.name;
        EXPECT_EQ(f->size_metrics.y_ppem, c.height) << c.name;
        EXPECT_EQ(f->data().head.lowest_rec_ppem, c.lowest_ppem) << c.name;
        EXPECT_EQ(f->data().maxp.num_glyphs, c.glyphs) << c.name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> got;
        // Only codes below 256 are probed, which covers 65 and 66.
        for (std::uint32_t code = 0; code < 256; ++code) {
            if (auto g = f->data().cmap.char_index(code)) got.emplace_back(code, *g);
        }
        EXPECT_EQ(got, c.pairs) << c.name;
    }
}

// With units_per_em 1 and a 32767-pixel strike, x_scale stops at 0x7FFFFFFF and stays positive
// instead of wrapping negative.
TEST(BdfCollect, HugeBoundingBoxDoesNotWrapTheScale) {
    auto f = open(font("", "", "STARTFONT 2.1\nFONT x\nSIZE 10 75 75\nFONTBOUNDINGBOX 32767 1 0 0\n"));
    ASSERT_TRUE(f) << f.error().display();
    EXPECT_EQ(f->data().head.units_per_em, 1);
    EXPECT_EQ(f->size_metrics.x_ppem, 32767);
    EXPECT_GT(f->size_metrics.x_scale, 0);
    EXPECT_EQ(f->size_metrics.x_scale, 0x7FFFFFFF);
}

// An index past the face count is reported only after a successful parse, with the count in the
// message. When the text itself fails to parse, that parse error is returned instead.
TEST(BdfCollect, FaceIndexIsCheckedAfterParsing) {
    EXPECT_EQ(open(font("", ""), 1).error(), FontError(Kind::InvalidTrueTypeFont, "face index 1 out of range for 1 face(s)"));
    EXPECT_EQ(open(kHeader, 1).error(), FontError(Kind::BdfHeaderCorrupted));
}

TEST(BdfCollect, ManyRepeatedPropertiesStayLinear) {
    // A hostile file that repeats a few names many times keeps one entry
    // per name; the index makes this linear in the number of lines.
    std::string props = "STARTPROPERTIES 1\n";
    // The loop writes 200000 lines cycling through seven names, P0 to P6, with values 0 to 199999,
    // even though STARTPROPERTIES declares 1.
    for (int i = 0; i < 200000; ++i) props += "P" + std::to_string(i % 7) + " " + std::to_string(i) + "\n";
    props += "ENDPROPERTIES\n";
    auto f = open(font(props, ""));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->properties.size(), 7u);
    // The last i with i % 7 == 6 below 200000 is 7 * 28570 + 6 = 199996; later values replace
    // earlier ones, as FOUNDRY did.
    EXPECT_EQ(property_value(*f, "P6"), "s:199996");  // the last of i % 7 == 6
}

}  // namespace
