// The fixed sizes a face record lists for Windows FNT, BDF, PCF and
// embedded-strike faces.
#include "../font/bitmap_fixtures.hpp"
#include "face_support.hpp"

#include "lettrine/ffi/handles/fixed_sizes.hpp"
#include "lettrine/font/font_face.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using lettrine::ffi::handles::available_sizes;
using lettrine::ffi::handles::LT_Bitmap_Size;
using lettrine::font::Font;
using lettrine::tables::FontData;

std::vector<LT_Bitmap_Size> sizes_of(std::span<const std::uint8_t> file) {
    auto font = Font::memory_face(file, 0, 0.0f);
    EXPECT_TRUE(font.has_value()) << (font ? "" : font.error().display());
    return font ? available_sizes(*font) : std::vector<LT_Bitmap_Size>{};
}

std::vector<LT_Bitmap_Size> sizes_of(const std::string& text) {
    return sizes_of(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(FixedSizes, WindowsFntCellLimitsTheNominalSize) {
    struct Case {
        std::uint32_t points, v_res;
        LT_Bitmap_Size expected;
    };
    const Case cases[] = {
        // 12 points at 96 dpi ask for 1024 (16 px), more than the 13 px cell.
        {12, 96, {14, 7, 624, 832, 832}},
        // 10 points give 853, rounded to 832: kept with the nominal size.
        {10, 96, {14, 7, 640, 832, 832}},
        // Resolution 0 means 72 dpi: 8 points are 8 px.
        {8, 0, {14, 7, 512, 0, 512}},
    };
    for (const Case& c : cases) {
        auto file = lettrine_test::fnt_file();
        lettrine_test::Sink s{file};
        s.put16le(68, c.points);
        s.put16le(70, c.v_res);
        s.put16le(72, 144);  // horizontal resolution
        const auto sizes = sizes_of(s.v);
        ASSERT_EQ(sizes.size(), 1u) << c.points;
        LT_Bitmap_Size expected = c.expected;
        // x_ppem follows the final size at 144 dpi, rounded to whole pixels.
        expected.x_ppem = ((expected.size * 144 + 36) / 72 + 32) & ~std::int64_t{63};
        EXPECT_EQ(sizes[0], expected) << c.points;
    }
}

const std::string kBdfHeader = "STARTFONT 2.1\nFONT -x-Tiny-Medium-R-Normal--10-100-75-75-C-60-ISO10646-1\n";

std::string bdf(const std::string& size_line, const std::string& properties) {
    std::string text = kBdfHeader + size_line + "\nFONTBOUNDINGBOX 6 10 0 -2\n";
    if (!properties.empty()) text += "STARTPROPERTIES 1\n" + properties + "ENDPROPERTIES\n";
    return text + "CHARS 1\nSTARTCHAR A\nENCODING 65\nBBX 6 2 0 0\nBITMAP\nFC\n84\nENDCHAR\nENDFONT\n";
}

TEST(FixedSizes, BdfFromPropertiesElseTheSizeLine) {
    struct Case {
        const char* name;
        std::string text;
        LT_Bitmap_Size expected;
    };
    const Case cases[] = {
        // The bounding box gives ascent 8 and descent 2; the SIZE line the
        // point size (10 -> 640) and 75 dpi both ways.
        {"no properties", bdf("SIZE 10 75 75", ""), {10, 7, 640, 667, 667}},
        {"properties",
         bdf("SIZE 10 75 75",
             "FONT_ASCENT 9\nFONT_DESCENT 3\nAVERAGE_WIDTH -57\nPOINT_SIZE 120\nPIXEL_SIZE -13\n"
             "RESOLUTION_X 150\nRESOLUTION_Y 75\n"),
         {12, 6, 765, 1664, 832}},
        {"limits",
         bdf("SIZE 10 0 0", "FONT_ASCENT 99999\nFONT_DESCENT -5\nAVERAGE_WIDTH 400000\nPOINT_SIZE 400000\n"
                            "PIXEL_SIZE 40000\n"),
         {32767, 32767, 32767, 0x1FFFC0, 0x1FFFC0}},
        {"huge SIZE line", bdf("SIZE 40000 72 72", ""), {10, 7, 32767, 32767, 32767}},
        {"SIZE line saturates", bdf("SIZE 99999999999999999999 72 72", ""), {10, 7, 32767, 32767, 32767}},
        {"no point size", bdf("SIZE 0 0 0", "AVERAGE_WIDTH 80\n"), {10, 8, 512, 512, 512}},
        // Resolutions from the SIZE line, unless a property gives one (even 0).
        {"line resolutions", bdf("SIZE 10 150 75", "PIXEL_SIZE 10\n"), {10, 7, 640, 1280, 640}},
        {"zero resolution property", bdf("SIZE 10 150 75", "RESOLUTION_Y 0\nPIXEL_SIZE 10\n"), {10, 7, 640, 640, 640}},
    };
    for (const Case& c : cases) {
        const auto sizes = sizes_of(c.text);
        ASSERT_EQ(sizes.size(), 1u) << c.name;
        EXPECT_EQ(sizes[0], c.expected) << c.name;
    }
}

TEST(FixedSizes, PcfFromItsProperties) {
    auto tables = lettrine_test::pcf_tables();
    tables[0] = lettrine_test::pcf_properties({{"FAMILY_NAME", std::string("Tiny")},
                                               {"POINT_SIZE", std::int32_t{100}},
                                               {"PIXEL_SIZE", std::int32_t{10}},
                                               {"RESOLUTION_X", std::int32_t{150}},
                                               {"RESOLUTION_Y", std::int32_t{75}},
                                               {"AVERAGE_WIDTH", std::int32_t{60}},
                                               {"FONT_ASCENT", std::int32_t{8}},
                                               {"FONT_DESCENT", std::int32_t{2}}});
    const auto sizes = sizes_of(lettrine_test::pcf_file(tables));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0], (LT_Bitmap_Size{10, 6, 638, 1280, 640}));
    // A negative resolution is no resolution: PCF has no SIZE line to fall
    // back on, so x follows y.
    tables[0] = lettrine_test::pcf_properties({{"PIXEL_SIZE", std::int32_t{10}}, {"RESOLUTION_X", std::int32_t{-150}},
                                               {"RESOLUTION_Y", std::int32_t{75}}});
    const auto negative = sizes_of(lettrine_test::pcf_file(tables));
    ASSERT_EQ(negative.size(), 1u);
    EXPECT_EQ(negative[0].x_ppem, 640);
    EXPECT_EQ(negative[0].y_ppem, 640);
}

