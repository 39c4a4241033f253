// Type 1, CID-keyed Type 1 and Type 42 faces opened through the format
// probe: what they report (format, flags, names, charmaps, metrics), their
// glyph programs, the multiple-master blend, and the Type 42 reassembly of
// the SFNT bytes.
#include "face_fixture.hpp"
#include "type1_fixtures.hpp"

#include "lettrine/api/face.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/readers.hpp"
#include "tests/lettrine/font/truetype_error.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

namespace f = lettrine::font;
using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine_test::Bytes;
using lettrine_test::type1::charstring;
using lettrine_test::type1::PfbFont;
using f::Font;

lettrine::error::FontResult<Font> open_type1(const Bytes& b, std::uint64_t face = 0) { return Font::memory_face(b, face, 16); }

using lettrine_test::truetype;

std::vector<std::pair<int, int>> platform_encodings(const Font& font) {
    std::vector<std::pair<int, int>> out;
    for (const auto& c : font.charmaps()) out.emplace_back(c.platform_id, c.encoding_id);
    return out;
}

TEST(Type1Face, OpensWithItsDictionaryValues) {
    PfbFont pfb;
    pfb.glyphs.push_back({"A", charstring({20, 600, "hsbw", 0, 0, "rmoveto", 500, "hlineto", 700, "vlineto", -500,
                                           "hlineto", "closepath", "endchar"})});
    auto font = open_type1(pfb.pfb());
    ASSERT_TRUE(font) << font.error().display();
    EXPECT_EQ(font->kind, f::FaceKind::Type1);
    EXPECT_EQ(std::string(font->font_format()), "Type 1");
    EXPECT_EQ(font->face_flags(), 0xA11u);
    EXPECT_EQ(font->family_name, "Test Family");
    EXPECT_EQ(font->style_name, "Book");
    EXPECT_EQ(font->charmap_index, 0);
    EXPECT_EQ(platform_encodings(*font), (std::vector<std::pair<int, int>>{{3, 1}, {7, 0}}));
    const f::FaceInfo info = font->face_info();
    EXPECT_EQ(info.postscript_name, "Test-Regular");
    EXPECT_EQ(info.units_per_em, 1000);
    EXPECT_EQ(info.glyph_count, 2);
    EXPECT_EQ(info.underline_position, -100);
    EXPECT_EQ(info.underline_thickness, 50);
    EXPECT_EQ(info.x_min, -10);
    EXPECT_EQ(info.y_max, 800);
    // The one long metric is the first glyph's advance.
    EXPECT_EQ(font->data().hmtx.metrics.at(0).advance_width, 250);
    EXPECT_EQ(font->type1->private_dict.num_blue_values, 4);

    auto a = font->type1_glyph_program(1);
    ASSERT_TRUE(a) << a.error().display();
    EXPECT_EQ(a->advance, 600);
    EXPECT_EQ(a->points, (std::vector<f::Type1Point>{{20, 0, 1}, {520, 0, 1}, {520, 700, 1}, {20, 700, 1}}));
    EXPECT_EQ(a->contour_ends, (std::vector<std::uint16_t>{3}));
    EXPECT_EQ(font->type1_glyph_program(2).error(), FontError(Kind::InvalidArgument, "Type 1 glyph index out of range"));

    // Copies share the dictionaries.
    const Font copy = *font;
    EXPECT_EQ(copy.type1, font->type1);
    EXPECT_EQ(copy.type1_glyph_program(1)->points, a->points);
}

TEST(Type1Face, FlagsNamesAndCharmapsFollowTheDictionary) {
    PfbFont pfb;
    pfb.clear = "%!FontType1\n/FontName /Mono-Oblique def /FontBBox [0 0 600 700] def /isFixedPitch true def\n"
                "/ItalicAngle -12 def /Encoding 256 array dup 65 /A put readonly def\n";
    auto font = open_type1(pfb.pfb());
    ASSERT_TRUE(font) << font.error().display();
    EXPECT_EQ(font->face_flags(), 0xA15u);  // FIXED_WIDTH too
    EXPECT_EQ(font->family_name, "Mono-Oblique");
    EXPECT_EQ(font->style_name, "Regular");
    EXPECT_TRUE(font->italic);
    EXPECT_EQ(font->face_info().style_flags & 1, 1u);
    EXPECT_EQ(platform_encodings(*font), (std::vector<std::pair<int, int>>{{3, 1}, {7, 2}}));

    struct Case {
        const char* encoding;
        std::vector<std::pair<int, int>> charmaps;
    } cases[] = {
        {"/Encoding ISOLatin1Encoding def", {{3, 1}, {7, 3}}},
        {"/Encoding ExpertEncoding def", {{3, 1}, {7, 1}}},
        {"/Encoding MacEncoding def", {{3, 1}}},
        {"", {{3, 1}}},
    };
    for (const auto& c : cases) {
        pfb.clear = std::string("%!\n/FontName /X def /FontBBox [0 0 1 1] def\n") + c.encoding + "\n";
        auto opened = open_type1(pfb.pfb());
        ASSERT_TRUE(opened) << c.encoding << ": " << opened.error().display();
        EXPECT_EQ(platform_encodings(*opened), c.charmaps) << c.encoding;
    }
}

