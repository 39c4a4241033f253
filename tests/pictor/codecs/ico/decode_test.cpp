#include "pictor/codecs/ico/decode.hpp"
#include "pictor/codecs/ico/inspect.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pictor/codecs/png/encode.hpp"
#include "tests/pictor/codecs/ico/ico_test_support.hpp"

namespace {

using namespace ico_test;
using bmp_test::append;
using bmp_test::Edits;
using bmp_test::expect_failures;
using bmp_test::failure_of;
using bmp_test::success_of;
using bmp_test::FailureCase;
using bmp_test::Flat;
using bmp_test::read_file;
using pictor::codecs::ico::decode::decode;
using pictor::codecs::ico::decode::decode_entry;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using Kind = pictor::codecs::error::CodecError::Kind;
using Hotspot = std::optional<std::pair<std::uint16_t, std::uint16_t>>;


DecodedImage must_decode(const Bytes& file) { return success_of(decode(file, nullptr)); }

Flat must_fail(const Bytes& file) { return failure_of(decode(file, nullptr)); }

// Compares RGBA pixels; with `mask_alpha` the expected alpha is cut at 127 (an AND mask). The
// colour of fully transparent pixels is not compared (icotool stores it as black).
void expect_pixels(std::span<const std::uint8_t> got, const Bytes& want, bool mask_alpha) {
    ASSERT_EQ(got.size(), want.size());
    std::size_t bad = 0;
    for (std::size_t i = 0; i < want.size(); i += 4) {
        const std::uint8_t a = mask_alpha ? (want[i + 3] > 127 ? 255 : 0) : want[i + 3];
        const bool colour_matters = a != 0;
        if (got[i + 3] != a || (colour_matters && !std::equal(&got[i], &got[i] + 3, &want[i]))) ++bad;
    }
    EXPECT_EQ(bad, 0u);
}

// Files written by icoutils' icotool from the committed sources.
TEST(IcoDecode, IcotoolIconWithBitmapEntries) {
    const Bytes file = read_file(kDir + "bmp_mixed.ico");
    // The largest entry, 48 x 48 at 32 bits, is chosen; its alpha is kept exactly.
    const DecodedImage img = must_decode(file);
    EXPECT_EQ(img.width, 48u);
    EXPECT_EQ(img.mode, ImageMode::Rgba8);
    EXPECT_FALSE(img.cursor_hotspot.has_value());
    expect_pixels(img.pixels, source_rgba("s48"), false);
    // The 4-bit and 8-bit entries take their transparency from the AND mask.
    const char* names[] = {"s16", "s24", "s32"};
    for (std::uint16_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        auto entry = decode_entry(file, i, false, nullptr);
        ASSERT_TRUE(entry.has_value()) << entry.error().debug_string();
        std::uint32_t w = 0;
        const Bytes want = source_rgba(names[i], &w);
        EXPECT_EQ(entry->width, w);
        EXPECT_EQ(entry->height, w);
        expect_pixels(entry->pixels, want, true);
    }
}

TEST(IcoDecode, IcotoolIconWithPngEntries) {
    const Bytes file = read_file(kDir + "png_mixed.ico");
    // The 256 x 256 entry (size bytes 0, 0) is a PNG stream.
    const DecodedImage img = must_decode(file);
    ASSERT_EQ(img.width, 256u);
    ASSERT_EQ(img.height, 256u);
    const std::uint8_t cols[4][3] = {{250, 10, 10}, {10, 200, 30}, {20, 30, 240}, {240, 240, 0}};
    Bytes want;
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            want.insert(want.end(), cols[(x / 32 + y / 64) % 4], cols[(x / 32 + y / 64) % 4] + 3);
            want.push_back(x < 16 ? 0 : 255);
        }
    }
    expect_pixels(to_rgba(img), want, true);
    // The 64 x 64 PNG entry and the 16 x 16 bitmap entry beside it.
    auto png64 = decode_entry(file, 1, false, nullptr);
    ASSERT_TRUE(png64.has_value()) << png64.error().debug_string();
    expect_pixels(to_rgba(*png64), source_rgba("s64"), false);
    auto bmp16 = decode_entry(file, 0, false, nullptr);
    ASSERT_TRUE(bmp16.has_value());
    expect_pixels(bmp16->pixels, source_rgba("s16"), true);
}

