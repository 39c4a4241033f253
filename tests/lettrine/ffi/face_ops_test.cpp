// The face operations of the text layer: opening from memory, charmap
// choice by tag, nominal sizes, character lookup per subtable format,
// pair kerning and the palette foreground.
#include "../font/bitmap_fixtures.hpp"
#include "../font/face_fixture.hpp"
#include "../font/type1_fixtures.hpp"
#include "../tt/cmap_fixtures.hpp"
#include "face_support.hpp"

#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/handles/face_ops.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/type1_glyph_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace lettrine::ffi;
using namespace lettrine::ffi::handles;
using lettrine_test::Bytes;
using lettrine_test::minimal_face;
using lettrine_test::open_face;
namespace cm = lettrine_test::cmap;

// A format 14 subtable without selector records.
Bytes format14() { return Bytes().u16(14).u32(10).u32(0); }

// A face of 600 glyphs whose cmap is `cmap`.
Bytes face_with_cmap(const Bytes& cmap) {
    // maxp version 0x00005000 followed by a glyph count of 600; lookups that land on glyph 600 or
    // beyond come back as 0.
    return minimal_face().set("cmap", cmap).set("maxp", Bytes().u32(0x00005000).u16(600)).build();
}

// A format 4 segment for 0x41 alone with delta 0xFFC0: 0x41 + 0xFFC0 = 0x10001, kept to 16 bits as
// glyph 1; the 0xFFFF segment ends the segment list.
const Bytes kFormat4 = cm::format4({{0x41, 0x41, 0xFFC0, 0}, {0xFFFF, 0xFFFF, 1, 0}});  // 'A' -> 1

TEST(FaceOps, UnicodeChoiceWalksFromTheLastCharmap) {
    struct Case {
        const char* name;
        Bytes cmap;
        std::int32_t code;
        std::int32_t selected;
    };
    // Cases by platform and encoding record: a 32-bit subtable (format 12 at (3,10), format 13 at
    // (0,6)) is chosen over a format 4 one wherever it stands; between two format 4 subtables the
    // later wins; the format 14 subtable is never chosen; with no Unicode record the call fails
    // with 0x26 and the face keeps its charmap.
    const Case cases[] = {
        {"(3,1) and (3,10)", cm::table({{3, 1, kFormat4}, {3, 10, cm::groups(12, {{0x41, 0x41, 1}})}}), 0, 1},
        {"(0,3) then (3,1): the later", cm::table({{0, 3, kFormat4}, {3, 1, kFormat4}}), 0, 1},
        {"(3,1) then (0,3): the later", cm::table({{3, 1, kFormat4}, {0, 3, kFormat4}}), 0, 1},
        {"format 14 passed over", cm::table({{0, 3, kFormat4}, {0, 5, format14()}}), 0, 0},
        {"(0,6) format 13 first", cm::table({{0, 6, cm::groups(13, {{0x41, 0x41, 1}})}, {3, 1, kFormat4}}), 0, 0},
        {"(1,0) and (3,0) only", cm::table({{1, 0, cm::format6(0x41, {1})}, {3, 0, kFormat4}}), 0x26, -1},
    };
    for (const Case& c : cases) {
        const Bytes file = face_with_cmap(c.cmap);
        auto face = open_face(file);
        ASSERT_TRUE(face) << c.name;
        const std::int32_t before = face->charmap;
        // Puts an entry in the render cache so that the check below can see whether selection
        // emptied it.
        face->face_state->render_fonts()[{}] = face->face_state->font();
        EXPECT_EQ(LT_Select_Charmap(*face, LT_ENCODING_UNICODE), c.code) << c.name;
        // On success the handle names the chosen index; on refusal it keeps the value it had after
        // opening.
        EXPECT_EQ(face->charmap, c.code == 0 ? c.selected : before) << c.name;
        // The engine font's charmap index is kept equal to the handle's in both outcomes.
        EXPECT_EQ(face->face_state->font().charmap_index, face->charmap) << c.name;
        // A change empties the render cache; a refusal leaves it.
        EXPECT_EQ(face->face_state->render_fonts().empty(), c.code == 0) << c.name;
    }
}

