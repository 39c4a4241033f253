#include "pictor/codecs/bmp/decode.hpp"
#include "pictor/codecs/bmp/inspect.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/pictor/codecs/bmp/bmp_test_support.hpp"

namespace {

using namespace bmp_test;
using pictor::codecs::bmp::decode::decode;
using pictor::codecs::bmp::decode::decode_rle;
using pictor::codecs::bmp::decode::extract_channel;
using pictor::types::ColorType;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using Kind = pictor::codecs::error::CodecError::Kind;

DecodedImage must_decode(const Bytes& file) { return success_of(decode(file, nullptr)); }

Flat must_fail(const Bytes& file) { return failure_of(decode(file, nullptr)); }

// Expands a decoded image to RGB triples (palette images through their palette).
Bytes to_rgb(const DecodedImage& img) {
    Bytes out;
    const std::size_t n = std::size_t{img.width} * img.height;
    for (std::size_t i = 0; i < n; ++i) {
        switch (img.mode) {
            case ImageMode::P8: {
                const std::size_t e = img.pixels[i];
                for (int c = 0; c < 3; ++c) out.push_back(img.palette->rgb.at(3 * e + c));
                break;
            }
            case ImageMode::L8:
                for (int c = 0; c < 3; ++c) out.push_back(img.pixels[i]);
                break;
            case ImageMode::Rgb8:
                for (int c = 0; c < 3; ++c) out.push_back(img.pixels[3 * i + c]);
                break;
            default: ADD_FAILURE() << "unexpected mode"; return out;
        }
    }
    return out;
}

// Files written by netpbm's ppmtobmp from the committed sources decode to the source pixels.
TEST(BmpDecode, NetpbmFilesMatchTheirSources) {
    struct Case {
        const char* bmp;
        const char* source;
        ImageMode mode;
    };
    const Case cases[] = {
        {"c2_1.bmp", "c2.ppm", ImageMode::P8},           {"c2_1_os2.bmp", "c2.ppm", ImageMode::P8},
        {"c16_4.bmp", "c16.ppm", ImageMode::P8},         {"c16_4_os2.bmp", "c16.ppm", ImageMode::P8},
        {"c200_8.bmp", "c200.ppm", ImageMode::P8},       {"c200_8_os2.bmp", "c200.ppm", ImageMode::P8},
        {"rgb_24.bmp", "rgb.ppm", ImageMode::Rgb8},      {"rgb_24_os2.bmp", "rgb.ppm", ImageMode::Rgb8},
    };
    const std::string dir = std::string(VELLUM_TEST_DATA) + "/bmp/";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bmp);
        const Pnm src = read_pnm(dir + c.source);
        const DecodedImage img = must_decode(read_file(dir + c.bmp));
        EXPECT_EQ(img.mode, c.mode);
        EXPECT_EQ(img.width, src.width);
        EXPECT_EQ(img.height, src.height);
        EXPECT_TRUE(img.validate().has_value());
        EXPECT_EQ(to_rgb(img), src.samples);
    }
}

// A black-and-white 1-bit file is bilevel: its rows are copied packed, set bits white.
TEST(BmpDecode, BlackWhiteOneBitFileIsBilevel) {
    const std::string dir = std::string(VELLUM_TEST_DATA) + "/bmp/";
    const Pnm src = read_pnm(dir + "bw.pbm");
    const DecodedImage img = must_decode(read_file(dir + "bw_1.bmp"));
    ASSERT_EQ(img.mode, ImageMode::L1);
    EXPECT_EQ(img.color_type, ColorType::L8);
    ASSERT_EQ(img.pixels.size(), src.height * ((src.width + 7) / 8));
    const std::size_t row = (src.width + 7) / 8;
    for (std::uint32_t y = 0; y < src.height; ++y) {
        for (std::uint32_t x = 0; x < src.width; ++x) {
            const bool white = (img.pixels[y * row + x / 8] >> (7 - x % 8)) & 1;
            EXPECT_EQ(white, src.samples[y * src.width + x] == 0) << x << "," << y;
        }
    }
}

