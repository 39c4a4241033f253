// Faces read from Type 1 dictionaries in the handle layer: their font
// information, multiple-master axis names and CID identity in the face
// record, their made-up charmaps, and characters found by glyph name.
#include "../font/type1_fixtures.hpp"
#include "face_support.hpp"

#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/handles/face_ops.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lettrine::ffi;
using namespace lettrine::ffi::handles;
using lettrine_test::Bytes;
using lettrine_test::open_face;
using lettrine_test::type1::charstring;
using lettrine_test::type1::PfbFont;

// Clear-text part of the PFB that named_glyphs builds on. Its FontInfo entries are what
// FontInfoAndCharmaps expects back; the escaped parentheses in Notice come back as "Free (test)
// font". It ends with no Encoding line and no eexec keyword, so callers append both.
const std::string kClear =
    "%!PS-AdobeFont-1.0: Test-Regular 1.0\n"
    "/FontInfo 6 dict dup begin\n"
    "/version (001.002) readonly def\n"
    "/Notice (Free \\(test\\) font) readonly def\n"
    "/FullName (Test Regular) readonly def\n"
    "/FamilyName (Test Family) readonly def\n"
    "/Weight (Book) readonly def\n"
    "end readonly def\n"
    "/FontName /Test-Regular def\n"
    "/FontBBox {-10 -200 900 800} readonly def\n";

// A PFB face whose glyphs carry `names`, in that order.
Bytes named_glyphs(const std::vector<std::string>& names, const std::string& encoding = "StandardEncoding") {
    PfbFont pfb;
    // The Encoding value is spliced in as raw PostScript, so `encoding` may name an encoding or be
    // a whole array expression, as the "256 array dup 65 /A put readonly" case does. The eexec
    // keyword has to follow it.
    pfb.clear = kClear + "/Encoding " + encoding + " def\ncurrentfile eexec\n";
    // The default glyph list is cleared so that the face holds exactly `names`, in order, and
    // glyph index equals position in `names`. Every glyph gets the same charstring (hsbw with
    // width 500, then endchar), so the glyphs differ only by name.
    pfb.glyphs.clear();
    for (const auto& name : names) pfb.glyphs.push_back({name, charstring({0, 500, "hsbw", "endchar"})});
    return pfb.pfb();
}

TEST(Type1Record, FontInfoAndCharmaps) {
    const Bytes file = named_glyphs({".notdef", "A"});
    auto face = open_face(file);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->family_name, std::optional<std::string>("Test Family"));
    EXPECT_EQ(face->style_name, std::optional<std::string>("Book"));
    EXPECT_EQ(face->postscript_name, std::optional<std::string>("Test-Regular"));
    ASSERT_TRUE(face->ps_font_info);
    EXPECT_EQ(*face->ps_font_info,
              (PS_FontInfoRec{"001.002", "Free (test) font", "Test Regular", "Test Family", "Book"}));
    EXPECT_TRUE(face->mm_axis_names.empty());
    EXPECT_FALSE(face->cid_registry);
    EXPECT_FALSE(face->cid_ordering);
    // A face that is not CID-keyed reports supplement 0, and registry and ordering are absent.
    EXPECT_EQ(face->cid_supplement, 0u);
    // (3,1) and the encoding's platform 7 entry, standard encoding 0.
    EXPECT_EQ(face->charmaps, (std::vector<LT_CharMapRec>{{nullptr, encoding_tag("unic"), 3, 1},
                                                           {nullptr, encoding_tag("ADOB"), 7, 0}}));
    EXPECT_EQ(face->charmap_metadata, (std::vector<LT_CharMapMetadata>{{0, 0}, {0, 0}}));
    EXPECT_EQ(face->charmap, 0);
    // The count includes .notdef, so two names give 2.
    EXPECT_EQ(face->num_glyphs, 2);

    struct Case {
        const char* encoding;
        std::uint32_t tag;
        std::uint16_t encoding_id;
    } cases[] = {
        {"ExpertEncoding", encoding_tag("ADBE"), 1},
        {"256 array dup 65 /A put readonly", encoding_tag("ADBC"), 2},
        {"ISOLatin1Encoding", encoding_tag("lat1"), 3},
    };
    // Each case rebuilds the same font with only its Encoding changed. Entry 0 stays the (3,1)
    // one, so only entry 1 is checked: id 1 for Expert, 2 for a custom array and 3 for ISO Latin
    // 1, each with its own tag.
    for (const Case& c : cases) {
        const Bytes other = named_glyphs({".notdef", "A"}, c.encoding);
        auto f = open_face(other);
        ASSERT_TRUE(f) << c.encoding;
        ASSERT_EQ(f->charmaps.size(), 2u) << c.encoding;
        EXPECT_EQ(f->charmaps[1], (LT_CharMapRec{nullptr, c.tag, 7, c.encoding_id})) << c.encoding;
    }
}