TEST(FaceOps, OtherTagsTakeTheFirstCharmapCarryingThem) {
    // Opening selects index 0; the two (3,0) records share a tag, so the tag lookup, here "symb",
    // takes the earlier one, index 1.
    const Bytes file = face_with_cmap(cm::table({{3, 1, kFormat4}, {3, 0, kFormat4}, {3, 0, kFormat4}}));
    auto face = open_face(file);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->charmap, 0);
    EXPECT_EQ(LT_Select_Charmap(*face, encoding_tag("symb")), LT_Err_Ok);
    EXPECT_EQ(face->charmap, 1);
    EXPECT_EQ(LT_Select_Charmap(*face, encoding_tag("big5")), LT_Err_Invalid_Argument);
    EXPECT_EQ(face->charmap, 1);
    EXPECT_EQ(face->face_state->font().charmap_index, 1);
    // The record's list names a charmap the engine no longer has.
    face->charmaps.push_back({nullptr, encoding_tag("big5"), 3, 4});
    // A list entry with a null charmap pointer but the requested tag is still refused, and the
    // selection stays at 1.
    EXPECT_EQ(LT_Select_Charmap(*face, encoding_tag("big5")), LT_Err_Invalid_Argument);
    EXPECT_EQ(face->charmap, 1);
}

TEST(FaceOps, GlyphIndexBySubtableFormat) {
    struct Lookup {
        std::uint32_t code, glyph;
    };
    struct Case {
        const char* name;
        Bytes subtable;
        std::vector<Lookup> lookups;
    };
    // Worked lookups: format 6 starts at 0x30 with three entries, so 0x2F and 0x33 fall outside
    // it; format 12 maps 0x7E to 3 + (0x7E - 0x20) = 97; format 13 maps every code of a group to
    // the group's glyph, and 700 is not below the 600 glyphs; in the unsorted table 0x150 gives 10
    // + 0x50 = 0x5A while 0x41 is never reached.
    const Case cases[] = {
        // Above 0xFFFF nothing, not the 16-bit code's glyph.
        {"format 4", kFormat4, {{0x41, 1}, {0x42, 0}, {0x10041, 0}}},
        {"format 6", cm::format6(0x30, {5, 0, 7}), {{0x30, 5}, {0x31, 0}, {0x32, 7}, {0x33, 0}, {0x2F, 0}, {0x10030, 0}}},
        {"format 12",
         cm::groups(12, {{0x20, 0x7E, 3}, {0x4E00, 0x9FFF, 100}, {0x1F600, 0x1F600, 0x10001}, {0x1F601, 0x1F601, 0x10258}}),
         // A glyph above 0xFFFF comes back whole when its low 16 bits name
         // a glyph; 0x10258 leaves 0x258 = 600, not below the count.
         {{0x4E01, 101}, {0x00A0, 0}, {0x20, 3}, {0x7E, 97}, {0x1F600, 0x10001}, {0x1F601, 0}}},
        {"format 13", cm::groups(13, {{0x100, 0x1FF, 9}, {0x300, 0x300, 700}}), {{0x150, 9}, {0x1FF, 9}, {0x200, 0}, {0x300, 0}}},
        // Groups out of order: the walk stops at the first group starting
        // above the code.
        {"format 12 unsorted", cm::groups(12, {{0x100, 0x1FF, 10}, {0x41, 0x41, 20}}), {{0x41, 0}, {0x150, 0x5A}}},
    };
    for (const Case& c : cases) {
        // Each subtable is the face's only record, at (3,10), so the Unicode selection must take
        // it.
        const Bytes file = face_with_cmap(cm::table({{3, 10, c.subtable}}));
        auto face = open_face(file);
        ASSERT_TRUE(face) << c.name;
        ASSERT_EQ(LT_Select_Charmap(*face, LT_ENCODING_UNICODE), LT_Err_Ok) << c.name;
        for (const Lookup& l : c.lookups) {
            EXPECT_EQ(LT_Glyph_Index_For_Char(*face, l.code), l.glyph) << c.name << " U+" << std::hex << l.code;
        }
    }
    // Without a selected charmap nothing maps.
    const Bytes file = face_with_cmap(cm::table({{1, 0, cm::format6(0x41, {1})}}));
    // A face whose only record is (1,0) opens with charmap -1, and its lookups give 0 until that
    // charmap is selected by its tag.
    auto face = open_face(file);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->charmap, -1);
    EXPECT_EQ(LT_Glyph_Index_For_Char(*face, 0x41), 0u);
    ASSERT_EQ(LT_Select_Charmap(*face, encoding_tag("armn")), LT_Err_Ok);
    EXPECT_EQ(LT_Glyph_Index_For_Char(*face, 0x41), 1u);
}