TEST(Type1Face, NotdefIsGlyphZero) {
    // A character without a glyph draws glyph 0: where the CharStrings
    // dictionary lists .notdef later, it swaps places with the first entry,
    // and every other glyph keeps its index.
    const std::vector<std::uint8_t> square = charstring({0, 600, "hsbw", 0, 0, "rmoveto", 500, "hlineto", 700, "vlineto",
                                                         -500, "hlineto", "closepath", "endchar"});
    for (const bool notdef_present : {true, false}) {
        PfbFont pfb;
        pfb.glyphs.clear();
        for (const char* name : {"A", "B", ".notdef", "C"}) {
            if (notdef_present || std::string_view(name) != ".notdef") pfb.glyphs.push_back({name, square});
        }
        auto font = open_type1(pfb.pfb());
        ASSERT_TRUE(font) << font.error().display();
        std::vector<std::string> names;
        for (const auto& g : font->type1->glyph_programs) names.push_back(g.name);
        const std::vector<std::string> expected =
            notdef_present ? std::vector<std::string>{".notdef", "B", "A", "C"} : std::vector<std::string>{"A", "B", "C"};
        EXPECT_EQ(names, expected);
        EXPECT_EQ(font->data().cmap.char_index('A').value_or(0), notdef_present ? 2u : 0u);
        EXPECT_EQ(font->data().cmap.char_index('C').value_or(0), notdef_present ? 3u : 2u);
    }
}

TEST(Type1Face, GlyphsCallingSubroutines) {
    // The face keeps the Subrs array: a glyph that replaces its hints
    // through the usual trampoline draws as the same glyph without the call
    // (.notdef among them, which gives the face its default advance); one
    // whose subroutine draws, or that calls the flex subroutines, is refused.
    const auto box = [](std::vector<lettrine_test::type1::Token> call) {
        std::vector<lettrine_test::type1::Token> p{10, 600, "hsbw", 0, 0, "rmoveto", 500, "hlineto"};
        p.insert(p.end(), call.begin(), call.end());
        p.insert(p.end(), {700, "vlineto", -500, "hlineto", "closepath", "endchar"});
        return charstring(p);
    };
    PfbFont pfb;
    pfb.subrs = {{0, charstring({3, 0, "callothersubr", "pop", "pop", "setcurrentpoint", "return"})},
                 {1, charstring({0, 1, "callothersubr", "return"})},
                 {2, charstring({0, 2, "callothersubr", "return"})},
                 {3, charstring({"return"})},
                 {4, charstring({3, 1, 3, "callothersubr", "pop", "callsubr", "return"})},
                 {5, charstring({100, "hlineto", "return"})}};
    pfb.glyphs = {{".notdef", box({4, "callsubr", 0, 80, "hstem"})},
                  {"A", box({})},
                  {"B", box({5, "callsubr"})},
                  {"C", box({1, "callsubr"})}};
    auto font = open_type1(pfb.pfb());
    ASSERT_TRUE(font) << font.error().display();
    EXPECT_EQ(font->type1->subrs.size(), 6u);
    const auto whole = font->type1_glyph_program(1);
    ASSERT_TRUE(whole) << whole.error().display();
    EXPECT_EQ(font->type1_glyph_program(0), whole);
    EXPECT_EQ(font->data().hmtx.metrics.at(0).advance_width, 600);
    EXPECT_EQ(font->type1_glyph_program(2).error(),
              FontError(Kind::InvalidGlyphOutline, "Type 1 charstring subroutine draws"));
    EXPECT_EQ(font->type1_glyph_program(3).error(),
              FontError(Kind::InvalidGlyphOutline, "Type 1 charstring flex unsupported"));
    // The glyph loader gives the same glyphs and the same refusals.
    for (const std::uint32_t g : {0u, 1u, 2u, 3u}) {
        lettrine::api::GlyphTransform none;
        auto slot = lettrine::api::Face::load_glyph_from_font(*font, g, f::CoreLoadFlags{0}, none);
        EXPECT_EQ(bool(slot), g < 2) << g;
    }
}