TEST(IcoDecode, IcotoolCursors) {
    // A bitmap cursor decodes as its icon twin does (an 8-bit entry here): RGBA with the AND
    // mask as transparency. The hotspot comes from the directory.
    const Bytes cur = read_file(kDir + "cursor_bmp.cur");
    const DecodedImage bmp = must_decode(cur);
    EXPECT_EQ(bmp.mode, ImageMode::Rgba8);
    EXPECT_EQ(bmp.cursor_hotspot, (Hotspot{{3, 5}}));
    expect_pixels(bmp.pixels, source_rgba("s32"), true);
    const DecodedImage icon = must_decode(as_icon(cur));
    EXPECT_EQ(icon.pixels, bmp.pixels);
    EXPECT_FALSE(icon.cursor_hotspot.has_value());
    // A PNG cursor decodes through the PNG decoder and still carries its hotspot.
    const DecodedImage png = must_decode(read_file(kDir + "cursor_png.cur"));
    EXPECT_EQ(png.cursor_hotspot, (Hotspot{{7, 9}}));
    expect_pixels(to_rgba(png), source_rgba("s48"), false);
}

// A cursor's bitmap at every depth gives its icon twin's pixels and mode; only the hotspot
// (bytes 4 and 6 of its directory entry) sets it apart. 3 x 2 pixels; the AND mask makes the
// left pixel of the top row and the right one of the bottom row transparent.
TEST(IcoDecode, CursorsDecodeAsTheirIconTwins) {
    const Bytes mask = {0x20, 0, 0, 0, 0x80, 0, 0, 0};  // stored bottom row first
    const std::uint8_t mask_alpha[6] = {0, 255, 255, 255, 255, 0};
    std::vector<std::uint32_t> table16;
    for (std::uint32_t i = 0; i < 16; ++i) table16.push_back(0x110000 * i + 0x000F00 * (15 - i) + 3 * i);
    std::vector<std::uint32_t> table256;
    for (std::uint32_t i = 0; i < 256; ++i) table256.push_back((i * 0x010307) & 0xFFFFFF);
    auto rgb = [](std::uint32_t e) {
        return Bytes{static_cast<std::uint8_t>(e >> 16), static_cast<std::uint8_t>(e >> 8),
                     static_cast<std::uint8_t>(e)};
    };
    struct Case {
        std::uint16_t bits;
        std::vector<std::uint32_t> table;
        Bytes rows;     // stored bottom row first, padded
        Bytes colours;  // RGB, or RGBA at 32 bits, top row first
    };
    auto indexed = [&](const std::vector<std::uint32_t>& table, std::initializer_list<unsigned> indices) {
        Bytes out;
        for (unsigned i : indices) append(out, rgb(table[i]));
        return out;
    };
    const Case cases[] = {
        {1, {0x000000, 0xFFFFFF}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}, indexed({0x000000, 0xFFFFFF}, {0, 1, 0, 1, 0, 1})},
        {4, table16, {0x12, 0x30, 0, 0, 0xAB, 0xC0, 0, 0}, indexed(table16, {10, 11, 12, 1, 2, 3})},
        {8, table256, {1, 2, 3, 0, 200, 201, 255, 0}, indexed(table256, {200, 201, 255, 1, 2, 3})},
        {24, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0},
         {13, 12, 11, 16, 15, 14, 19, 18, 17, 3, 2, 1, 6, 5, 4, 9, 8, 7}},
        {32, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24},
         {15, 14, 13, 16, 19, 18, 17, 20, 23, 22, 21, 24, 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits");
        Bytes want;
        for (std::size_t i = 0; i < 6; ++i) {
            if (c.bits == 32) {
                append(want, Bytes(&c.colours[4 * i], &c.colours[4 * i] + 4));  // its own alpha
            } else {
                append(want, Bytes(&c.colours[3 * i], &c.colours[3 * i] + 3));
                want.push_back(mask_alpha[i]);
            }
        }
        const Bytes dib = icon_dib(3, 2, c.bits, 0, c.table, c.rows, mask);
        const Bytes cursor_file = container(2, {{3, 2, 4, 6, dib}});
        const DecodedImage cursor = must_decode(cursor_file);
        const DecodedImage icon = must_decode(as_icon(cursor_file));
        EXPECT_EQ(cursor.mode, ImageMode::Rgba8);
        EXPECT_EQ(icon.mode, ImageMode::Rgba8);
        EXPECT_EQ(cursor.pixels, want);
        EXPECT_EQ(icon.pixels, want);
        EXPECT_EQ(cursor.cursor_hotspot, (Hotspot{{4, 6}}));
        EXPECT_FALSE(icon.cursor_hotspot.has_value());
        // Inspection agrees, the hotspot included.
        auto info = pictor::codecs::ico::inspect::inspect(cursor_file);
        ASSERT_TRUE(info.has_value()) << info.error().debug_string();
        EXPECT_EQ(info->mode, ImageMode::Rgba8);
        EXPECT_EQ(info->bit_depth, c.bits);
        EXPECT_EQ(info->cursor_hotspot, (Hotspot{{4, 6}}));
    }
}