TEST(FaceOps, CharSizeOutcomes) {
    // A face of 2048 units per em.
    const Bytes file = minimal_face(2048).build();
    auto face = open_face(file);
    ASSERT_TRUE(face);
    face->face_state->render_fonts()[{}] = face->face_state->font();
    // 825 in 26.6 is about 12.89 px, rounded to 13 ppem; x_scale is (825 * 65536 + 1024) / 2048 =
    // 26400, the rounded 16.16 ratio of 825 to 2048.
    ASSERT_EQ(LT_Set_Char_Size(*face, 825), LT_Err_Ok);  // 12.9 px
    // A size change empties the render cache.
    EXPECT_TRUE(face->face_state->render_fonts().empty());
    const LT_Size_Metrics at_825 = face->size_metrics;
    EXPECT_EQ(at_825.x_ppem, 13);
    EXPECT_EQ(at_825.y_ppem, 13);
    EXPECT_EQ(at_825.x_scale, (825 * 65536 + 1024) / 2048);
    // The active size record receives the same metrics.
    EXPECT_EQ(face->sizes->active_record()->state.size_metrics.x_ppem, 13);

    face->face_state->render_fonts()[{}] = face->face_state->font();
    // A negative size, a size that yields 0 ppem and a size of 2^40 are each refused with their
    // own code.
    EXPECT_EQ(LT_Set_Char_Size(*face, -1), LT_Err_Invalid_Argument);
    EXPECT_EQ(LT_Set_Char_Size(*face, 0), LT_Err_Invalid_PPem);  // 0 ppem on a TrueType face
    EXPECT_EQ(LT_Set_Char_Size(*face, std::int64_t{1} << 40), LT_Err_Invalid_Pixel_Size);
    // Refused sizes leave the face, the record and the cache as they were.
    EXPECT_EQ(face->size_metrics, at_825);
    EXPECT_EQ(face->face_state->font().size_metrics.x_ppem, 13);
    EXPECT_FALSE(face->face_state->render_fonts().empty());

    // No usable active size.
    face->sizes->active = 0;
    // An active index with no usable record behind it and an empty active index both give the
    // invalid size handle code.
    EXPECT_EQ(LT_Set_Char_Size(*face, 825), LT_Err_Invalid_Size_Handle);
    face->sizes->active.reset();
    EXPECT_EQ(LT_Set_Char_Size(*face, 825), LT_Err_Invalid_Size_Handle);
    auto font = lettrine::font::Font::memory_face(file, 0, 0.0f);
    ASSERT_TRUE(font);
    // A face turned into a handle directly by face_to_ffi, not opened through open_face, is
    // refused in the same way.
    LT_Face bare = face_to_ffi(lettrine::api::Face(std::move(*font)), true, std::nullopt);
    EXPECT_EQ(LT_Set_Char_Size(bare, 825), LT_Err_Invalid_Size_Handle);

    // Units per em 0 (no face opens that way; set by hand): the request
    // divides by zero.
    auto zero = open_face(file);
    ASSERT_TRUE(zero);
    // units_per_em is written after opening, through the test's editable view of the face data.
    lettrine_test::editable_data(zero->face_state->font()).head.units_per_em = 0;
    EXPECT_EQ(LT_Set_Char_Size(*zero, 825), LT_Err_Divide_By_Zero);
}