TEST(Type1Record, StringsWithNulBytesAreLeftOut) {
    // The font is parsed from the default fixture and its Type1Face is copied and edited. This
    // lets strings with embedded NUL bytes reach face_to_ffi without passing through the parser.
    const Bytes file = PfbFont().pfb();
    auto font = lettrine::font::Font::memory_face(file, 0, 0.0f);
    ASSERT_TRUE(font);
    auto edited = std::make_shared<lettrine::font::Type1Face>(*font->type1);
    // The explicit length of 3 keeps the NUL inside the string; the literal alone would stop after
    // "a".
    edited->font_info.notice = std::string("a\0b", 3);
    edited->font_info.version = "1.0";
    auto mm = std::make_shared<lettrine::font::Type1MultipleMaster>();
    // Only the middle name holds a NUL, and the record keeps the other two in order. So entries
    // are dropped one at a time, not the whole list.
    mm->axis_names = {"Weight", std::string("Wi\0dth", 6), "Optical"};
    edited->multiple_master = mm;
    // Only the registry carries a NUL, so only cid_registry goes missing; ordering and supplement
    // come through.
    edited->cid = lettrine::font::Type1CidInfo{std::string("Ad\0be", 5), "Japan1", 6, 0};
    font->type1 = edited;
    const LT_Face r = face_to_ffi(lettrine::api::Face(std::move(*font)), true, std::nullopt);
    ASSERT_TRUE(r.ps_font_info);
    EXPECT_FALSE(r.ps_font_info->notice);
    EXPECT_EQ(r.ps_font_info->version, std::optional<std::string>("1.0"));
    EXPECT_EQ(r.mm_axis_names, (std::vector<std::string>{"Weight", "Optical"}));
    EXPECT_FALSE(r.cid_registry);
    EXPECT_EQ(r.cid_ordering, std::optional<std::string>("Japan1"));
    EXPECT_EQ(r.cid_supplement, 6u);
}

TEST(Type1Record, MultipleMasterAxisNames) {
    PfbFont pfb;
    // Blend entries for two axes with four design positions, one per corner of the design space.
    // There is no Encoding entry.
    pfb.clear = "%!\n/FontName /MM def /FontBBox [0 0 1 1] def\n/BlendAxisTypes [/Weight /Width] def\n"
                "/BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] def\n"
                "/BlendDesignMap [[[100 0] [900 1]] [[300 0] [700 1]]] def\n"
                "/WeightVector [0.25 0.25 0.25 0.25] def\n";
    const Bytes file = pfb.pfb();
    auto face = open_face(file);
    ASSERT_TRUE(face);
    // Bit 0x100 of face_flags is expected set once the blend entries are present.
    EXPECT_EQ(face->face_flags & 0x100, 0x100);
    EXPECT_EQ(face->mm_axis_names, (std::vector<std::string>{"Weight", "Width"}));
    // Without an Encoding entry only (3,1) is listed.
    EXPECT_EQ(face->charmaps.size(), 1u);
}

TEST(Type1Record, CidKeyedFacesGiveTheirSystemInfo) {
    // A CID-keyed font given as plain text rather than PFB segments: CIDCount 5, FDBytes 0 and
    // GDBytes 1, then StartData with 5 bytes of hex data.
    const std::string text =
        "%!PS-Adobe-3.0 Resource-CIDFont\n/FontName /Test-CID def /FamilyName (Test CID) def\n"
        "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def /Supplement 6 def end def\n"
        "/FontBBox [0 -120 1000 880] def\n/CIDCount 5 def /FDBytes 0 def /GDBytes 1 def\n"
        "(Hex) 5 StartData 0102030405>\n";
    const Bytes file = Bytes().text(text);
    auto face = open_face(file);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->cid_registry, std::optional<std::string>("Adobe"));
    EXPECT_EQ(face->cid_ordering, std::optional<std::string>("Japan1"));
    EXPECT_EQ(face->cid_supplement, 6u);
    ASSERT_TRUE(face->ps_font_info);
    EXPECT_EQ(face->ps_font_info->family_name, std::optional<std::string>("Test CID"));
    // No charmap at all: 'unic' finds none and nothing maps.
    EXPECT_TRUE(face->charmaps.empty());
    // -1 is the selected-charmap value when the list is empty.
    EXPECT_EQ(face->charmap, -1);
    EXPECT_EQ(LT_Select_Charmap(*face, LT_ENCODING_UNICODE), LT_Err_Invalid_CharMap_Handle);
    EXPECT_EQ(LT_Glyph_Index_For_Char(*face, 'A'), 0u);
}