TEST(Type1Face, Failures) {
    PfbFont pfb;
    // A PFA file: no binary segment, so no private part.
    EXPECT_EQ(open_type1(pfb.pfa()).error(), truetype("Type 1 eexec private dictionary is missing"));
    // Clear text followed by the raw enciphered bytes: the dictionary ends at
    // eexec, so the binary part is never taken for dictionary text.
    Bytes raw = Bytes().text(pfb.clear);
    const auto cipher = pfb.eexec_bytes();
    raw.v.insert(raw.v.end(), cipher.begin(), cipher.end());
    EXPECT_EQ(open_type1(raw).error(), truetype("Type 1 eexec private dictionary is missing"));
    raw.v.insert(raw.v.begin() + 2, 0xFF);
    EXPECT_EQ(open_type1(raw).error(), truetype("Type 1 clear-text dictionary is not UTF-8"));
    // The encoding is read before the private part is needed.
    pfb.clear = "%!\n/FontName /X def /FontBBox [0 0 1 1] def /Encoding 256 array dup 256 /A put\n";
    EXPECT_EQ(open_type1(pfb.pfa()).error(), FontError(Kind::InvalidArgument, "Type 1 encoding index is invalid"));
    // The multiple-master description is read before the private part.
    pfb.clear = "%!\n/FontName /X def /FontBBox [0 0 1 1] def /BlendAxisTypes [/A /B /C /D /E] def\n";
    EXPECT_EQ(open_type1(pfb.pfa()).error(),
              FontError(Kind::InvalidFileFormat, "Type 1 MM axis count is outside the Lettrine limit"));
    // A clear text that is not PostScript never reaches the reader by the
    // probe; the reader itself refuses it.
    EXPECT_EQ(f::type1_face(Bytes().text("%?/FontName /X def"), 12).error(),
              truetype("missing Type 1 clear-text dictionary"));
    // Face 1 is refused before anything is read.
    EXPECT_EQ(open_type1(pfb.pfa(), 1).error(), truetype("face index 1 out of range for 1 face(s)"));
    // A charstring that runs past the private part.
    PfbFont cut;
    cut.private_dict = "dup /Private 1 dict dup begin\n/CharStrings 1 dict dup begin\n/a 100000 RD x";
    EXPECT_EQ(open_type1(cut.pfb()).error(), truetype("Type 1 CharString data is truncated"));
}

TEST(Type1Face, MultipleMasterBlend) {
    PfbFont pfb;
    pfb.clear = "%!\n/FontName /MM def /FontBBox [0 0 1 1] def\n/BlendAxisTypes [/Weight] def\n"
                "/BlendDesignPositions [[0] [1]] def\n/BlendDesignMap [[[200 0] [800 1]]] def\n"
                "/WeightVector [0.75 0.25] def\n";
    auto font = open_type1(pfb.pfb());
    ASSERT_TRUE(font) << font.error().display();
    EXPECT_EQ(font->face_flags(), 0xB11u);  // MULTIPLE_MASTERS
    EXPECT_EQ(font->type1_mm_weights, (std::vector<std::int32_t>{49152, 16384}));

    lettrine::api::Face face(std::move(*font));
    face.render_fonts().emplace(lettrine::api::RenderFontKey{1, 0}, face.font());
    // 500.75 in 16.16 counts as design value 500.
    ASSERT_TRUE(face.set_var_design_coordinates(std::vector<std::int32_t>{500 * 65536 + 49152}));
    EXPECT_EQ(face.font().type1_mm_weights, (std::vector<std::int32_t>{32768, 32768}));
    EXPECT_EQ(face.font().face_flags(), 0xB11u | 0x8000u);  // VARIATION
    EXPECT_TRUE(face.render_fonts().empty());
    // No coordinates: half the design range's width (300) on the axis.
    ASSERT_TRUE(face.set_var_design_coordinates({}));
    EXPECT_EQ(face.font().type1_mm_weights, (std::vector<std::int32_t>{54613, 10923}));
    EXPECT_EQ(face.font().face_flags(), 0xB11u);

    // A Type 1 face without a description refuses and stays as it was.
    auto plain = open_type1(PfbFont().pfb());
    ASSERT_TRUE(plain);
    lettrine::api::Face plain_face(std::move(*plain));
    EXPECT_EQ(plain_face.set_var_design_coordinates(std::vector<std::int32_t>{65536}).error(),
              FontError(Kind::InvalidArgument, "face has no Type 1 MM design coordinates"));
    EXPECT_EQ(plain_face.font().kind, f::FaceKind::Type1);
    EXPECT_TRUE(plain_face.font().type1_mm_weights.empty());
}