TEST(FaceOps, WindowsFntTakesOnlyItsOwnSize) {
    const auto file = lettrine_test::fnt_file();  // 10 points at 96 dpi in a 13 px cell
    auto face = open_face(file);
    ASSERT_TRUE(face);
    // The file's one size is 13 px, so 12 px in 26.6 is refused and 13 px is accepted.
    EXPECT_EQ(LT_Set_Char_Size(*face, 12 * 64), LT_Err_Invalid_Pixel_Size);
    EXPECT_EQ(LT_Set_Char_Size(*face, 13 * 64), LT_Err_Ok);
    EXPECT_EQ(face->size_metrics.y_ppem, 13);
}

TEST(FaceOps, KerningScaledWithTheSmallPpemRule) {
    const Bytes file = minimal_face().build();
    auto face = open_face(file);
    ASSERT_TRUE(face);
    // No kern table and no overrides: nothing.
    EXPECT_EQ(LT_Pair_Kerning(*face, 1, 2), 0);
    *face->kerning_overrides = std::vector<KerningOverride>{{1, 2, -80}, {1, 3, 7}, {3, 4, 0x8000}, {5, 6, -1}};
    struct Case {
        std::uint32_t left, right;
        std::int64_t x_scale;
        std::uint16_t x_ppem;
        std::int64_t expected;
    };
    // Each value is the override's units scaled by x_scale in 16.16 and rounded; below 25 ppem its
    // magnitude is then multiplied by ppem and divided by 25 with +12 rounding, keeping the sign.
    // Glyph 0x10001 kerns nothing, although its low 16 bits give 1, which has a pair with 2.
    const Case cases[] = {
        {1, 2, 0x147AE, 20, -82},   // scaled to -102, then 102 * 20 / 25
        {1, 2, 0x147AE, 25, -102},  // 25 ppem and above: only scaled
        {3, 4, 0x10000, 25, 0x8000},
        {5, 6, 0x8000, 30, -1},     // -0.5 rounds away from zero
        {1, 3, 0x10000, 10, 3},     // 7 * 10 / 25 = 2.8, with the rule's +12 rounding: 3
        {1, 4, 0x10000, 10, 0},     // missing pair
        {0x10001, 2, 0x10000, 30, 0},
        {1, 2, std::int64_t{1} << 62, 30, -(std::int64_t{80} << 46)},  // wide scale, no overflow
    };
    for (const Case& c : cases) {
        face->size_metrics.x_scale = c.x_scale;
        face->size_metrics.x_ppem = c.x_ppem;
        // size_metrics is set directly, so the kerning reads these values without any size
        // request.
        EXPECT_EQ(LT_Pair_Kerning(*face, c.left, c.right), c.expected) << c.left << "," << c.right << " @" << c.x_ppem;
    }
}