TEST(BmpDecode, GreyTablesByBitCount) {
    // 1 bit, white then black: a palette image with two entries.
    {
        BmpLayout s{.width = 2, .height = 1, .bit_count = 1, .table = {0xFFFFFF, 0x000000}, .pixels = {0x40, 0, 0, 0}};
        const DecodedImage img = must_decode(build_bmp(s));
        EXPECT_EQ(img.mode, ImageMode::P8);
        EXPECT_EQ(img.pixels, (Bytes{0, 1}));
        EXPECT_EQ(img.palette->rgb, (Bytes{255, 255, 255, 0, 0, 0}));
    }
    // 8 bits with a black-and-white table of two entries stays a palette image: white is white.
    {
        BmpLayout s{.width = 2, .height = 1, .bit_count = 8, .colours_used = 2, .table = {0x000000, 0xFFFFFF},
                    .pixels = {0, 1, 0, 0}};
        const DecodedImage img = must_decode(build_bmp(s));
        EXPECT_EQ(img.mode, ImageMode::P8);
        EXPECT_EQ(to_rgb(img), (Bytes{0, 0, 0, 255, 255, 255}));
    }
    // 4 bits with the same table: also a palette image, not refused.
    {
        BmpLayout s{.width = 2, .height = 1, .bit_count = 4, .colours_used = 2, .table = {0x000000, 0xFFFFFF},
                    .pixels = {0x10, 0, 0, 0}};
        const DecodedImage img = must_decode(build_bmp(s));
        EXPECT_EQ(img.mode, ImageMode::P8);
        EXPECT_EQ(to_rgb(img), (Bytes{255, 255, 255, 0, 0, 0}));
    }
    // 8 bits with the full (i, i, i) ramp is grey: the indices are the samples.
    {
        BmpLayout s{.width = 3, .height = 1, .bit_count = 8, .pixels = {7, 200, 255, 0}};
        for (std::uint32_t i = 0; i < 256; ++i) s.table.push_back(i << 16 | i << 8 | i);
        const DecodedImage img = must_decode(build_bmp(s));
        EXPECT_EQ(img.mode, ImageMode::L8);
        EXPECT_FALSE(img.palette.has_value());
        EXPECT_EQ(img.pixels, (Bytes{7, 200, 255}));
    }
    // 4 bits with the sixteen-entry (i, i, i) table is refused, located just past the table.
    {
        BmpLayout s{.width = 1, .height = 1, .bit_count = 4, .pixels = {0, 0, 0, 0}};
        for (std::uint32_t i = 0; i < 16; ++i) s.table.push_back(i << 16 | i << 8 | i);
        EXPECT_EQ(must_fail(build_bmp(s)),
                  (Flat{Kind::Malformed, "Vellum rejects four-bit BMP grayscale palettes", 54 + 64, "bmp_palette", 0}));
    }
}

TEST(BmpDecode, SixteenBitLayouts) {
    // No compression: 5-5-5. 0x7FFF is white, 0x0421 is (8, 8, 8).
    {
        BmpLayout s{.width = 2, .height = 1, .bit_count = 16, .pixels = {0xFF, 0x7F, 0x21, 0x04}};
        const DecodedImage img = must_decode(build_bmp(s));
        EXPECT_EQ(img.mode, ImageMode::Rgb8);
        EXPECT_EQ(img.pixels, (Bytes{255, 255, 255, 8, 8, 8}));
    }
    // Bit fields 5-6-5: pure red, pure green, pure blue, and a mid value.
    {
        BmpLayout s{.width = 4, .height = 1, .bit_count = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F},
                    .pixels = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84}};
        const DecodedImage img = must_decode(build_bmp(s));
        EXPECT_EQ(img.mode, ImageMode::Rgb8);
        // 0x8410: red 16 of 31 -> 131, green 32 of 63 -> 129, blue 16 of 31 -> 131.
        EXPECT_EQ(img.pixels, (Bytes{255, 0, 0, 0, 255, 0, 0, 0, 255, 131, 129, 131}));
    }
}