// A bare SFNT font record holding strikes, for the strike rules alone.
Font strike_font(std::uint16_t upem, bool with_os2) {
    auto fd = std::make_shared<FontData>();
    fd->head.units_per_em = upem;
    if (with_os2) {
        fd->os2.emplace();
        fd->os2->version = 4;
        fd->os2->x_avg_char_width = 500;
    }
    fd->hhea.ascender = 800;
    fd->hhea.descender = -200;
    fd->hhea.line_gap = 90;
    Font font;
    font.font_data = fd;
    return font;
}

lettrine::tt::sbit::SbitStrike strike(std::uint8_t ppem_x, std::uint8_t ppem_y, std::int8_t asc, std::int8_t desc,
                                      std::int8_t min_after = 0, std::int8_t vert_asc = 0, std::int8_t vert_desc = 0) {
    lettrine::tt::sbit::SbitStrike s;
    s.ppem_x = ppem_x;
    s.ppem_y = ppem_y;
    s.ascender = asc;
    s.descender = desc;
    s.min_after_bl = min_after;
    s.vert_ascender = vert_asc;
    s.vert_descender = vert_desc;
    return s;
}

TEST(FixedSizes, EmbeddedStrikeHeightsAndWidths) {
    Font font = strike_font(1000, true);
    auto& fd = lettrine_test::editable_data(font);
    fd.sbit.emplace();
    fd.sbit->strikes = {strike(12, 12, 10, -2),          strike(13, 12, 9, 3, -3), strike(12, 12, 9, 3),
                        strike(12, 12, 0, 0, 0, 7, -1),  strike(12, 16, 0, 0),     strike(12, 12, 5, 5),
                        strike(0, 12, 10, -2),           strike(12, 0, 10, -2)};
    fd.sbix.emplace();  // the EBLC strikes win
    fd.sbix->strikes = {{0, 20, 72}};
    const std::vector<LT_Bitmap_Size> expected = {
        {12, 6, 768, 768, 768},
        {12, 7, 768, 832, 768},   // descender 3 read as -3: the minimum below the baseline is negative
        {6, 6, 768, 768, 768},    // 3 kept positive
        {8, 6, 768, 768, 768},    // the vertical metrics stand in
        {16, 6, 1024, 768, 1024}, // nothing at all: the y ppem
        {12, 6, 768, 768, 768},   // a zero difference: the y ppem
    };
    EXPECT_EQ(available_sizes(font), expected);

    // Without a usable OS/2 table the width is the x ppem.
    fd.os2->version = 0xFFFF;
    EXPECT_EQ(available_sizes(font)[1].width, 13);
    fd.os2.reset();
    EXPECT_EQ(available_sizes(font)[0].width, 12);
}

TEST(FixedSizes, SbixStrikesScaleTheLineHeight) {
    Font font = strike_font(1000, true);
    auto& fd = lettrine_test::editable_data(font);
    fd.sbix.emplace();
    fd.sbix->strikes = {{0, 20, 72}, {0, 0, 72}, {0, 40, 144}};
    // 1090 units at 20 ppem: 21.8 px, floored.
    EXPECT_EQ(available_sizes(font),
              (std::vector<LT_Bitmap_Size>{{21, 10, 1280, 1280, 1280}, {43, 20, 2560, 2560, 2560}}));
    // A line that goes below zero floors downwards.
    fd.hhea.ascender = 0;
    fd.hhea.descender = 300;
    fd.hhea.line_gap = 0;
    EXPECT_EQ(available_sizes(font)[0].height, -6);
    // No units per em: the largest scale, the height saturating.
    Font zero = strike_font(0, false);
    auto& zero_data = lettrine_test::editable_data(zero);
    zero_data.sbix.emplace();
    zero_data.sbix->strikes = {{0, 20, 72}};
    EXPECT_EQ(available_sizes(zero), (std::vector<LT_Bitmap_Size>{{32767, 20, 1280, 1280, 1280}}));
}

TEST(FixedSizes, OutlineFacesHaveNone) {
    EXPECT_TRUE(available_sizes(strike_font(1000, true)).empty());
}

}  // namespace