TEST(Type1Record, CharactersFoundByGlyphName) {
    // By position the indices are: .notdef 0, A.sc 1, A 2, uni00E9 3, u1F600 4, space 5, uni00e8
    // 6, zero 7.
    const Bytes file = named_glyphs({".notdef", "A.sc", "A", "uni00E9", "u1F600", "space", "uni00e8", "zero"});
    auto face = open_face(file);
    ASSERT_TRUE(face);
    // As opened, charmap 0 is selected: lookups go by name.
    const std::pair<std::uint32_t, std::uint32_t> lookups[] = {
        {'A', 1}, {0xE9, 3}, {0x1F600, 4}, {' ', 5}, {0xE8, 0}, {'0', 7}, {'B', 0}, {0x10041, 0},
    };
    // 0xE8 gives 0 even though glyph 6 is uni00e8, while 0xE9 finds uni00E9; the two differ in the
    // case of their hex digits. 0x10041 gives 0 even though its low 16 bits equal 'A'.
    for (const auto& [code, glyph] : lookups) EXPECT_EQ(LT_Glyph_Index_For_Char(*face, code), glyph) << code;
    // The platform 7 charmap has no subtable: nothing maps through it.
    ASSERT_EQ(LT_Select_Charmap(*face, encoding_tag("ADOB")), LT_Err_Ok);
    EXPECT_EQ(face->charmap, 1);
    EXPECT_EQ(LT_Glyph_Index_For_Char(*face, 'A'), 0u);
    // 'unic' takes charmap 0 without looking at the list.
    ASSERT_EQ(LT_Select_Charmap(*face, LT_ENCODING_UNICODE), LT_Err_Ok);
    EXPECT_EQ(face->charmap, 0);
    EXPECT_EQ(LT_Glyph_Index_For_Char(*face, 'A'), 1u);
    // A tag with no matching entry returns the invalid-argument error and leaves the selection at
    // 0.
    EXPECT_EQ(LT_Select_Charmap(*face, encoding_tag("lat1")), LT_Err_Invalid_Argument);
    EXPECT_EQ(face->charmap, 0);
    // A Type 1 face records no palette foreground.
    LT_Palette_Set_Foreground_Color(*face, {1, 2, 3, 4});
    // After the setter is called, the set flag stays false and the colour stays
    // default-constructed.
    EXPECT_FALSE(*face->palette_foreground_set);
    EXPECT_EQ(*face->palette_foreground_color, LT_Color{});
}

TEST(Type1Record, NimbusSansPfb) {
    // Reads a font from a fixed system path; the test is skipped wherever that file is absent.
    const auto bytes = lettrine_test::read_font_file("/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb");
    if (!bytes) GTEST_SKIP() << "NimbusSans-Regular.pfb is not installed";
    auto face = open_face(*bytes);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->family_name, std::optional<std::string>("Nimbus Sans"));
    ASSERT_TRUE(face->ps_font_info);
    EXPECT_EQ(face->ps_font_info->full_name, std::optional<std::string>("Nimbus Sans"));
    EXPECT_EQ(face->ps_font_info->weight, std::optional<std::string>("Regular"));
    EXPECT_EQ(face->charmaps.size(), 2u);
    ASSERT_EQ(LT_Select_Charmap(*face, LT_ENCODING_UNICODE), LT_Err_Ok);
    ASSERT_EQ(LT_Set_Char_Size(*face, 825), LT_Err_Ok);
    EXPECT_EQ(face->size_metrics.x_ppem, 13);
    // Each looked-up index is checked against the name of its glyph program rather than against a
    // fixed number. For example, U+2215 must land on the glyph named "fraction".
    const auto& glyphs = face->face_state->font().type1->glyph_programs;
    for (const auto& [code, name] : {std::pair<std::uint32_t, const char*>{'V', "V"}, {'z', "z"}, {' ', "space"},
                                     {'7', "seven"}, {'$', "dollar"}, {0x2215, "fraction"}}) {
        const std::uint32_t g = LT_Glyph_Index_For_Char(*face, code);
        ASSERT_GT(g, 0u) << name;
        ASSERT_LT(g, glyphs.size()) << name;
        EXPECT_EQ(glyphs[g].name, name);
    }
}

}  // namespace