// 16-bit bit fields with an alpha mask (at offset 66, in headers of 56 bytes and more) are
// RGBA, as 32-bit ones are: A1R5G5B5 and A4R4G4B4, alpha scaled to the full range (1 bit:
// 0 or 255; 4 bits: v x 17). The colours are those of the same file without its alpha mask.
TEST(BmpDecode, SixteenBitAlphaMasks) {
    struct Case {
        const char* name;
        std::uint32_t header_size;
        std::vector<std::uint32_t> masks;  // red, green, blue, alpha
        Bytes stored;                      // two pixels, little-endian
        Bytes want;                        // RGBA
    };
    // 0xFC00: alpha 1, red 31; 0x03FF: alpha 0, green and blue 31.
    const Bytes a1 = {0x00, 0xFC, 0xFF, 0x03};
    const Bytes a1_want = {255, 0, 0, 255, 0, 255, 255, 0};
    // 0xF00F: alpha 15, blue 15; 0x70F0: alpha 7, green 15.
    const Bytes a4 = {0x0F, 0xF0, 0xF0, 0x70};
    const Bytes a4_want = {0, 0, 255, 255, 0, 255, 0, 7 * 17};
    const Case cases[] = {
        {"A1R5G5B5, 56-byte header", 56, {0x7C00, 0x03E0, 0x001F, 0x8000}, a1, a1_want},
        {"A1R5G5B5, 108-byte header", 108, {0x7C00, 0x03E0, 0x001F, 0x8000}, a1, a1_want},
        {"A1R5G5B5, 124-byte header", 124, {0x7C00, 0x03E0, 0x001F, 0x8000}, a1, a1_want},
        {"A4R4G4B4, 56-byte header", 56, {0x0F00, 0x00F0, 0x000F, 0xF000}, a4, a4_want},
        {"A4R4G4B4, 108-byte header", 108, {0x0F00, 0x00F0, 0x000F, 0xF000}, a4, a4_want},
        {"A4R4G4B4, 124-byte header", 124, {0x0F00, 0x00F0, 0x000F, 0xF000}, a4, a4_want},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout s{.header_size = c.header_size, .width = 2, .height = -1, .bit_count = 16, .compression = 3,
                    .masks = c.masks, .pixels = c.stored};
        const DecodedImage img = must_decode(build_bmp(s));
        EXPECT_EQ(img.mode, ImageMode::Rgba8);
        EXPECT_EQ(img.color_type, ColorType::Rgba8);
        EXPECT_EQ(img.pixels, c.want);
        // Without the alpha mask: RGB, the same colours.
        s.masks[3] = 0;
        const DecodedImage rgb = must_decode(build_bmp(s));
        EXPECT_EQ(rgb.mode, ImageMode::Rgb8);
        EXPECT_EQ(rgb.pixels, (Bytes{c.want[0], c.want[1], c.want[2], c.want[4], c.want[5], c.want[6]}));
    }
    // No alpha mask to read: a 40-byte header holds the three colour masks only, a 52-byte
    // one too; without bit fields the masks are not read at all (5-5-5).
    for (std::uint32_t header_size : {40u, 52u}) {
        BmpLayout s{.header_size = header_size, .width = 2, .height = -1, .bit_count = 16, .compression = 3,
                    .masks = {0x7C00, 0x03E0, 0x001F}, .pixels = a1};
        EXPECT_EQ(must_decode(build_bmp(s)).mode, ImageMode::Rgb8) << header_size;
    }
    BmpLayout plain{.header_size = 124, .width = 2, .height = -1, .bit_count = 16,
                    .masks = {0x0F00, 0x00F0, 0x000F, 0xF000}, .pixels = a1};
    const DecodedImage img = must_decode(build_bmp(plain));
    EXPECT_EQ(img.mode, ImageMode::Rgb8);
    EXPECT_EQ(img.pixels, (Bytes{255, 0, 0, 0, 255, 255}));
}

