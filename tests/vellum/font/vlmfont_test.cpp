#include "vellum/font/vlmfont.hpp"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/compute/telemetry.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using vellum::error::VlmError;
using vellum::font::vlmfont::DeferredSheet;
using vellum::font::vlmfont::GETMASK_FAILURE;
using vellum::font::vlmfont::GlyphImage;
using vellum::font::vlmfont::VlmFont;
using vellum::font::vlmfont::VlmFontTextInput;
using vellum::font::vlmfont::VlmGlyph;
using vellum::image::Image;
using Record = std::array<std::int16_t, 10>;  // dx dy dst_x0 dst_y0 dst_x1 dst_y1 src_x0 src_y0 src_x1 src_y1

using vellum_test::error_of;

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> table(const std::map<std::uint8_t, Record>& records) {
    std::vector<std::uint8_t> out(5120);
    for (const auto& [code, r] : records) {
        for (std::size_t i = 0; i < 10; ++i) {
            const auto v = static_cast<std::uint16_t>(r[i]);
            out[code * 20 + 2 * i] = static_cast<std::uint8_t>(v >> 8);
            out[code * 20 + 2 * i + 1] = static_cast<std::uint8_t>(v & 0xFF);
        }
    }
    return out;
}

std::vector<std::uint8_t> descriptor(const std::map<std::uint8_t, Record>& records, std::string_view head = "") {
    auto out = bytes_of(std::string("VLMfont\n;;;;;;10;\n") + std::string(head) + "DATA\n");
    const auto t = table(records);
    out.insert(out.end(), t.begin(), t.end());
    return out;
}

// An "L" sheet whose pixel (x, y) is 1 + x + 10 * y: every source pixel is
// told apart in a mask.
GlyphImage numbered_sheet(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> px(w * h);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) px[y * w + x] = static_cast<std::uint8_t>(1 + x + 10 * y);
    return Image::frombytes("L", w, h, px).value();
}

VlmFont font_of(const std::map<std::uint8_t, Record>& records, GlyphImage sheet = numbered_sheet(6, 4)) {
    auto font = VlmFont::from_vlmfont_glyph_data(descriptor(records), std::move(sheet));
    EXPECT_TRUE(font.has_value()) << font.error();
    return font ? std::move(*font) : VlmFont{};
}

TEST(VlmFontDescriptor, Errors) {
    const auto t = table({});
    const auto with_table = [&](std::string head, std::size_t table_bytes) {
        auto out = bytes_of(head);
        out.insert(out.end(), t.begin(), t.begin() + static_cast<std::ptrdiff_t>(std::min(table_bytes, t.size())));
        out.resize(head.size() + table_bytes, 0);
        return out;
    };
    const VlmError not_vlm = VlmError::syntax_error("Not a VLMfont file");
    const VlmError wrong_size = VlmError::value_error("descriptor table has wrong size");
    struct Case {
        std::vector<std::uint8_t> data;
        std::optional<VlmError> error;
    };
    const Case cases[] = {
        {bytes_of("VLMfon"), not_vlm},
        {with_table("VLMfont\r\nx\nDATA\n", 5120), not_vlm},
        {with_table("vlmfont\nx\nDATA\n", 5120), not_vlm},
        {bytes_of("VLMfont\nno line end"), wrong_size},
        {with_table("VLMfont\nx\nDATA", 5120), wrong_size},
        {with_table("VLMfont\nx\nDATA\n", 5119), wrong_size},
        {with_table("VLMfont\nx\nDATA\n", 5120), std::nullopt},
        {with_table("VLMfont\nx\nDATA\n", 5121), std::nullopt},
        // The second line is skipped even when it reads "DATA".
        {with_table("VLMfont\nDATA\n", 5120), wrong_size},
        {with_table("VLMfont\nDATA\nDATA\n", 5120), std::nullopt},
        // "DATA " is an information line, not the table marker.
        {with_table("VLMfont\nx\nDATA \n", 5120), wrong_size},
    };
    for (const Case& c : cases) {
        auto font = VlmFont::from_vlmfont_glyph_data(c.data, numbered_sheet(2, 2));
        const std::string shown(c.data.begin(), c.data.begin() + std::min<std::ptrdiff_t>(20, c.data.size()));
        if (c.error) {
            ASSERT_FALSE(font.has_value()) << shown;
            EXPECT_EQ(error_of(font), *c.error) << shown;
        } else {
            EXPECT_TRUE(font.has_value()) << shown << ": " << font.error();
        }
    }
}