TEST(IcoDecode, MaskAndAlphaRules) {
    // 2 x 1 at 24 bits: XOR row of 6 bytes padded to 8, mask row of 4 bytes.
    const Bytes xor24 = {1, 2, 3, 4, 5, 6, 0, 0};
    auto decode24 = [&](std::uint8_t mask) {
        return must_decode(container(1, {{2, 1, 1, 24, icon_dib(2, 1, 24, 0, {}, xor24, {mask, 0, 0, 0})}})).pixels;
    };
    EXPECT_EQ(decode24(0x00), (Bytes{3, 2, 1, 255, 6, 5, 4, 255}));
    EXPECT_EQ(decode24(0xFF), (Bytes{3, 2, 1, 0, 6, 5, 4, 0}));
    EXPECT_EQ(decode24(0x40), (Bytes{3, 2, 1, 255, 6, 5, 4, 0}));
    // 32 bits keep their alpha whatever the mask says.
    const Bytes xor32 = {1, 2, 3, 77, 4, 5, 6, 0};
    EXPECT_EQ(must_decode(container(1, {{2, 1, 1, 32, icon_dib(2, 1, 32, 0, {}, xor32, {0xFF, 0, 0, 0})}})).pixels,
              (Bytes{3, 2, 1, 77, 6, 5, 4, 0}));
    // ...unless every alpha byte is zero: such icons keep their transparency in the
    // AND mask, and reading the zeros as alpha would make the whole icon vanish.
    const Bytes xor32_no_alpha = {1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(must_decode(container(1, {{2, 1, 1, 32, icon_dib(2, 1, 32, 0, {}, xor32_no_alpha, {0x40, 0, 0, 0})}}))
                  .pixels,
              (Bytes{3, 2, 1, 255, 6, 5, 4, 0}));
}

// An entry whose data ends after its colour bitmap, without room for the AND mask, has no
// mask: every pixel is opaque, its colours those of the same entry with an all-clear mask.
// No mask is ever read from the colour bytes. 32 x 32 pixels of busy colour bytes (whose
// last mask-sized bytes, read as a mask, would clear hundreds of pixels).
TEST(IcoDecode, EntriesWithoutTheirMaskAreOpaque) {
    const std::uint32_t side = 32;
    const std::uint64_t mask_bytes = 4 * side;
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 256; ++i) table.push_back((i * 0x0A0503u + 0x102030u) & 0xFFFFFF);
    for (std::uint16_t bits : {1, 4, 8, 16, 24, 32}) {
        const std::uint64_t stride = (std::uint64_t{side} * bits / 8 + 3) / 4 * 4;
        Bytes rows(stride * side);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<std::uint8_t>(i * 151 + i / 7);
        // At 32 bits every alpha byte is zero, so the mask is what decides.
        if (bits == 32) {
            for (std::size_t i = 3; i < rows.size(); i += 4) rows[i] = 0;
        }
        const std::vector<std::uint32_t> colours(table.begin(), table.begin() + (bits <= 8 ? (1u << bits) : 0));
        const Bytes with_mask = icon_dib(side, side, bits, 0, colours, rows, Bytes(mask_bytes, 0));
        Bytes half_mask = with_mask;
        half_mask.resize(with_mask.size() - mask_bytes / 2);
        Bytes some_clear = with_mask;
        some_clear[with_mask.size() - mask_bytes] = 0x80;  // the first pixel of the bottom row
        Bytes after_mask = some_clear;
        after_mask.insert(after_mask.end(), 64, 0x00);
        for (std::uint16_t type : {1, 2}) {
            SCOPED_TRACE(testing::Message() << bits << " bits, " << (type == 1 ? "icon" : "cursor"));
            auto entry = [&](const Bytes& dib) { return must_decode(container(type, {{32, 32, 1, 2, dib}})); };
            const DecodedImage want = entry(with_mask);
            ASSERT_EQ(want.pixels.size(), 4u * side * side);
            for (std::size_t i = 3; i < want.pixels.size(); i += 4) ASSERT_EQ(want.pixels[i], 255) << i;
            for (const Bytes& maskless : {Bytes(with_mask.begin(), with_mask.end() - mask_bytes), half_mask}) {
                const DecodedImage got = entry(maskless);
                EXPECT_EQ(got.mode, ImageMode::Rgba8);
                EXPECT_EQ(got.pixels, want.pixels);
            }
            // A mask that is there is read as before, and bytes after it are not.
            for (const Bytes& masked : {some_clear, after_mask}) {
                Bytes expect(want.pixels.begin(), want.pixels.end());
                expect[4 * (side * (side - 1)) + 3] = 0;
                EXPECT_EQ(entry(masked).pixels, expect);
            }
        }
    }
}