TEST(BmpDecode, ThirtyTwoBitLayouts) {
    const Bytes px = {10, 20, 30, 40};  // stored blue, green, red, fourth byte
    // No compression: the fourth byte is ignored.
    {
        BmpLayout s{.width = 1, .height = 1, .bit_count = 32, .pixels = px};
        const DecodedImage img = must_decode(build_bmp(s));
        EXPECT_EQ(img.mode, ImageMode::Rgb8);
        EXPECT_EQ(img.pixels, (Bytes{30, 20, 10}));
    }
    // Bit fields in a 40-byte header carry no alpha mask.
    {
        BmpLayout s{.width = 1, .height = 1, .bit_count = 32, .compression = 3,
                    .masks = {0xFF0000, 0x00FF00, 0x0000FF}, .pixels = px};
        const DecodedImage img = must_decode(build_bmp(s));
        EXPECT_EQ(img.mode, ImageMode::Rgb8);
        EXPECT_EQ(img.pixels, (Bytes{30, 20, 10}));
    }
    // A 108-byte header with an alpha mask gives RGBA.
    {
        BmpLayout s{.header_size = 108, .width = 1, .height = 1, .bit_count = 32, .compression = 3,
                    .masks = {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}, .pixels = px};
        const DecodedImage img = must_decode(build_bmp(s));
        EXPECT_EQ(img.mode, ImageMode::Rgba8);
        EXPECT_EQ(img.color_type, ColorType::Rgba8);
        EXPECT_EQ(img.pixels, (Bytes{30, 20, 10, 40}));
    }
}

TEST(BmpDecode, RowOrder) {
    // Two rows of one 24-bit pixel, rows padded to four bytes.
    const Bytes rows = {1, 2, 3, 0, 4, 5, 6, 0};
    BmpLayout s{.width = 1, .height = 2, .bit_count = 24, .pixels = rows};
    EXPECT_EQ(must_decode(build_bmp(s)).pixels, (Bytes{6, 5, 4, 3, 2, 1}));  // bottom-up
    s.height = -2;
    EXPECT_EQ(must_decode(build_bmp(s)).pixels, (Bytes{3, 2, 1, 6, 5, 4}));  // top-down
}

TEST(BmpDecode, Rle8) {
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 8; ++i) table.push_back(i * 0x010203);
    // 4 x 3, bottom-up. File row 0: a run of one 5 and an absolute run 1 2 3 (padded to a
    // word), then an end of line on a full row, which adds nothing. File row 1: a delta of one
    // pixel, then a run of nine 7s cut at the row end. File row 2: an end of line at the start
    // of a row (nothing), then an absolute run that fills the canvas; no end-of-bitmap marker.
    const Bytes stream = {1, 5, 0, 3, 1, 2, 3, 0,  //
                          0, 0,                    //
                          0, 2, 1, 0, 9, 7,        //
                          0, 0,                    //
                          0, 4, 4, 3, 2, 1};
    BmpLayout s{.width = 4, .height = 3, .bit_count = 8, .compression = 1, .colours_used = 8, .table = table,
                .pixels = stream};
    const DecodedImage img = must_decode(build_bmp(s));
    ASSERT_EQ(img.mode, ImageMode::P8);
    EXPECT_EQ(img.pixels, (Bytes{4, 3, 2, 1,  //
                                 0, 7, 7, 7,  //
                                 5, 1, 2, 3}));
}

TEST(BmpDecode, Rle4OddAbsoluteRunsUseTheirLastByte) {
    std::vector<std::uint32_t> table;
    for (std::uint32_t i = 0; i < 16; ++i) table.push_back(i * 0x100000);
    // 5 x 2, top-down. Row 0: absolute run of 5 pixels in 3 bytes (+1 pad). Row 1: encoded run
    // of 5 alternating nibbles of 0xAB after an end of line.
    const Bytes stream = {0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 5, 0xAB};
    BmpLayout s{.width = 5, .height = -2, .bit_count = 4, .compression = 2, .table = table, .pixels = stream};
    const DecodedImage img = must_decode(build_bmp(s));
    EXPECT_EQ(img.pixels, (Bytes{1, 2, 3, 4, 5, 0xA, 0xB, 0xA, 0xB, 0xA}));
}