TEST(VlmFontDescriptor, KeepsInformationLines) {
    auto font = VlmFont::from_vlmfont_glyph_data(descriptor({}, "one\n\ntwo\r\n"), numbered_sheet(2, 2));
    ASSERT_TRUE(font.has_value());
    const std::vector<std::string> want{"one\n", "\n", "two\r\n"};
    std::vector<std::string> got;
    for (const auto line : font->info_lines()) got.emplace_back(line.begin(), line.end());
    EXPECT_EQ(got, want);
}

TEST(VlmFontDescriptor, SheetModeIsCheckedFirst) {
    // An RGB sheet fails with the mode error even when the descriptor is bad.
    auto rgb = Image::new_("RGB", 2, 2, 0).value();
    auto font = VlmFont::from_vlmfont_glyph_data(bytes_of("junk"), rgb);
    ASSERT_FALSE(font.has_value());
    EXPECT_EQ(error_of(font), VlmError::type_error("invalid font image mode"));
    auto palette = Image::new_("P", 2, 2, 0).value();
    EXPECT_EQ(error_of(VlmFont::from_vlmfont_glyph_data(descriptor({}), palette)),
              VlmError::type_error("invalid font image mode"));
}

TEST(VlmFontDescriptor, ClipsRecordsToTheSheet) {
    // Sheet 6 x 4.
    VlmFont font = font_of({
        {'a', {6, 0, 0, -3, 4, 1, -2, 0, 4, 4}},   // left edge: dst_x0 moves right
        {'b', {6, 0, 1, -5, 9, 2, 2, -1, 10, 6}},  // top, right and bottom edges
        {'c', {6, 0, 0, -9, 1, 0, 0, 0, 1, 1}},    // unclipped; the topmost row
    });
    EXPECT_EQ(font.glyphs['a'], (VlmGlyph{6, 0, 2, -3, 4, 1, 0, 0, 4, 4}));
    EXPECT_EQ(font.glyphs['b'], (VlmGlyph{6, 0, 1, -4, 5, 0, 2, 0, 6, 4}));
    // ysize and baseline come from the clipped boxes: top -9, bottom 1.
    EXPECT_EQ(font.baseline, 9);
    EXPECT_EQ(font.ysize, 10);
    EXPECT_EQ(font.width, 6);
    EXPECT_EQ(font.mode, "L");
}

TEST(VlmFontText, IntoBytes) {
    auto latin = VlmFontTextInput{VlmFontTextInput::Str{"a\xC3\xA9\xC3\xBF"}}.into_bytes();
    EXPECT_EQ(latin.value(), (std::vector<std::uint8_t>{'a', 0xE9, 0xFF}));
    auto raw = VlmFontTextInput{VlmFontTextInput::Bytes{{0xE9, 0x00, 0x80}}}.into_bytes();
    EXPECT_EQ(raw.value(), (std::vector<std::uint8_t>{0xE9, 0x00, 0x80}));

    struct Case {
        std::string text;
        std::size_t position;
        std::string shown;
    };
    const Case cases[] = {
        {"\xE2\x82\xAC", 0, "\\u20ac"},              // €
        {"ab\xC3\xA9\xC4\x80z", 3, "\\u0100"},       // position counts characters, not bytes
        {"x\xF0\x9F\x98\x80", 1, "\\U0001f600"},     // beyond 16 bits
    };
    for (const Case& c : cases) {
        auto got = VlmFontTextInput{VlmFontTextInput::Str{c.text}}.into_bytes();
        ASSERT_FALSE(got.has_value());
        const auto* info = got.error().unicode_encode();
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->encoding, "latin-1");
        EXPECT_EQ(info->object, c.text);
        EXPECT_EQ(info->start, c.position);
        EXPECT_EQ(info->end, c.position + 1);
        EXPECT_EQ(info->reason, "ordinal not in range(256)");
        EXPECT_EQ(info->message, "'latin-1' codec can't encode character '" + c.shown + "' in position " +
                                     std::to_string(c.position) + ": ordinal not in range(256)");
    }
}