TEST(IcoDecode, PaletteEntries) {
    std::vector<std::uint32_t> table16;
    for (std::uint32_t i = 0; i < 16; ++i) table16.push_back(0x010101 * (i + 1));
    // 8 bits, 16-entry table: index 200 is black, opaque or transparent by its mask bit.
    const Bytes dib8 = icon_dib(3, 1, 8, 16, table16, {2, 200, 200, 0}, {0x20, 0, 0, 0});
    EXPECT_EQ(must_decode(container(1, {{3, 1, 1, 8, dib8}})).pixels,
              (Bytes{3, 3, 3, 255, 0, 0, 0, 255, 0, 0, 0, 0}));
    // 4 bits with colours used 8: a pixel of 15 is refused before any output.
    const Bytes dib4 = icon_dib(2, 1, 4, 8, std::vector<std::uint32_t>(8, 0), {0x1F, 0, 0, 0}, {0, 0, 0, 0});
    const Bytes file4 = container(1, {{2, 1, 1, 4, dib4}});
    EXPECT_EQ(must_fail(file4),
              (Flat{Kind::Malformed, "4-bit ICO pixel references a missing palette entry", 22, "ico_dib", 0}));
    // 1 bit with a single colour: a set bit has no entry.
    const Bytes dib1 = icon_dib(1, 1, 1, 1, {0xFF0000}, {0x80, 0, 0, 0}, {0, 0, 0, 0});
    EXPECT_EQ(must_fail(container(1, {{1, 1, 1, 1, dib1}})).message,
              "1-bit ICO pixel references a missing palette entry");
    // 1 bit, two colours: colours by index.
    const Bytes two = icon_dib(2, 1, 1, 0, {0x102030, 0x405060}, {0x40, 0, 0, 0}, {0x80, 0, 0, 0});
    EXPECT_EQ(must_decode(container(1, {{2, 1, 1, 1, two}})).pixels, (Bytes{0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 255}));
}