TEST(FaceOps, DejaVuSansOpensSizesMapsAndKerns) {
    const auto bytes = lettrine_test::read_font_file(lettrine_test::kDejaVuSans);
    if (!bytes) GTEST_SKIP() << "DejaVuSans is not installed";
    auto face = open_face(*bytes);
    ASSERT_TRUE(face);
    // The face reads the caller's buffer in place: its base and size are those of bytes.
    EXPECT_EQ(face->stream.base, bytes->data());  // the caller's buffer
    EXPECT_EQ(face->stream.size, bytes->size());
    EXPECT_NE(face->stream.pos, 0u);  // DejaVu Sans has a 'cvt ' table
    EXPECT_FALSE(face->otvalid_present);
    EXPECT_FALSE(face->gxvalid_present);
    ASSERT_EQ(LT_Select_Charmap(*face, LT_ENCODING_UNICODE), LT_Err_Ok);
    ASSERT_EQ(LT_Set_Char_Size(*face, 825), LT_Err_Ok);
    EXPECT_EQ(face->size_metrics.x_ppem, 13);
    const std::uint32_t a = LT_Glyph_Index_For_Char(*face, 'A');
    const std::uint32_t v = LT_Glyph_Index_For_Char(*face, 'V');
    EXPECT_EQ(a, 36u);
    EXPECT_EQ(v, 57u);
    // The kern table's A-V value, scaled to 13 ppem and shrunk by 13/25;
    // fontTools' value is checked against this in the Python tests.
    const std::int64_t units = lettrine::tt::kern::kern_value(*face->face_state->font().data().kern_pairs, 36, 57);
    ASSERT_LT(units, 0);
    // 26400 is the x_scale that 825 gives at 2048 units per em, as in CharSizeOutcomes; the shift
    // rounds the 16.16 product.
    const std::int64_t scaled = (units * 26400 - 1 + 0x8000) >> 16;
    // The negative value is made positive, scaled by 13/25 with +12 rounding, and negated again.
    EXPECT_EQ(LT_Pair_Kerning(*face, a, v), -((-scaled * 13 + 12) / 25));
    // A glyph index above 0xFFFF on either side gives 0, even though its low 16 bits name the
    // kerned A or V.
    EXPECT_EQ(LT_Pair_Kerning(*face, a + 0x10000, v), 0);
    EXPECT_EQ(LT_Pair_Kerning(*face, a, v + 0x10000), 0);
}

TEST(FaceOps, OpenRefusalsAndLibraryModules) {
    const Bytes garbage = Bytes().zeros(4).text(std::string(200, 'x'));
    // Four zero bytes followed by 200 'x' match no known format.
    const auto refused = LT_Open_Memory_Face(LT_Library{}, garbage, 0);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), LT_Err_Unknown_File_Format);
    const Bytes file = minimal_face().build();
    // Face index 3 on a file with one face is refused as an invalid argument.
    const auto beyond = LT_Open_Memory_Face(LT_Library{}, file, 3);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error(), LT_Err_Invalid_Argument);

    LT_Library library;
    // A module named "gxvalid" added at slot 5 makes the face report gxvalid_present, while
    // otvalid_present stays false.
    library.added_modules[5] = "gxvalid";
    // The library value, 7 followed by 31 zeros, is carried into the face unchanged.
    library.value = std::array<std::uint8_t, 32>{7};
    const auto face = LT_Open_Memory_Face(library, file, 0);
    ASSERT_TRUE(face);
    EXPECT_TRUE(face->gxvalid_present);
    EXPECT_FALSE(face->otvalid_present);
    EXPECT_EQ(face->library, library.value);
    EXPECT_EQ(kDefaultModuleNames.front(), "autofitter");
    EXPECT_EQ(kDefaultModuleNames[7], "winfonts");
    EXPECT_EQ(kDefaultModuleNames.back(), "ot-svg");
}

TEST(FaceOps, CffFacesDrawWithAFixedRandomSeed) {
    const auto bytes = lettrine_test::read_font_file("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf");
    if (!bytes) GTEST_SKIP() << "NimbusSans is not installed";
    const auto face = open_face(*bytes);
    ASSERT_TRUE(face);
    const auto& cff = face->face_state->font().data().cff;
    ASSERT_TRUE(cff);
    // The CFF generator's state starts at the fixed seed 123456789.
    EXPECT_EQ(cff->random->value, 123456789u);
    ASSERT_TRUE(face->ps_font_info);
    EXPECT_EQ(face->ps_font_info->family_name, std::optional<std::string>("Nimbus Sans"));
}

