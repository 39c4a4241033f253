/*
 * Checks that BMP inspection reports the same size, mode, bit depth and palette as decoding. It
 * uses both the committed fixture files and headers built with build_bmp. Some cases pin files
 * that inspection accepts although decoding refuses them. Malformed headers must fail with the
 * expected kind, message, offset, context and trailing number, compared through expect_failures.
 */
#include "pictor/codecs/bmp/inspect.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pictor/codecs/bmp/decode.hpp"
#include "tests/pictor/codecs/bmp/bmp_test_support.hpp"

namespace {

using namespace bmp_test;
using pictor::codecs::bmp::inspect::inspect;
using pictor::types::ImageFormat;
using pictor::types::ImageInfo;
using pictor::types::ImageMode;
using Kind = pictor::codecs::error::CodecError::Kind;

// Reduces inspect's result to the flattened failure record that expect_failures compares.
Flat inspect_fails(const Bytes& file) { return failure_of(inspect(file)); }

// Inspection agrees with decoding on size and mode for every committed fixture.
TEST(BmpInspect, FixturesAgreeWithTheDecoder) {
    // Fixtures are read from the bmp folder under the VELLUM_TEST_DATA directory.
    const std::string dir = std::string(VELLUM_TEST_DATA) + "/bmp/";
    struct Case {
        const char* file;
        std::uint8_t bits;
    };
    // Each fixture lists the bits per pixel inspection must report. A palette must be present
    // exactly when decoding yields P8, with the same RGB bytes.
    const Case cases[] = {{"bw_1.bmp", 1},        {"c2_1.bmp", 1},         {"c2_1_os2.bmp", 1},
                          {"c16_4.bmp", 4},       {"c16_4_os2.bmp", 4},    {"c200_8.bmp", 8},
                          {"c200_8_os2.bmp", 8},  {"rgb_24.bmp", 24},      {"rgb_24_os2.bmp", 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes file = read_file(dir + c.file);
        auto info = inspect(file);
        ASSERT_TRUE(info.has_value()) << info.error().debug_string();
        auto img = pictor::codecs::bmp::decode::decode(file, nullptr);
        ASSERT_TRUE(img.has_value());
        expect_info_of_decode(*info, *img, ImageFormat::Bmp);
        EXPECT_EQ(info->bit_depth, c.bits);
        // No fixture may report a cursor hotspot.
        EXPECT_FALSE(info->cursor_hotspot.has_value());
        EXPECT_EQ(info->palette.has_value(), img->mode == ImageMode::P8);
        if (img->palette) {
            EXPECT_EQ(info->palette->rgb, img->palette->rgb);
        }
    }
}

TEST(BmpInspect, Modes) {
    // A 4-bit file with a sixteen-entry grey table is reported as L8 (decoding refuses it).
    BmpLayout grey4{.width = 1, .height = 1, .bit_count = 4, .pixels = {0, 0, 0, 0}};
    // Entry i * 0x010101 repeats i in all three channels, giving 16 grey levels.
    for (std::uint32_t i = 0; i < 16; ++i) grey4.table.push_back(i * 0x010101);
    EXPECT_EQ(inspect(build_bmp(grey4))->mode, ImageMode::L8);
    // An 8-bit file with a black-and-white table is a palette image.
    BmpLayout bw8{.width = 1, .height = 1, .bit_count = 8, .colours_used = 2, .table = {0, 0xFFFFFF},
                  .pixels = {0, 0, 0, 0}};
    // Black and white in an 8-bit file stays a palette image, whereas BitfieldTableFollowsTheMasks
    // expects L1 for a 1-bit file with that table.
    EXPECT_EQ(inspect(build_bmp(bw8))->mode, ImageMode::P8);
    // 32 bits: RGBA only with bit fields and a nonzero alpha mask.
    BmpLayout rgba{.header_size = 108, .width = 1, .height = -1, .bit_count = 32, .compression = 3,
                   .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, .pixels = {0, 0, 0, 0}};
    // Height -1 marks a top-down file; inspection reports its magnitude, 1.
    const auto info = inspect(build_bmp(rgba));
    EXPECT_EQ(info->mode, ImageMode::Rgba8);
    EXPECT_EQ(info->height, 1u);
    // Zeroing only the alpha mask turns the same file into RGB.
    rgba.masks[3] = 0;
    EXPECT_EQ(inspect(build_bmp(rgba))->mode, ImageMode::Rgb8);
    // 1-bit with its table cut off entirely: a palette image with an empty palette.
    Bytes cut = build_bmp(BmpLayout{.width = 1, .height = 1, .bit_count = 1});
    // Keeping 54 bytes drops everything after the 40-byte info header, so no colour table is
    // present.
    cut.resize(54);
    const auto p = inspect(cut);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->mode, ImageMode::P8);
    EXPECT_TRUE(p->palette->rgb.empty());
    // Width 16,385 inspects (decoding refuses it).
    BmpLayout wide{.width = 16385, .height = 1, .bit_count = 24};
    EXPECT_EQ(inspect(build_bmp(wide))->width, 16385u);
}

// 16-bit bit fields are RGBA when the header (56 bytes or more) gives a nonzero alpha mask,
// at inspection as at decoding; otherwise RGB.
TEST(BmpInspect, SixteenBitAlphaMask) {
    struct Case {
        std::uint32_t header_size;
        std::uint32_t compression;
        std::uint32_t alpha_mask;
        ImageMode mode;
    };
    // Without bit fields (compression 0) the alpha mask does not make the image RGBA. The 52-byte
    // case has no alpha mask written at all, see below.
    const Case cases[] = {
        {56, 3, 0x8000, ImageMode::Rgba8}, {108, 3, 0x8000, ImageMode::Rgba8}, {124, 3, 0xF000, ImageMode::Rgba8},
        {124, 3, 0, ImageMode::Rgb8},      {52, 3, 0x8000, ImageMode::Rgb8},   {124, 0, 0x8000, ImageMode::Rgb8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "header " << c.header_size << ", compression " << c.compression
                                        << ", alpha mask " << c.alpha_mask);
        BmpLayout layout{.header_size = c.header_size, .width = 2, .height = 1, .bit_count = 16,
                         .compression = c.compression, .masks = {0x7C00, 0x03E0, 0x001F}, .pixels = Bytes(4, 0x80)};
        // The alpha mask is appended only for headers of 56 bytes or more.
        if (c.header_size >= 56) layout.masks.push_back(c.alpha_mask);
        const Bytes file = build_bmp(layout);
        auto info = inspect(file);
        ASSERT_TRUE(info.has_value()) << info.error().debug_string();
        EXPECT_EQ(info->mode, c.mode);
        EXPECT_EQ(info->bit_depth, 16);
        auto img = pictor::codecs::bmp::decode::decode(file, nullptr);
        ASSERT_TRUE(img.has_value()) << img.error().debug_string();
        expect_info_of_decode(*info, *img, ImageFormat::Bmp);
    }
}

// With bit fields the colour table follows the masks at 54 to 65, also behind a header of
// 41 to 51 bytes that ends before them: inspection used to read such a table from inside
// the masks and report another mode and palette than decoding gives.
TEST(BmpInspect, BitfieldTableFollowsTheMasks) {
    // A 40-byte header puts the masks after it, while 52 and 56 contain them.
    for (std::uint32_t header_size : {40u, 41u, 44u, 48u, 51u, 52u, 56u}) {
        for (std::uint16_t bits : {1, 8}) {
            SCOPED_TRACE(testing::Message() << "header " << header_size << ", " << bits << " bits");
            // Pixel byte 0x40 makes the two 1-bit pixels index 0 then index 1.
            BmpLayout layout{.header_size = header_size, .width = 2, .height = 1, .bit_count = bits,
                           .compression = 3, .colours_used = 2, .masks = {0xFF0000, 0xFF00, 0xFF},
                           .table = {0, 0xFFFFFF}, .pixels = {0x40, 0, 0, 0}};
            // The 8-bit case uses a non-grey table so it must come back as P8 with those colours.
            if (bits == 8) layout.table = {0x102030, 0x405060};
            const Bytes file = build_bmp(layout);
            auto info = inspect(file);
            ASSERT_TRUE(info.has_value()) << info.error().debug_string();
            auto img = pictor::codecs::bmp::decode::decode(file, nullptr);
            ASSERT_TRUE(img.has_value()) << img.error().debug_string();
            expect_info_of_decode(*info, *img, ImageFormat::Bmp);
            EXPECT_EQ(info->mode, bits == 1 ? ImageMode::L1 : ImageMode::P8);
            if (img->palette) {
                ASSERT_TRUE(info->palette.has_value());
                EXPECT_EQ(info->palette->rgb, img->palette->rgb);
            }
        }
    }
}

TEST(BmpInspect, Errors) {
    // A valid 2 x 2 24-bit file: two rows of 6 bytes padded to 8, so 16 pixel bytes after the
    // 54-byte header.
    const Bytes good = build_bmp(BmpLayout{.width = 2, .height = 2, .bit_count = 24, .pixels = Bytes(16, 0)});
    // Each with(...) case starts from good and applies one edit.
    const Edits with{good};
    // Each expectation gives kind, message, offset, context and a final number. For NeedMore that
    // number is the offset just past the field being read (2 for the signature, 62 for the mask at
    // 58); otherwise it is 0.
    const FailureCase cases[] = {
        {"empty", Bytes{}, {Kind::NeedMore, "truncated BMP file signature", 0, "bmp_signature", 2}},
        {"not BM", Bytes{'B', 'N'}, {Kind::Malformed, "invalid BMP file signature", 0, "bmp_signature", 0}},
        {"13 bytes", Bytes(good.begin(), good.begin() + 13),
         {Kind::NeedMore, "truncated BMP 32-bit field", 10, "bmp_field", 14}},
        {"17 bytes", Bytes(good.begin(), good.begin() + 17),
         {Kind::NeedMore, "truncated BMP 32-bit field", 14, "bmp_field", 18}},
        {"core header cut", with([](Bytes& b) {
             // A 12-byte core header uses 16-bit width and height, so cutting at 19 truncates the
             // width at 18.
             put32(b, 14, 12);
             b.resize(19);
         }),
         {Kind::NeedMore, "truncated BMP 16-bit field", 18, "bmp_field", 20}},
        {"header size 39", with([](Bytes& b) { put32(b, 14, 39); }),
         {Kind::Unsupported, "unsupported BMP DIB header size 39", 14, "bmp_dib_header", 0}},
        {"width -1", with([](Bytes& b) { put32(b, 18, 0xFFFFFFFF); }),
         {Kind::Malformed, "BMP width must be positive", 18, "bmp_dib_header", 0}},
        {"height 0", with([](Bytes& b) { put32(b, 22, 0); }),
         {Kind::Malformed, "BMP dimensions must be nonzero", 18, "bmp_dib_header", 0}},
        {"depth 7", with([](Bytes& b) { put16(b, 28, 7); }),
         {Kind::Unsupported, "unsupported BMP pixel depth 7", 28, "bmp_dib_header", 0}},
        {"core depth 7", with([](Bytes& b) {
             // In the core header the bit count sits at 24 instead of 28; writing 2 at 20 keeps
             // the height valid.
             put32(b, 14, 12);
             put16(b, 20, 2);
             put16(b, 24, 7);
         }),
         {Kind::Unsupported, "unsupported BMP pixel depth 7", 24, "bmp_dib_header", 0}},
        {"RLE24", with([](Bytes& b) {
             // Leaves room for the 64-byte header, which ends at 78.
             b.resize(100);
             put32(b, 14, 64);
             put32(b, 30, 4);
         }),
         {Kind::Unsupported, "unsupported BMP OS/2 RLE24 (compression 4, DIB header 64)", 30,
          "bmp_compression_os2_rle24", 0}},
        {"blue mask zero", with([](Bytes& b) {
             // Compression 3 makes the masks at 54 count, and a zero blue mask is refused.
             put32(b, 30, 3);
             put32(b, 54, 1);
             put32(b, 58, 2);
             put32(b, 62, 0);
         }),
         {Kind::Unsupported, "unsupported BMP bitfields layout", 54, "bmp_bitfields", 0}},
        {"masks cut", with([](Bytes& b) {
             put32(b, 30, 3);
             put32(b, 54, 0xFF);
             // The red mask at 54 is whole; the green mask at 58 is cut at 60.
             b.resize(60);
         }),
         {Kind::NeedMore, "truncated BMP 32-bit field", 58, "bmp_field", 62}},
        {"palette beyond the input", with([](Bytes& b) {
             // A 124-byte header puts the palette at 14 + 124 = 138, beyond the 100 bytes kept.
             put32(b, 14, 124);
             b.resize(100);
         }),
         {Kind::NeedMore, "BMP palette begins beyond the input", 138, "bmp_palette", 138}},
    };
    expect_failures(cases, inspect_fails);
}

}  // namespace