TEST(IcoDecode, BlackWhiteCursorKeepsItsMask) {
    // A 1-bit cursor with a black, white table is RGBA like its icon twin, transparent where
    // its AND mask is set (through the BMP reader it opened as "1", the mask ignored).
    const Bytes dib =
        icon_dib(8, 2, 1, 0, {0x000000, 0xFFFFFF}, {0xF0, 0, 0, 0, 0x0F, 0, 0, 0}, {0xFF, 0, 0, 0, 0x0F, 0, 0, 0});
    const DecodedImage img = must_decode(container(2, {{8, 2, 4, 6, dib}}));
    EXPECT_EQ(img.mode, ImageMode::Rgba8);
    Bytes want;
    for (int x = 0; x < 8; ++x) append(want, x < 4 ? Bytes{0, 0, 0, 255} : Bytes{255, 255, 255, 0});  // top row
    for (int x = 0; x < 8; ++x) append(want, x < 4 ? Bytes{255, 255, 255, 0} : Bytes{0, 0, 0, 0});
    EXPECT_EQ(img.pixels, want);
    EXPECT_EQ(img.cursor_hotspot, (Hotspot{{4, 6}}));
}

// Header fields that place or order the bitmap's parts: the header's size, a negative
// (top-down) height, and the AND mask right after the XOR bitmap even when the payload runs on.
TEST(IcoDecode, HeaderSizeRowOrderAndMaskPlace) {
    const Bytes rows24 = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};  // 2 x 2, stored bottom-up
    const Bytes mask = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
    const Bytes want = {9, 8, 7, 0, 12, 11, 10, 255, 3, 2, 1, 255, 6, 5, 4, 0};
    const Bytes dib40 = icon_dib(2, 2, 24, 0, {}, rows24, mask);
    for (std::uint16_t type : {1, 2}) {
        SCOPED_TRACE(type == 1 ? "icon" : "cursor");
        EXPECT_EQ(must_decode(container(type, {{2, 2, 0, 0, dib40}})).pixels, want);
        // A 108- or 124-byte header: the pixels follow it.
        for (std::uint32_t size : {52u, 108u, 124u}) {
            Bytes dib(dib40.begin(), dib40.begin() + 40);
            put32(dib, 0, size);
            dib.resize(size, 0);
            append(dib, rows24);
            append(dib, mask);
            EXPECT_EQ(must_decode(container(type, {{2, 2, 0, 0, dib}})).pixels, want) << size;
        }
        // Bytes after the mask are not read as the mask.
        Bytes longer = dib40;
        longer.insert(longer.end(), 8, 0xFF);
        EXPECT_EQ(must_decode(container(type, {{2, 2, 0, 0, longer}})).pixels, want);
        // A negative height: XOR rows and mask rows both stored top row first.
        Bytes top_down = dib40;
        put32(top_down, 8, static_cast<std::uint32_t>(-4));
        EXPECT_EQ(must_decode(container(type, {{2, 2, 0, 0, top_down}})).pixels,
                  (Bytes{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 255}));
    }
    // With a colour table, the table follows the header too.
    Bytes dib8(40, 0);
    put32(dib8, 0, 108);
    put32(dib8, 4, 1);
    put32(dib8, 8, 2);
    put16(dib8, 14, 8);
    put32(dib8, 32, 2);
    dib8.resize(108, 0xEE);
    append(dib8, {10, 20, 30, 0, 40, 50, 60, 0, 1, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(must_decode(container(1, {{1, 1, 1, 8, dib8}})).pixels, (Bytes{60, 50, 40, 255}));
}

// 16-bit entries read their colours as a 16-bit BMP does (5-5-5, or bit-field masks, the
// channel scaled as there) with the AND mask as transparency.
TEST(IcoDecode, SixteenBitEntries) {
    const Bytes mask = {0x40, 0, 0, 0};
    // 0x7C00 red, 0x4210 (16, 16, 16) -> 131.
    const Bytes dib = icon_dib(2, 1, 16, 0, {}, {0x00, 0x7C, 0x10, 0x42}, mask);
    for (std::uint16_t type : {1, 2}) {
        const DecodedImage img = must_decode(container(type, {{2, 1, 0, 0, dib}}));
        EXPECT_EQ(img.mode, ImageMode::Rgba8);
        EXPECT_EQ(img.pixels, (Bytes{255, 0, 0, 255, 131, 131, 131, 0}));
    }
    // Bit fields 5-6-5: the masks follow a 40-byte header and the pixels follow them...
    Bytes fields = icon_dib(2, 1, 16, 0, {}, {}, {});
    put32(fields, 16, 3);
    for (std::uint32_t m : {0xF800u, 0x07E0u, 0x001Fu})
        fields.insert(fields.end(), {static_cast<std::uint8_t>(m), static_cast<std::uint8_t>(m >> 8), 0, 0});
    append(fields, {0xE0, 0x07, 0x1F, 0x00});
    append(fields, mask);
    EXPECT_EQ(must_decode(container(2, {{2, 1, 0, 0, fields}})).pixels, (Bytes{0, 255, 0, 255, 0, 0, 255, 0}));
    // ...or lie inside a larger header.
    Bytes v5 = Bytes(fields.begin(), fields.begin() + 52);
    put32(v5, 0, 124);
    v5.resize(124, 0);
    append(v5, {0xE0, 0x07, 0x1F, 0x00});
    append(v5, mask);
    EXPECT_EQ(must_decode(container(1, {{2, 1, 0, 0, v5}})).pixels, (Bytes{0, 255, 0, 255, 0, 0, 255, 0}));
    // A zero colour mask is refused, as in a BMP file.
    put32(fields, 44, 0);
    EXPECT_EQ(must_fail(container(2, {{2, 1, 0, 0, fields}})),
              (Flat{Kind::Unsupported, "unsupported BMP bitfields layout", 22, "ico_cur_dib", 0}));
}

TEST(IcoDecode, EntryChoice) {
    auto dib = [](std::uint32_t side) {
        const std::uint64_t stride = (3 * side + 3) / 4 * 4;
        return icon_dib(side, side, 24, 0, {}, Bytes(stride * side, 0), Bytes((side + 31) / 32 * 4 * side, 0));
    };
    // 16, 256 (stored as 0) and 48: the 256 entry wins.
    EXPECT_EQ(must_decode(container(1, {{16, 16, 1, 24, dib(16)}, {0, 0, 1, 24, dib(256)}, {48, 48, 1, 24, dib(48)}}))
                  .width,
              256u);
    // Equal areas: the first entry wins (its payload says 3 x 3).
    EXPECT_EQ(must_decode(container(1, {{32, 32, 1, 24, dib(3)}, {32, 32, 1, 24, dib(5)}})).width, 3u);
}

TEST(IcoDecode, ContainerErrors) {
    const Bytes dib = icon_dib(1, 1, 24, 0, {}, {0, 0, 0, 0}, {0, 0, 0, 0});
    const Bytes good = container(1, {{1, 1, 1, 24, dib}});
    const Edits with{good};
    const FailureCase cases[] = {
        {"5 bytes", Bytes(good.begin(), good.begin() + 5), {Kind::NeedMore, "truncated ICO header", 0, "ico_header", 6}},
        {"reserved", with([](Bytes& b) { b[1] = 1; }),
         {Kind::Malformed, "ICO reserved header field is nonzero", 0, "ico_header", 0}},
        {"type 3", with([](Bytes& b) { b[2] = 3; }),
         {Kind::Malformed, "ICO container type is neither icon nor cursor", 2, "ico_header", 0}},
        {"count 0", with([](Bytes& b) { b[4] = 0; }),
         {Kind::Malformed, "ICO directory count is empty or exceeds Vellum's limit", 4, "ico_header", 0}},
        {"count 256", with([](Bytes& b) {
             b[4] = 0;
             b[5] = 1;
         }),
         {Kind::Malformed, "ICO directory count is empty or exceeds Vellum's limit", 4, "ico_header", 0}},
        {"directory cut", with([](Bytes& b) { b[4] = 5; }),
         {Kind::NeedMore, "truncated ICO directory", 6, "ico_directory", 86}},
        {"empty size", with([](Bytes& b) { put32(b, 14, 0); }),
         {Kind::Malformed, "ICO directory entry has an empty size", 14, "ico_entry", 0}},
        {"empty offset", with([](Bytes& b) { put32(b, 18, 0); }),
         {Kind::Malformed, "ICO directory entry has an empty offset", 18, "ico_entry", 0}},
        {"payload beyond the file", Bytes(good.begin(), good.end() - 1),
         {Kind::NeedMore, "ICO entry payload is out of bounds", 22, "ico_entry", 22 + 48}},
        {"bitmap cut: NeedMore becomes Malformed", with([](Bytes& b) { put32(b, 14, 20); }),
         {Kind::Malformed, "truncated ICO DIB header", 22, "ico_dib", 0}},
        {"24-bit XOR bitmap cut", with([](Bytes& b) {
             put32(b, 22 + 8, 4);  // two rows
             b.resize(22 + 44);
             put32(b, 14, 44);
         }),
         {Kind::Malformed, "truncated 24-bit ICO bitmap", 22, "ico_dib", 0}},
        {"depth 2", with([](Bytes& b) { put16(b, 22 + 14, 2); }),
         {Kind::Unsupported, "unsupported ICO BMP pixel depth 2", 22, "ico_dib", 0}},
        {"depth 64", with([](Bytes& b) { put16(b, 22 + 14, 64); }),
         {Kind::Unsupported, "unsupported ICO BMP pixel depth 64", 22, "ico_dib", 0}},
        {"header size beyond the payload", with([](Bytes& b) { put32(b, 22, 200); }),
         {Kind::Malformed, "truncated 24-bit ICO bitmap", 22, "ico_dib", 0}},
        {"width 0", with([](Bytes& b) { put32(b, 22 + 4, 0); }),
         {Kind::Malformed, "ICO DIB dimensions are empty or exceed the supported bounds", 22, "ico_dib", 0}},
        {"height field 1", with([](Bytes& b) { put32(b, 22 + 8, 1); }),
         {Kind::Malformed, "ICO DIB dimensions are empty or exceed the supported bounds", 22, "ico_dib", 0}},
        {"16384 x 16384 is over the pixel limit", with([](Bytes& b) {
             put32(b, 22 + 4, 16384);
             put32(b, 22 + 8, 32768);
         }),
         {Kind::Dimensions, "ICO image exceeds Vellum's decompression-bomb limit", 22, "ico_dib", 0}},
        // Past the supported bounds too: the pixel limit is the cause named.
        {"20000 x 20000 names the pixel limit", with([](Bytes& b) {
             put32(b, 22 + 4, 20000);
             put32(b, 22 + 8, 40000);
         }),
         {Kind::Dimensions, "ICO image exceeds Vellum's decompression-bomb limit", 22, "ico_dib", 0}},
        {"65535 x 65535 names the pixel limit", with([](Bytes& b) {
             put32(b, 22 + 4, 65535);
             put32(b, 22 + 8, 131070);
         }),
         {Kind::Dimensions, "ICO image exceeds Vellum's decompression-bomb limit", 22, "ico_dib", 0}},
        {"20000 wide but few pixels is out of bounds", with([](Bytes& b) { put32(b, 22 + 4, 20000); }),
         {Kind::Malformed, "ICO DIB dimensions are empty or exceed the supported bounds", 22, "ico_dib", 0}},
        {"negative height field is out of bounds", with([](Bytes& b) { put32(b, 22 + 8, 0xFFFF0000u); }),
         {Kind::Malformed, "ICO DIB dimensions are empty or exceed the supported bounds", 22, "ico_dib", 0}},
    };
    expect_failures(cases, must_fail);
}

TEST(IcoDecode, EntryReaderErrorsKeepTheirMessage) {
    // A cursor bitmap cut short: the bitmap reader's message, located at the ICO payload
    // under the cursor's identity.
    Bytes dib = icon_dib(4, 4, 24, 0, {}, Bytes(16 * 4, 0), {});
    dib.resize(60);
    EXPECT_EQ(must_fail(container(2, {{4, 4, 0, 0, dib}})),
              (Flat{Kind::Malformed, "truncated 24-bit ICO bitmap", 22, "ico_cur_dib", 0}));
    Bytes small(30, 0);
    put32(small, 0, 12);
    EXPECT_EQ(must_fail(container(2, {{4, 4, 0, 0, small}})),
              (Flat{Kind::Malformed, "truncated ICO DIB header", 22, "ico_cur_dib", 0}));
    // A PNG payload that is not a valid PNG stream: the PNG decoder's error, at "ico_png".
    const Bytes bad_png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0};
    const Flat f = must_fail(container(1, {{1, 1, 1, 32, bad_png}}));
    EXPECT_EQ(f.identity, "ico_png");
    EXPECT_EQ(f.offset, 22u);
    EXPECT_NE(f.kind, Kind::NeedMore);
}