TEST(BmpDecode, RleFailures) {
    BmpLayout s{.width = 4, .height = 2, .bit_count = 8, .compression = 1, .colours_used = 2, .table = {0, 0xFFFFFF}};
    const std::uint32_t q = 54 + 8;  // pixel data offset
    struct Case {
        Bytes stream;
        Flat want;
    };
    const Case cases[] = {
        {{4, 1, 0, 1}, {Kind::Malformed, "BMP RLE stream ended before filling the canvas", q, "bmp_rle", 0}},
        {{4, 1}, {Kind::NeedMore, "truncated BMP RLE command count", q, "bmp_rle", q + 3}},
        {{4, 1, 0}, {Kind::NeedMore, "truncated BMP RLE command value", q, "bmp_rle", q + 4}},
        {{0, 2, 1}, {Kind::NeedMore, "truncated BMP RLE delta y", q, "bmp_rle", q + 4}},
        {{0, 2}, {Kind::NeedMore, "truncated BMP RLE delta x", q, "bmp_rle", q + 3}},
        {{0, 5, 1, 1}, {Kind::NeedMore, "truncated BMP RLE literal run", q, "bmp_rle", q + 7}},
    };
    for (const Case& c : cases) {
        s.pixels = c.stream;
        EXPECT_EQ(must_fail(build_bmp(s)), c.want);
    }
    // RLE needs indexed pixels.
    BmpLayout deep{.width = 1, .height = 1, .bit_count = 24, .compression = 1, .pixels = {0, 0, 0, 0}};
    EXPECT_EQ(must_fail(build_bmp(deep)),
              (Flat{Kind::Malformed, "BMP RLE compression requires indexed pixels", 30, "bmp_dib_header", 0}));
}

TEST(BmpDecode, OneBitRleWithGreyTableIsPackedBilevel) {
    // 10 x 1: run of 3 ones, 7 zeros. The result is a valid L1 image, bits packed.
    BmpLayout s{.width = 10, .height = 1, .bit_count = 1, .compression = 1, .table = {0x000000, 0xFFFFFF},
                .pixels = {3, 1, 7, 0}};
    const DecodedImage img = must_decode(build_bmp(s));
    EXPECT_EQ(img.mode, ImageMode::L1);
    EXPECT_EQ(img.pixels, (Bytes{0xE0, 0x00}));
    EXPECT_TRUE(img.validate().has_value());
}