TEST(CidType1Face, OpensWithCidCountEmptyGlyphs) {
    const std::string text =
        "%!PS-Adobe-3.0 Resource-CIDFont\n/FontName /Test-CID def /FamilyName (Test CID) def\n"
        "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def /Supplement 6 def end def\n"
        "/FontBBox [0 -120 1000 880] def /isFixedPitch true def\n/CIDCount 5 def /FDBytes 0 def /GDBytes 1 def\n"
        "(Hex) 5 StartData 0102030405>\n";
    auto font = open_type1(Bytes().text(text));
    ASSERT_TRUE(font) << font.error().display();
    EXPECT_EQ(font->kind, f::FaceKind::CidType1);
    EXPECT_EQ(std::string(font->font_format()), "CID Type 1");
    EXPECT_EQ(font->face_flags(), 0x1815u);
    EXPECT_EQ(font->face_info().glyph_count, 5);
    EXPECT_EQ(font->face_info().units_per_em, 1000);
    EXPECT_EQ(font->family_name, "Test CID");
    EXPECT_TRUE(font->charmaps().empty());
    EXPECT_EQ(font->charmap_index, -1);
    EXPECT_EQ(font->type1->cid->ordering, "Japan1");
    EXPECT_EQ(font->type1_glyph_program(0).error(), FontError(Kind::InvalidArgument, "Type 1 glyph index out of range"));
    EXPECT_EQ(lettrine::api::Face(*font).set_var_design_coordinates({}).error(),
              FontError(Kind::InvalidArgument, "face has no Type 1 MM design coordinates"));
    // One hex digit short of the map.
    auto text_short = text;
    text_short.replace(text_short.find("0102030405"), 10, "010203040");
    EXPECT_EQ(open_type1(Bytes().text(text_short)).error(), truetype("CID Type 1 CIDMap is truncated"));
}

// A TrueType face with one triangle glyph, italic in its own head.
Bytes truetype_font() {
    lettrine_test::FaceFixture face = lettrine_test::minimal_face();
    Bytes glyph;
    glyph.u16(1).u16(10).u16(0).u16(500).u16(700).u16(2).u16(0).u8(1).u8(1).u8(1);
    glyph.u16(10).u16(490).u16(static_cast<std::uint32_t>(-250)).u16(0).u16(0).u16(700).u8(0);
    face.set("glyf", glyph);
    face.set("loca", Bytes().u16(0).u16(0).u16(static_cast<std::uint32_t>(glyph.size() / 2)));
    face.set("head", lettrine_test::head_table(1000, 0, 2));
    return face.build();
}

std::string hex(std::span<const std::uint8_t> bytes, std::size_t split) {
    static const char* digits = "0123456789ABCDEF";
    std::string s = "<";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0 && i % split == 0) s += ">\n<";
        s += digits[bytes[i] >> 4];
        s += digits[bytes[i] & 15];
        if (i % 32 == 31) s += '\n';
    }
    return s + ">";
}

std::string type42_text(const std::string& sfnts, const std::string& extra = "") {
    return "%!PS-TrueTypeFont-1.0-1.0\n11 dict begin\n/FontName /Wrapped-Bold def\n/FontType 42 def\n"
           "/FontMatrix [1 0 0 1 0 0] def\n/FontBBox [-50 -200 950 800] def\n/FontInfo 4 dict dup begin\n"
           "/FamilyName (Wrapped) def /Weight (Bold) def /UnderlinePosition -90 def /UnderlineThickness 40 def\n"
           "end readonly def\n" + extra + "/sfnts [\n" + sfnts + "\n] def\nFontName currentdict end definefont pop\n";
}