TEST(IcoDecode, TokenUnits) {
    const Bytes dib = icon_dib(1, 3, 24, 0, {}, Bytes(12, 0), Bytes(12, 0));
    const Bytes file = container(1, {{1, 3, 1, 24, dib}, {1, 1, 1, 24, dib}});
    pictor::WorkBudgetToken token(~0ull, pictor::types::ResourceLimit::Unlimited);
    ASSERT_TRUE(decode(file, &token).has_value());
    // Entry, one per directory entry, one for the chosen entry, one per output row.
    EXPECT_EQ(token.tick(), 1u + 2u + 1u + 3u);
    pictor::WorkBudgetToken four(4, pictor::types::ResourceLimit::DecodeWorkUnits);
    auto r = decode(file, &four);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), Kind::WorkBudgetExceeded);
}

}  // namespace

namespace {

// Damaged files: random byte changes and cuts never crash the reader or the inspector, and
// whatever decodes has a pixel buffer that matches its size and mode.
TEST(IcoDecode, DamagedFilesAreHandled) {
    std::uint32_t seed = 777;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::size_t decoded = 0;
    for (const char* name : {"bmp_mixed.ico", "cursor_bmp.cur", "cursor_png.cur", "cursor_16bit_bitfields_v5.cur",
                             "icon_16bit_and_4bit_v4.ico"}) {
        const Bytes original = read_file(kDir + name);
        for (int round = 0; round < 400; ++round) {
            Bytes b = original;
            const int edits = 1 + static_cast<int>(next() % 4);
            for (int e = 0; e < edits; ++e) {
                // Mostly the directory and the first payload's header.
                const std::size_t span = next() % 2 ? 120 : b.size();
                b[next() % std::min(span, b.size())] = static_cast<std::uint8_t>(next());
            }
            if (next() % 4 == 0) b.resize(next() % b.size());
            auto r = decode(b, nullptr);
            (void)pictor::codecs::ico::inspect::inspect(b);
            if (!r) continue;
            ++decoded;
            EXPECT_EQ(pictor::types::pixel_byte_count(r->mode, r->width, r->height), r->pixels.size());
        }
    }
    EXPECT_GT(decoded, 0u);
}

}  // namespace