TEST(BmpDecode, HostileHeaders) {
    const Bytes good = build_bmp(BmpLayout{.width = 2, .height = 2, .bit_count = 24, .pixels = Bytes(16, 0)});
    const Edits with{good};
    const FailureCase cases[] = {
        {"one byte", Bytes{'B'}, {Kind::NeedMore, "truncated BMP file signature", 0, "bmp_signature", 2}},
        {"bad signature", with([](Bytes& b) { b[1] = 'A'; }),
         {Kind::Malformed, "invalid BMP file signature", 0, "bmp_signature", 0}},
        {"no file size", Bytes{'B', 'M', 0}, {Kind::NeedMore, "truncated BMP 32-bit field", 2, "bmp_field", 6}},
        {"no data offset", Bytes(good.begin(), good.begin() + 12),
         {Kind::NeedMore, "truncated BMP 32-bit field", 10, "bmp_field", 14}},
        {"no header size", Bytes(good.begin(), good.begin() + 16),
         {Kind::NeedMore, "truncated BMP 32-bit field", 14, "bmp_field", 18}},
        {"cut in the info header", Bytes(good.begin(), good.begin() + 40),
         {Kind::NeedMore, "truncated BMP signed field", 38, "bmp_field", 42}},
        {"header size 20", with([](Bytes& b) { put32(b, 14, 20); }),
         {Kind::Unsupported, "unsupported BMP DIB header size 20", 14, "bmp_dib_header", 0}},
        {"width 0", with([](Bytes& b) { put32(b, 18, 0); }),
         {Kind::Malformed, "BMP width must be positive", 18, "bmp_dib_header", 0}},
        {"negative width", with([](Bytes& b) { put32(b, 18, 0xFFFFFFFF); }),
         {Kind::Malformed, "BMP width must be positive", 18, "bmp_dib_header", 0}},
        {"width 16385", with([](Bytes& b) { put32(b, 18, 16385); }),
         {Kind::Malformed, "BMP dimensions are empty or exceed the supported bounds", 18, "bmp_dib_header", 0}},
        {"height 0", with([](Bytes& b) { put32(b, 22, 0); }),
         {Kind::Malformed, "BMP dimensions are empty or exceed the supported bounds", 18, "bmp_dib_header", 0}},
        {"most negative height", with([](Bytes& b) { put32(b, 22, 0x80000000u); }),
         {Kind::Malformed, "BMP dimensions are empty or exceed the supported bounds", 18, "bmp_dib_header", 0}},
        {"16384 x -16384 is over the pixel limit", with([](Bytes& b) {
             put32(b, 18, 16384);
             put32(b, 22, static_cast<std::uint32_t>(-16384));
         }),
         {Kind::Dimensions, "BMP image exceeds Vellum's decompression-bomb limit", 18, "bmp_dib_header", 0}},
        {"depth 2", with([](Bytes& b) { put16(b, 28, 2); }),
         {Kind::Unsupported, "unsupported BMP pixel depth 2", 28, "bmp_dib_header", 0}},
        {"embedded JPEG", with([](Bytes& b) { put32(b, 30, 4); }),
         {Kind::Unsupported, "unsupported BMP embedded JPEG (compression 4, DIB header 40)", 30,
          "bmp_compression_jpeg", 0}},
        {"embedded PNG", with([](Bytes& b) { put32(b, 30, 5); }),
         {Kind::Unsupported, "unsupported BMP embedded PNG (compression 5, DIB header 40)", 30,
          "bmp_compression_png", 0}},
        {"compression 9", with([](Bytes& b) { put32(b, 30, 9); }),
         {Kind::Unsupported, "unsupported BMP unknown compression (compression 9, DIB header 40)", 30,
          "bmp_compression_unknown", 0}},
        {"OS/2 Huffman", with([](Bytes& b) {
             b.resize(100);
             put32(b, 14, 64);
             put16(b, 28, 1);
             put32(b, 30, 3);
         }),
         {Kind::Unsupported, "unsupported BMP OS/2 Huffman 1D (compression 3, DIB header 64)", 30,
          "bmp_compression_os2_huffman_1d", 0}},
        {"compression refused on a cut header", with([](Bytes& b) {
             put32(b, 14, 124);
             put32(b, 30, 4);
         }),
         {Kind::NeedMore, "truncated BMP DIB header", 14, "bmp_dib_header", 138}},
        {"zero bit mask", with([](Bytes& b) {
             put32(b, 30, 3);
             put32(b, 54, 0xFF);
             put32(b, 58, 0);
             put32(b, 62, 0xFF00);
         }),
         {Kind::Unsupported, "unsupported BMP bitfields layout", 54, "bmp_bitfields", 0}},
        {"colours used beyond the input", with([](Bytes& b) { put32(b, 46, 1000); }),
         {Kind::NeedMore, "truncated BMP palette", 54 + 4 * 4, "bmp_palette", 54 + 4 * 5}},
        {"pixel data cut", Bytes(good.begin(), good.end() - 1),
         {Kind::NeedMore, "truncated BMP pixel data", 54, "bmp_pixels", 70}},
        {"pixel data offset beyond the input", with([](Bytes& b) { put32(b, 10, 5000); }),
         {Kind::NeedMore, "truncated BMP pixel data", 5000, "bmp_pixels", 5016}},
    };
    expect_failures(cases, must_fail);
}

TEST(BmpDecode, LargePaletteIsRefused) {
    BmpLayout s{.width = 1, .height = 1, .bit_count = 8, .colours_used = 300, .pixels = {0, 0, 0, 0}};
    s.table.assign(300, 0x123456);
    EXPECT_EQ(must_fail(build_bmp(s)),
              (Flat{Kind::Malformed, "BMP indexed palette contains more than 256 entries", 54, "bmp_palette", 0}));
}

TEST(BmpDecode, TrailingBytesAreIgnored) {
    Bytes file = build_bmp(BmpLayout{.width = 1, .height = 1, .bit_count = 24, .pixels = {1, 2, 3, 0}});
    file.insert(file.end(), 100, 0xEE);
    EXPECT_EQ(must_decode(file).pixels, (Bytes{3, 2, 1}));
}