TEST(VlmFontText, WidthStopsAtZeroAndChecksLimits) {
    VlmFont font = font_of({{'a', {3, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, {'b', {-5, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
                            {'w', {32767, 0, 0, 0, 0, 0, 0, 0, 0, 0}}});
    EXPECT_EQ(font.textwidth(bytes_of(std::string("aab\0aaaa", 8))).value(), 1);
    EXPECT_EQ(font.textwidth(bytes_of("b")).value(), -5);
    EXPECT_EQ(font.textwidth({}).value(), 0);

    // 65,538 x 32,767 is 2^31 - 2; one more glyph passes 2^31 - 1.
    EXPECT_EQ(font.textwidth(std::vector<std::uint8_t>(65538, 'w')).value(), 2147483646);
    EXPECT_EQ(error_of(font.textwidth(std::vector<std::uint8_t>(65539, 'w'))),
              VlmError::dimension_error("VLMfont text width overflow"));
    EXPECT_EQ(font.textwidth(std::vector<std::uint8_t>(1'000'000, 0)).value(), 0);
    EXPECT_EQ(error_of(font.textwidth(std::vector<std::uint8_t>(1'000'001, 0))),
              VlmError::value_error("too many characters in string"));
}

TEST(VlmFontMask, CopiesOverwritingAndClipsColumns) {
    // Sheet 6 x 4 with numbered pixels; 'a' is the 2x2 box at (1, 1) drawn
    // one row above the pen, advancing 1 so that glyphs overlap.
    VlmFont font = font_of({
        {'a', {1, 0, 0, -1, 2, 1, 1, 1, 3, 3}},
        {'L', {2, 0, -1, -1, 1, 1, 0, 0, 2, 2}},  // starts one column left of the pen
        {'h', {0, 0, 0, -1, 1, 0, 5, 3, 6, 4}},
    });
    ASSERT_EQ(font.ysize, 2);
    ASSERT_EQ(font.baseline, 1);
    auto mask = font.getmask(bytes_of("aa"));
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->width, 2);
    EXPECT_EQ(mask->height, 2);
    // Second 'a' at x 1 overwrites column 1 (12 -> 12; 22 -> 22) and its
    // second column falls outside the mask.
    EXPECT_EQ(mask->pixels, (std::vector<std::uint8_t>{12, 12, 22, 22}));

    mask = font.getmask(bytes_of("La"));
    ASSERT_TRUE(mask.has_value());
    // 'L' lands at x -1..0 (only source column 1 is kept), then 'a' at x 2..3.
    EXPECT_EQ(mask->width, 3);
    EXPECT_EQ(mask->pixels, (std::vector<std::uint8_t>{2, 0, 12, 12, 0, 22}));
}

TEST(VlmFontMask, SkipsRowsOutsideTheMask) {
    // 'd' moves the pen down a row per glyph, 'u' three rows up: glyphs that
    // land above or below the one-row mask must not be written anywhere.
    VlmFont font = font_of({{'d', {1, 1, 0, -1, 1, 0, 0, 0, 1, 1}}, {'u', {1, -3, 0, -1, 1, 0, 1, 0, 2, 1}}});
    ASSERT_EQ(font.ysize, 1);
    ASSERT_EQ(font.baseline, 1);
    auto mask = font.getmask(bytes_of("ddd"));
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->pixels, (std::vector<std::uint8_t>{1, 0, 0}));
    // Up out of the mask, then down through it again: rows -3, -2 and -1 are
    // skipped and the last glyph is back on row 0.
    mask = font.getmask(bytes_of("udddd"));
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(mask->pixels, (std::vector<std::uint8_t>{2, 0, 0, 0, 1}));
}

TEST(VlmFontMask, Errors) {
    const Record bad_width{1, 0, 0, -1, 2, 0, 0, 0, 1, 1};    // destination 2 wide, source 1
    const Record inverted{1, 0, 0, -1, -1, 0, 1, 0, 0, 1};   // source box of width -1
    const Record down{1, 32767, 0, 0, 0, 0, 0, 0, 0, 0};
    const Record back{-1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const Record plain{1, 0, 0, -1, 1, 0, 0, 0, 1, 1};
    VlmFont font = font_of({{'w', bad_width}, {'i', inverted}, {'d', down}, {'b', back}, {'p', plain}});
    const VlmError failure = VlmError::system_error(GETMASK_FAILURE);
    EXPECT_EQ(error_of(font.getmask(bytes_of("pw"))), failure);
    EXPECT_EQ(error_of(font.getmask(bytes_of("pi"))), failure);
    EXPECT_EQ(error_of(font.getmask(bytes_of("b"))), VlmError::value_error("VLMfont text width is negative"));
    // Pen y starts at the baseline (1) and passes 2^31 - 1 after 65,539
    // steps of 32,767.
    std::vector<std::uint8_t> many(65540, 'd');
    many[0] = 'p';
    EXPECT_EQ(error_of(font.getmask(many)), VlmError::dimension_error("VLMfont pen y overflow"));
    // A glyph before the zero byte is checked, the ones after it are not.
    EXPECT_TRUE(font.getmask(bytes_of(std::string("p\0w", 3))).has_value());

    // A line height of 0: empty text is an empty mask, any other a failure.
    VlmFont flat = font_of({{'x', {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}});
    ASSERT_EQ(flat.ysize, 0);
    auto empty = flat.getmask({});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->width, 0);
    EXPECT_TRUE(empty->pixels.empty());
    EXPECT_EQ(error_of(flat.getmask(bytes_of("x"))), failure);
}

TEST(VlmFontMask, DeferredSheetFailsOnlyAtMask) {
    VlmFont font = font_of({{'p', {1, 0, 0, -1, 1, 0, 0, 0, 1, 1}}}, GlyphImage(DeferredSheet{8, 3}));
    EXPECT_EQ(font.mode, "1");
    EXPECT_EQ(font.sheet, std::vector<std::uint8_t>(24, 0));
    EXPECT_EQ(font.textwidth(bytes_of("pp")).value(), 2);
    EXPECT_EQ(error_of(font.getmask(bytes_of("p"))), VlmError::system_error(GETMASK_FAILURE));
    EXPECT_TRUE(font.getmask({}).has_value());
}

TEST(VlmFontMask, CountsTheMaskAllocation) {
    VlmFont font = font_of({{'p', {3, 0, 0, -2, 1, 0, 0, 0, 1, 2}}});
    vellum::compute::set_pipeline_telemetry_enabled(true);
    vellum::compute::reset_execution_stores();
    auto mask = font.getmask(bytes_of("ppp"));
    const auto [count, bytes] = vellum::compute::pipeline_allocation_counters();
    vellum::compute::set_pipeline_telemetry_enabled(false);
    ASSERT_TRUE(mask.has_value());
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(bytes, 9u * 2u);
}

TEST(VlmFontDefault, Figures) {
    auto font = VlmFont::load_default();
    ASSERT_TRUE(font.has_value()) << font.error();
    EXPECT_EQ(font->mode, "1");
    EXPECT_EQ(font->width, 798);
    EXPECT_EQ(font->height, 20);
    EXPECT_EQ(font->ysize, 11);
    EXPECT_EQ(font->baseline, 9);
    EXPECT_TRUE(font->info.empty());
    int non_zero = 0;
    for (int code = 0; code < 256; ++code) {
        const VlmGlyph& g = font->glyphs[code];
        const bool used = (code >= 32 && code <= 126) || code >= 161;
        if (g != VlmGlyph{}) ++non_zero;
        if (!used) {
            EXPECT_EQ(g, VlmGlyph{}) << code;
            continue;
        }
        EXPECT_EQ(g.dx, 6) << code;
        EXPECT_EQ(g.dy, 0) << code;
        EXPECT_GE(g.dst_y0, -9) << code;
        EXPECT_LE(g.dst_y1, 2) << code;
        if (code == ' ') continue;
        // Every printable glyph has ink inside its cell.
        auto mask = font->getmask(std::vector<std::uint8_t>{static_cast<std::uint8_t>(code)});
        ASSERT_TRUE(mask.has_value());
        EXPECT_NE(std::count(mask->pixels.begin(), mask->pixels.end(), 255), 0) << code;
    }
    EXPECT_EQ(non_zero, 190);
    EXPECT_EQ(font->textwidth(bytes_of("Hello")).value(), 30);
}

}  // namespace