TEST(Type42Face, OpensTheCarriedTrueTypeFace) {
    const Bytes ttf = truetype_font();
    const Bytes wrapper = Bytes().text(type42_text(hex(ttf, 40)));
    auto font = open_type1(wrapper);
    ASSERT_TRUE(font) << font.error().display();
    EXPECT_EQ(font->kind, f::FaceKind::Type42);
    EXPECT_EQ(std::string(font->font_format()), "Type 42");
    EXPECT_EQ(font->face_flags(), 0xA11u);
    EXPECT_EQ(font->family_name, "Wrapped");
    EXPECT_EQ(font->style_name, "Bold");
    EXPECT_FALSE(font->italic);  // the dictionary's ItalicAngle, not the head's macStyle
    EXPECT_EQ(font->type1->font_info.weight, "Bold");
    EXPECT_EQ(font->face_info().underline_position, -90);
    EXPECT_EQ(font->face_info().underline_thickness, 40);
    EXPECT_EQ(platform_encodings(*font), (std::vector<std::pair<int, int>>{{3, 1}}));
    // The glyphs are the TrueType face's.
    auto plain = open_type1(ttf);
    ASSERT_TRUE(plain);
    EXPECT_TRUE(std::ranges::equal(font->data().data, plain->data().data));
    for (std::uint16_t g = 0; g < 2; ++g) {
        auto wrapped = font->data().load_glyph_outline(g);
        auto direct = plain->data().load_glyph_outline(g);
        ASSERT_TRUE(wrapped && direct);
        EXPECT_EQ(**wrapped, **direct);
    }
    EXPECT_EQ((*font->data().load_glyph_outline(1))->points.size(), 3u);

    // A move rebuilds the SFNT face and keeps the relabelling.
    lettrine::api::Face face(std::move(*font));
    ASSERT_TRUE(face.set_var_design_coordinates({}));
    EXPECT_EQ(face.font().kind, f::FaceKind::Type42);
    EXPECT_EQ(face.font().family_name, "Wrapped");

    // A PFB wrapper and a fixed-pitch dictionary.
    Bytes pfb;
    PfbFont::segment(pfb, 1, lettrine_test::type1::to_bytes(type42_text(hex(ttf, 1000), "/isFixedPitch true def\n")));
    auto wrapped_pfb = open_type1(pfb);
    ASSERT_TRUE(wrapped_pfb) << wrapped_pfb.error().display();
    EXPECT_EQ(wrapped_pfb->face_flags(), 0xA15u);
    EXPECT_EQ(open_type1(wrapper, 1).error(), truetype("face index 1 out of range for 1 face(s)"));
}

TEST(Type42Face, SfntStrings) {
    struct Case {
        std::string sfnts;
        std::optional<std::vector<std::uint8_t>> bytes;
    } cases[] = {
        {"<00010000> <000C>", std::vector<std::uint8_t>{0, 1, 0, 0, 0, 0x0C}},
        {"<ABC>", std::vector<std::uint8_t>{0xAB, 0xC0}},
        {"<a b\nc d> junk <ef>", std::vector<std::uint8_t>{0xAB, 0xCD, 0xEF}},
        // "<" inside a string starts a new one: decoded bytes stay, an odd digit waiting for its pair goes.
        {"<123<45>", std::vector<std::uint8_t>{0x12, 0x45}},
        {"<0001> <00", std::nullopt},                  // the last string never closes
        {"<>", std::nullopt},                          // no bytes at all
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f::type42_sfnt_data(Bytes().text(type42_text(c.sfnts))), c.bytes) << c.sfnts;
    }
    EXPECT_EQ(f::type42_sfnt_data(Bytes().text("%!\n/FontType 3 def /sfnts [<00>] def")), std::nullopt);
    EXPECT_EQ(f::type42_sfnt_data(Bytes().text("%!\n/FontType 42 def /sfnts <00> def")), std::nullopt);
    EXPECT_EQ(f::type42_sfnt_data(Bytes().text("%!\n/FontType 42 def /sfntsX [<00>] def")), std::nullopt);
    EXPECT_EQ(f::type42_sfnt_data(Bytes().text("%!\n/FontType 42 def /sfnts [<00> def\n] \xff")), std::nullopt);
}

TEST(Type42Face, Failures) {
    // Embedded bytes that are not an SFNT: the SFNT reader's message is replaced.
    EXPECT_EQ(open_type1(Bytes().text(type42_text("<00010000 0001 0000 0000 0000 74657374>"))).error(),
              FontError(Kind::InvalidFileFormat, "invalid Type42 embedded sfnt"));
    // Dictionary errors come first.
    EXPECT_EQ(open_type1(Bytes().text("%!\n/FontType 42 def /sfnts [<00>] def")).error(), truetype("Type 1 missing FontName"));
    // Without its sfnts array the file is no Type 42 font for the probe; the
    // reader, reached directly, says what is missing.
    const Bytes no_array = Bytes().text("%!\n/FontName /X def /FontBBox [0 0 1 1] def /FontType 42 def /sfnts 0 def");
    EXPECT_EQ(f::type42_face(no_array, 12).error(), truetype("missing Type 42 sfnts data"));
    EXPECT_EQ(open_type1(no_array).error(), truetype("Type 1 eexec private dictionary is missing"));
    EXPECT_EQ(f::type42_face(Bytes().text("%%"), 12).error(), truetype("missing Type 42 dictionary"));
}

}  // namespace