TEST(BmpDecode, TokenTicksAndCancellation) {
    const Bytes file = build_bmp(BmpLayout{.width = 1, .height = 3, .bit_count = 24, .pixels = Bytes(12, 0)});
    pictor::WorkBudgetToken token(~0ull, pictor::types::ResourceLimit::Unlimited);
    ASSERT_TRUE(decode(file, &token).has_value());
    // Entry, one chunk of the pixel copy, one per output row.
    EXPECT_EQ(token.tick(), 1u + 1u + 3u);

    pictor::WorkBudgetToken limited(2, pictor::types::ResourceLimit::DecodeWorkUnits);
    auto r = decode(file, &limited);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), Kind::WorkBudgetExceeded);  // not wrapped in a location
}

TEST(BmpDecode, ExtractChannel) {
    EXPECT_EQ(extract_channel(0x1F, 0x1F), 255);
    EXPECT_EQ(extract_channel(0x10, 0x1F), 131);
    EXPECT_EQ(extract_channel(0xAB00, 0xFF00), 0xAB);
    EXPECT_EQ(extract_channel(0xABC, 0xFFF), 0xAB);  // 12-bit channel keeps its top 8 bits
    EXPECT_EQ(extract_channel(0x1, 0x1), 255);
}

TEST(BmpDecode, RleStopsAtTheCanvas) {
    // A run longer than the canvas is cut; the bytes after the canvas is full are never read.
    auto r = decode_rle(Bytes{5, 9, 0xFF}, 2, 1, false, 0, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(Bytes(r->begin(), r->end()), (Bytes{9, 9}));
}

TEST(BmpDecode, RleAbsoluteRunsStopAtTheRowEnd) {
    // An absolute run that passes the row end is cut there, as an encoded run is; its bytes
    // are still passed over (with the word alignment of file offsets), and the column moves
    // on by the whole run, so what follows on the row is dropped and an end of line starts
    // the next row.
    struct Case {
        const char* name;
        Bytes stream;
        std::uint32_t width, height;
        bool rle4;
        std::uint64_t stream_offset;
        Bytes want;
    };
    const Case cases[] = {
        {"RLE8, one past, then a row", {0, 3, 1, 2, 3, 0, 0, 0, 2, 7}, 2, 2, false, 0, {1, 2, 7, 7}},
        {"RLE8, runs after it dropped", {0, 3, 1, 2, 3, 0, 1, 9, 0, 3, 4, 5, 6, 0, 0, 0, 2, 7}, 2, 2, false, 0,
         {1, 2, 7, 7}},
        {"RLE8, odd stream offset", {0, 3, 1, 2, 3, 0, 0, 2, 7}, 2, 2, false, 1, {1, 2, 7, 7}},
        {"RLE8, from mid-row", {1, 4, 0, 4, 1, 2, 3, 5, 0, 0, 3, 6}, 3, 2, false, 0, {4, 1, 2, 6, 6, 6}},
        {"RLE8, last row", {0, 5, 1, 2, 3, 4, 5, 0}, 3, 1, false, 0, {1, 2, 3}},
        // The 3 x 2 picture of a bottom row coded 4 wide, then three of index 3.
        {"RLE4, even run", {0, 4, 0x12, 0x12, 0, 0, 3, 0x33}, 3, 2, true, 0, {1, 2, 1, 3, 3, 3}},
        {"RLE4, odd run on a row of 1", {0, 3, 0x45, 0x60, 0, 0, 1, 0x70}, 1, 2, true, 0, {4, 7}},
        {"RLE4, odd run, odd offset", {0, 5, 0x12, 0x34, 0x50, 0, 0, 4, 0x99}, 4, 2, true, 1,
         {1, 2, 3, 4, 9, 9, 9, 9}},
    };
    for (const Case& c : cases) {
        auto r = decode_rle(c.stream, c.width, c.height, c.rle4, c.stream_offset, nullptr);
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(Bytes(r->begin(), r->end()), c.want) << c.name;
    }
}

}  // namespace