TEST(FaceOps, PaletteForegroundOnlyOnSfntFaces) {
    const Bytes file = minimal_face().build();
    auto face = open_face(file);
    ASSERT_TRUE(face);
    // On an sfnt face the colour is stored and the flag is set.
    LT_Palette_Set_Foreground_Color(*face, {0x30, 0x20, 0x10, 0xFF});
    EXPECT_TRUE(*face->palette_foreground_set);
    EXPECT_EQ(*face->palette_foreground_color, (LT_Color{0x30, 0x20, 0x10, 0xFF}));

    const auto fnt = lettrine_test::fnt_file();
    auto bitmap = open_face(fnt);
    ASSERT_TRUE(bitmap);
    // On a Windows FNT face the call changes nothing: the flag stays false and the colour stays
    // all zero.
    LT_Palette_Set_Foreground_Color(*bitmap, {1, 2, 3, 4});
    EXPECT_FALSE(*bitmap->palette_foreground_set);
    EXPECT_EQ(*bitmap->palette_foreground_color, LT_Color{});
}

TEST(Type1GlyphNames, NamesThatDenoteCharacters) {
    using lettrine::font::char_code_for_glyph_name;
    using lettrine::font::glyph_index_by_name;
    // Names are cut at the first "." before lookup; "uni" needs exactly four upper-case hex digits
    // and "u" four to six, so "uni00e9", "uni00E9A", "u12" and "u1234567" denote nothing; other
    // names come from a fixed list, on which "AE", "Space" and "1" denote nothing.
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"A", 0x41},          {"z", 0x7A},           {"A.sc", 0x41},        {"uni00E9", 0xE9},
        {"uni00e9", {}},      {"uni00E9.alt", 0xE9}, {"uni00E", {}},        {"uni00E9A", {}},
        {"u1F600", 0x1F600},  {"u0041", 0x41},       {"u10FFFF", 0x10FFFF}, {"u1234567", {}},
        {"u12", {}},          {"space", 32},         {"nine", 57},          {"Tcommaaccent", 538},
        {"fraction", 8725},   {"mu.alt", 956},       {".notdef", {}},       {"AE", {}},
        {"Space", {}},        {"", {}},              {"1", {}},
    };
    for (const auto& [name, code] : cases) EXPECT_EQ(char_code_for_glyph_name(name), code) << name;

    const std::vector<std::string> names = {".notdef", "B", "A.sc", "A", "uni0041", "space"};
    EXPECT_EQ(glyph_index_by_name(names, 0x41), 2u);  // the first whose cut name denotes A
    EXPECT_EQ(glyph_index_by_name(names, 0x20), 5u);
    // A character that no name denotes gives 0.
    EXPECT_EQ(glyph_index_by_name(names, 0x43), 0u);
    // Glyphs from 65536 on are never found.
    std::vector<std::string> many(0x10001, "x");
    many.back() = "Q";
    EXPECT_EQ(glyph_index_by_name(many, 'Q'), 0u);
    many[0xFFFF] = "Q";
    EXPECT_EQ(glyph_index_by_name(many, 'Q'), 0xFFFFu);
}

TEST(FaceOps, Type1FacesMapCharactersByGlyphName) {
    using lettrine_test::type1::charstring;
    lettrine_test::type1::PfbFont pfb;
    // Drops the default glyphs so that indexes follow the listed names.
    pfb.glyphs.clear();
    for (const char* name : {".notdef", "B", "A.sc", "A", "uni0041", "space", "uni00e9"}) {
        pfb.glyphs.push_back({name, charstring({0, 500, "hsbw", "endchar"})});
    }
    const Bytes file = pfb.pfb();
    auto face = open_face(file.v);
    ASSERT_TRUE(face);
    // Charmap 0, selected on opening and again for Unicode: the first
    // glyph whose name, cut at its first ".", denotes the character.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(LT_Glyph_Index_For_Char(*face, 'A'), 2u);
        EXPECT_EQ(LT_Glyph_Index_For_Char(*face, 'B'), 1u);
        EXPECT_EQ(LT_Glyph_Index_For_Char(*face, ' '), 5u);
        EXPECT_EQ(LT_Glyph_Index_For_Char(*face, 0xE9), 0u);  // lower-case hexadecimal denotes nothing
        EXPECT_EQ(LT_Glyph_Index_For_Char(*face, 'C'), 0u);
        ASSERT_EQ(LT_Select_Charmap(*face, LT_ENCODING_UNICODE), LT_Err_Ok);
    }
}

}  // namespace
