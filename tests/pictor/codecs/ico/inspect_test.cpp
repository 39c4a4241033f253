/*
 * Tests ICO and CUR inspection against hand-built and committed files. For each file, the summary
 * of the entry that decoding chooses must match the decoded image through expect_info_of_decode.
 * For cursors the summary must also carry the hotspot from the directory entry's two 16-bit
 * fields. The error cases check that malformed headers and bitmaps fail with the expected kind,
 * message, offset and stage name: ico_header, ico_dib, or ico_cur_dib for cursors.
 */
#include "pictor/codecs/ico/inspect.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pictor/codecs/ico/decode.hpp"
#include "tests/pictor/codecs/ico/ico_test_support.hpp"

namespace {

using namespace ico_test;
using bmp_test::append;
using bmp_test::Edits;
using bmp_test::expect_failures;
using bmp_test::expect_info_of_decode;
using bmp_test::failure_of;
using bmp_test::FailureCase;
using bmp_test::Flat;
using bmp_test::read_file;
using pictor::codecs::ico::inspect::inspect;
using pictor::types::ImageFormat;
using pictor::types::ImageInfo;
using pictor::types::ImageMode;
using Kind = pictor::codecs::error::CodecError::Kind;
using Hotspot = std::optional<std::pair<std::uint16_t, std::uint16_t>>;


// Flattens an inspect result into the Flat failure form that expect_failures compares.
Flat inspect_fails(const Bytes& file) { return failure_of(inspect(file)); }

// Inspection reports the entry that decoding chooses, with its size and mode.
TEST(IcoInspect, IcotoolFilesAgreeWithTheDecoder) {
    struct Case {
        const char* file;
        std::uint8_t bit_depth;
        Hotspot hotspot;
    };
    const Case cases[] = {
        {"bmp_mixed.ico", 32, std::nullopt},
        {"png_mixed.ico", 4, std::nullopt},  // a 4-bit palette PNG
        {"cursor_bmp.cur", 8, Hotspot{{3, 5}}},
        {"cursor_png.cur", 8, Hotspot{{7, 9}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = read_file(kDir + c.file);
        auto info = inspect(file);
        ASSERT_TRUE(info.has_value()) << info.error().debug_string();
        auto img = pictor::codecs::ico::decode::decode(file, nullptr);
        ASSERT_TRUE(img.has_value());
        expect_info_of_decode(*info, *img, ImageFormat::Ico);
        EXPECT_EQ(info->cursor_hotspot, c.hotspot);
        EXPECT_EQ(info->bit_depth, c.bit_depth);
    }
}

TEST(IcoInspect, IconBitmapSummary) {
    // 3 x 2 at 24 bits: each 9-byte row is padded to 12, so 24 colour bytes, and the mask uses one
    // 4-byte row per pixel row, so 8.
    const Bytes dib = icon_dib(3, 2, 24, 0, {}, Bytes(24, 0), Bytes(8, 0));
    auto info = inspect(container(1, {{3, 2, 1, 24, dib}}));
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->mode, ImageMode::Rgba8);
    EXPECT_EQ(info->width, 3u);
    EXPECT_EQ(info->height, 2u);
    EXPECT_EQ(info->bit_depth, 24);
    EXPECT_FALSE(info->palette.has_value());
    // Entries of 16 x 16, 256 x 256 (stored as 0) and 256 x 255: the 0 x 0 entry is chosen.
    const Bytes wide = icon_dib(7, 7, 24, 0, {}, Bytes(24 * 7, 0), Bytes(4 * 7, 0));
    // The reported width of 7 is the chosen bitmap's own width, not the 256 from its directory
    // entry.
    auto chosen = inspect(container(1, {{16, 16, 1, 24, dib}, {0, 0, 1, 24, wide}, {0, 255, 1, 24, dib}}));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->width, 7u);
}

// A cursor's bitmap entry is summarised as its icon twin's, whatever its depth, header size
// or row order; the cursor adds its hotspot.
TEST(IcoInspect, CursorBitmapsAsIcons) {
    struct Case {
        const char* name;
        Bytes dib;
    };
    // The header size is set to 124 and the header is zero-extended to 124 bytes. Then come 8-byte
    // colour rows (2 pixels x 3 bytes, padded) and 4-byte mask rows, three of each.
    Bytes v5 = icon_dib(2, 3, 24, 0, {}, {}, {});
    put32(v5, 0, 124);
    v5.resize(124, 0);
    append(v5, Bytes(8 * 3 + 4 * 3, 0));
    // An 8-bit bitmap with 256 table entries; each 2-byte index row is padded to 4 bytes.
    Bytes top_down = icon_dib(2, 3, 8, 0, std::vector<std::uint32_t>(256, 0x123456), Bytes(4 * 3, 0), Bytes(4 * 3, 0));
    // A negative height, -6 (twice the 3 rows), marks top-down row order.
    put32(top_down, 8, static_cast<std::uint32_t>(-6));
    const Case cases[] = {
        {"1 bit, black and white", icon_dib(2, 3, 1, 0, {0, 0xFFFFFF}, Bytes(4 * 3, 0), Bytes(4 * 3, 0))},
        {"16 bits", icon_dib(2, 3, 16, 0, {}, Bytes(4 * 3, 0), Bytes(4 * 3, 0))},
        {"32 bits", icon_dib(2, 3, 32, 0, {}, Bytes(8 * 3, 0), Bytes(4 * 3, 0))},
        {"124-byte header", v5},
        {"top-down rows", top_down},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Type 2 makes the entry's two 16-bit fields, 9 and 11, the hotspot. as_icon reads the
        // same bytes as planes and bit count.
        const Bytes file = container(2, {{2, 3, 9, 11, c.dib}});
        auto cursor = inspect(file);
        auto icon = inspect(as_icon(file));
        ASSERT_TRUE(cursor.has_value()) << cursor.error().debug_string();
        ASSERT_TRUE(icon.has_value()) << icon.error().debug_string();
        EXPECT_EQ(cursor->mode, ImageMode::Rgba8);
        EXPECT_EQ(cursor->mode, icon->mode);
        EXPECT_EQ(cursor->width, 2u);
        EXPECT_EQ(cursor->height, 3u);
        EXPECT_EQ(cursor->bit_depth, icon->bit_depth);
        EXPECT_FALSE(cursor->palette.has_value());
        EXPECT_EQ(cursor->cursor_hotspot, (Hotspot{{9, 11}}));
        EXPECT_FALSE(icon->cursor_hotspot.has_value());
        auto img = pictor::codecs::ico::decode::decode(file, nullptr);
        ASSERT_TRUE(img.has_value()) << img.error().debug_string();
        expect_info_of_decode(*cursor, *img, ImageFormat::Ico);
    }
}

TEST(IcoInspect, Errors) {
    const Bytes dib = icon_dib(1, 1, 24, 0, {}, {0, 0, 0, 0}, {0, 0, 0, 0});
    const Bytes good = container(1, {{1, 1, 1, 24, dib}});
    const Edits with{good};
    // All offsets are in the file: the header at 0, the directory entry's size field at 14, and
    // the bitmap at 22.
    const FailureCase cases[] = {
        {"reserved", with([](Bytes& b) { b[0] = 1; }),
         {Kind::Malformed, "invalid ICO reserved header field", 0, "ico_header", 0}},
        {"type 0", with([](Bytes& b) { b[2] = 0; }), {Kind::Malformed, "invalid ICO container type", 2, "ico_header", 0}},
        {"count 256", with([](Bytes& b) {
             b[4] = 0;
             b[5] = 1;
         }),
         {Kind::Malformed, "invalid ICO directory count", 4, "ico_header", 0}},
        {"bitmap cut", with([](Bytes& b) {
             // A DIB height of 6 means three rows, which need 40 + 12 + 12 = 64 bytes, while the
             // entry says its payload is 48.
             put32(b, 22 + 8, 6);  // three rows
             put32(b, 14, 48);
         }),
         {Kind::Malformed, "truncated ICO bitmap payload", 22, "ico_dib", 0}},
        {"cursor bitmap cut", [&] {
             Bytes c = with([](Bytes& b) {
                 put32(b, 22 + 8, 6);  // three rows
                 put32(b, 14, 48);
             });
             c[2] = 2;
             return c;
         }(),
         {Kind::Malformed, "truncated ICO bitmap payload", 22, "ico_cur_dib", 0}},
        {"cursor bitmap depth", [&] {
             // Bit count 3, written at offset 14 of the bitmap header.
             Bytes c = with([](Bytes& b) { put16(b, 22 + 14, 3); });
             c[2] = 2;
             return c;
         }(),
         {Kind::Unsupported, "unsupported ICO BMP pixel depth 3", 22, "ico_cur_dib", 0}},
        {"header size beyond the payload", with([](Bytes& b) { put32(b, 22, 100); }),
         {Kind::Malformed, "truncated ICO bitmap payload", 22, "ico_dib", 0}},
        {"4-bit index", container(1, {{1, 1, 1, 4, icon_dib(1, 1, 4, 3, {0, 0, 0}, {0x30, 0, 0, 0}, {0, 0, 0, 0})}}),
         {Kind::Malformed, "4-bit ICO pixel references a missing palette entry", 22, "ico_dib", 0}},
    };
    expect_failures(cases, inspect_fails);
}

}  // namespace