namespace {

// Damaged files: random byte changes and cuts of the committed fixtures never crash the
// reader, and whatever decodes has a pixel buffer that matches its size and mode.
TEST(BmpDecode, DamagedFilesAreHandled) {
    const std::string dir = std::string(VELLUM_TEST_DATA) + "/bmp/";
    std::uint32_t seed = 12345;
    auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    std::size_t decoded = 0;
    for (const char* name :
         {"bw_1.bmp", "c16_4.bmp", "c200_8_os2.bmp", "rgb_24.bmp", "a1r5g5b5_v5.bmp", "a4r4g4b4_v3.bmp"}) {
        const Bytes original = read_file(dir + name);
        for (int round = 0; round < 500; ++round) {
            Bytes b = original;
            const int edits = 1 + static_cast<int>(next() % 4);
            for (int e = 0; e < edits; ++e) b[next() % std::min<std::size_t>(b.size(), 70)] = static_cast<std::uint8_t>(next());
            if (next() % 4 == 0) b.resize(next() % b.size());
            auto r = decode(b, nullptr);
            auto info = pictor::codecs::bmp::inspect::inspect(b);
            (void)info;
            if (!r) continue;
            ++decoded;
            EXPECT_EQ(pictor::types::pixel_byte_count(r->mode, r->width, r->height), r->pixels.size());
            EXPECT_EQ(pictor::types::color_type_for(r->mode), r->color_type);
        }
    }
    EXPECT_GT(decoded, 0u);
}

}  // namespace

// Rows long enough for the byte-shuffling paths, at widths around their step sizes, give
// what the channel masks say pixel by pixel: 24-bit, 32-bit without masks, byte masks with
// and without alpha, and masks elsewhere than the bytes (read through extract_channel).
TEST(BmpDecode, WideRowsFollowTheMasks) {
    struct Case {
        const char* name;
        std::uint16_t bits;
        std::uint32_t compression, header;
        std::vector<std::uint32_t> masks;  // what each pixel is read with
        ImageMode mode;
    };
    const std::vector<Case> cases = {
        {"24-bit", 24, 0, 40, {0xFF0000, 0x00FF00, 0x0000FF}, ImageMode::Rgb8},
        {"32-bit", 32, 0, 40, {0xFF0000, 0x00FF00, 0x0000FF}, ImageMode::Rgb8},
        {"byte masks", 32, 3, 40, {0xFF0000, 0x00FF00, 0x0000FF}, ImageMode::Rgb8},
        {"byte masks, alpha", 32, 3, 108, {0xFF0000, 0x00FF00, 0x0000FF, 0xFF000000}, ImageMode::Rgba8},
        {"shifted masks", 32, 3, 108, {0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF}, ImageMode::Rgba8},
        {"10-bit masks", 32, 3, 40, {0x3FF00000, 0x000FFC00, 0x000003FF}, ImageMode::Rgb8},
        {"5-6-5", 16, 3, 40, {0xF800, 0x07E0, 0x001F}, ImageMode::Rgb8},
        {"1-5-5-5", 16, 3, 108, {0x7C00, 0x03E0, 0x001F, 0x8000}, ImageMode::Rgba8},
        {"4-4-4-4", 16, 3, 56, {0x0F00, 0x00F0, 0x000F, 0xF000}, ImageMode::Rgba8},
    };
    for (const Case& c : cases) {
        for (std::int32_t width : {5, 6, 7, 9, 10, 11, 33, 1001}) {
            SCOPED_TRACE(std::string(c.name) + " width " + std::to_string(width));
            const std::size_t bpp = c.bits / 8, stride = (bpp * width + 3) / 4 * 4;
            BmpLayout s{.header_size = c.header, .width = width, .height = -2, .bit_count = c.bits,
                        .compression = c.compression, .masks = c.compression == 3 ? c.masks : std::vector<std::uint32_t>{}};
            Bytes want;
            for (std::size_t y = 0; y < 2; ++y) {
                for (std::size_t x = 0; x < stride; ++x)
                    s.pixels.push_back(static_cast<std::uint8_t>(x * 31 + y * 101 + x / 5));
                for (std::int32_t x = 0; x < width; ++x) {
                    const std::uint8_t* p = s.pixels.data() + y * stride + bpp * x;
                    const std::uint32_t v = bpp == 2 ? p[0] | p[1] << 8 : p[0] | p[1] << 8 | p[2] << 16 | (bpp == 4 ? p[3] << 24 : 0);
                    for (std::uint32_t m : c.masks) want.push_back(extract_channel(v, m));
                }
            }
            const DecodedImage img = must_decode(build_bmp(s));
            EXPECT_EQ(img.mode, c.mode);
            EXPECT_EQ(img.pixels, want);
        }
    }
}
