// TIFF writer: exact layouts of small files, the LZW and PackBits compressors, refusals,
// and round trips of every mode and compression through our reader and the TIFF tools.
#include "pictor/codecs/tiff/encode.hpp"

#include <gtest/gtest.h>

#include "pictor/codecs/tiff/block.hpp"
#include "pictor/codecs/tiff/decode.hpp"
#include "tests/pictor/codecs/tiff/tiff_test_util.hpp"

using namespace pictor::codecs::tiff;
using pictor::codecs::error::CodecError;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using tiff_test::Bytes;
using tiff_test::message_of;
using pictor_test::image_of;
using pictor_test::read_le16;
using pictor_test::read_le32;
using encode::TiffCompression;

namespace {

// Builds a w x h image of `mode` from tiff_test::pattern(seed), sized by pixel_byte_count. For L1
// with a width that is not a multiple of 8, it then zeroes the unused low bits of each row's last
// byte, so the buffer survives a byte-exact round trip.
DecodedImage patterned(ImageMode mode, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    const auto n = *pictor::types::pixel_byte_count(mode, w, h);
    Bytes px = tiff_test::pattern(static_cast<std::size_t>(n), seed);
    if (mode == ImageMode::L1 && w % 8 != 0) {
        // Padding bits of each row are zero in a valid bilevel buffer.
        const std::size_t row = (w + 7) / 8;
        // The mask keeps the top w % 8 bits of the row's last byte, at r * row + row - 1. For w =
        // 9 it is 0xFF << 7, cut to 0x80; for w = 45 it is 0xFF << 3, cut to 0xF8.
        for (std::size_t r = 0; r < h; ++r) px[r * row + row - 1] &= static_cast<std::uint8_t>(0xFF << (8 - w % 8));
    }
    return image_of(mode, w, h, std::move(px));
}

// The (type, count, value) of `tag` in the IFD of a file we wrote.
struct EntryView {
    std::uint16_t type;
    std::uint32_t count, value;
};
// Walks the first IFD of a little-endian file. The IFD offset is the LONG at byte 4 and its entry
// count is the SHORT there. Entry i starts 2 + 12 * i bytes in and holds tag, type, count and a
// 4-byte value field. The first entry with the tag wins, and nullopt means none matched. `value`
// is the raw field: either an inline value (two SHORTs of 8 read as 0x00080008) or the offset of
// an array too big to fit.
std::optional<EntryView> entry(const Bytes& file, std::uint16_t tag) {
    const std::uint32_t ifd = read_le32(file, 4);
    const std::uint16_t n = read_le16(file, ifd);
    for (std::uint16_t i = 0; i < n; ++i) {
        const std::size_t e = ifd + 2 + 12u * i;
        if (read_le16(file, e) == tag) return EntryView{read_le16(file, e + 2), read_le32(file, e + 4), read_le32(file, e + 8)};
    }
    return std::nullopt;
}

}  // namespace

// Every byte of a 1x1 L8 file is fixed: 9 entries, each with count 1, and the pixel after the IFD
// at 8 + 2 + 9 * 12 + 4 = 122, which is the strip offset 0x7A. The file is 123 bytes long.
TEST(TiffWriter, OnePixelGreyIsByteExact) {
    auto r = encode::encode(image_of(ImageMode::L8, 1, 1, {0x5A}), std::nullopt, std::nullopt);
    ASSERT_TRUE(r) << message_of(r.error());
    const Bytes expected = {
        0x49, 0x49, 0x2A, 0x00, 0x08, 0x00, 0x00, 0x00,  // header, IFD at 8
        0x09, 0x00,                                      // 9 entries
        0x00, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // width LONG 1
        0x01, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // height LONG 1
        0x02, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,  // bits 8
        0x03, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // compression 1
        0x06, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // min-is-black
        0x11, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x7A, 0x00, 0x00, 0x00,  // strip at 122
        0x16, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // rows per strip 1
        0x17, 0x01, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // strip bytes 1
        0x1C, 0x01, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  // contiguous
        0x00, 0x00, 0x00, 0x00,                          // no next IFD
        0x5A,                                            // the pixel
    };
    EXPECT_EQ(*r, expected);
}

// A 2x1 RGB file has 10 entries, so its IFD ends at 8 + 2 + 120 + 4 = 134. The three BitsPerSample
// SHORTs (6 bytes) do not fit the value field, so they land there, and the strip follows at 140.
TEST(TiffWriter, SampleArraysAndOptionalEntries) {
    auto rgb = encode::encode(image_of(ImageMode::Rgb8, 2, 1, {1, 2, 3, 4, 5, 6}), std::nullopt, std::nullopt);
    ASSERT_TRUE(rgb);
    EXPECT_EQ(read_le16(*rgb, 8), 10);
    EXPECT_EQ(entry(*rgb, 258)->count, 3u);
    EXPECT_EQ(entry(*rgb, 258)->value, 134u);
    EXPECT_EQ(Bytes(rgb->begin() + 134, rgb->begin() + 140), (Bytes{8, 0, 8, 0, 8, 0}));
    EXPECT_EQ(entry(*rgb, 273)->value, 140u);
    EXPECT_EQ(Bytes(rgb->begin() + 140, rgb->end()), (Bytes{1, 2, 3, 4, 5, 6}));

    auto la = encode::encode(image_of(ImageMode::La8, 1, 1, {9, 200}), std::nullopt, std::nullopt);
    ASSERT_TRUE(la);
    // Two SHORTs of 8 fit the 4-byte field inline. ExtraSamples (338) is 2, which TIFF 6.0 defines
    // as unassociated alpha.
    EXPECT_EQ(entry(*la, 258)->value, 0x00080008u);
    EXPECT_EQ(entry(*la, 258)->count, 2u);
    EXPECT_EQ(entry(*la, 338)->value, 2u);

    // A 9-pixel bilevel row is two bytes with zero padding bits. The file has 8 entries and no
    // BitsPerSample, which TIFF defaults to 1.
    auto l1 = encode::encode(image_of(ImageMode::L1, 9, 1, {0xFF, 0x80}), std::nullopt, std::nullopt);
    ASSERT_TRUE(l1);
    EXPECT_EQ(read_le16(*l1, 8), 8);
    EXPECT_FALSE(entry(*l1, 258));

    // The F32 bytes are 1.0f in little-endian order. SampleFormat (339) is 3 for IEEE float and 2
    // for signed integers. CMYK is photometric 5 (separated) and gets no ExtraSamples even with
    // four samples.
    auto f = encode::encode(image_of(ImageMode::F32, 1, 1, {0, 0, 0x80, 0x3F}), std::nullopt, std::nullopt);
    auto i = encode::encode(image_of(ImageMode::I32, 1, 1, {1, 0, 0, 0}), std::nullopt, std::nullopt);
    auto c = encode::encode(image_of(ImageMode::Cmyk8, 1, 1, {1, 2, 3, 4}), std::nullopt, std::nullopt);
    ASSERT_TRUE(f && i && c);
    EXPECT_EQ(entry(*f, 339)->value, 3u);
    EXPECT_EQ(entry(*i, 339)->value, 2u);
    EXPECT_EQ(entry(*c, 262)->value, 5u);
    EXPECT_FALSE(entry(*c, 338));
}

// Each case must fail with exactly its kind and message. Palette and RGB16 images are refused
// outright. L1 with the predictor is refused whether compressed or not. A width or height of 65536
// is refused only when compressed, since compressed files store sizes as SHORT. A 2x2 L8 image
// holding 3 bytes instead of 4 is also refused.
TEST(TiffWriter, Refusals) {
    struct Case {
        DecodedImage image;
        std::optional<bool> predictor;
        std::optional<TiffCompression> compression;
        CodecError::Kind kind;
        std::string message;
    };
    DecodedImage p8 = image_of(ImageMode::P8, 1, 1, {0});
    p8.palette = pictor::types::ImagePalette{{1, 2, 3}, {}};
    DecodedImage short_px = image_of(ImageMode::L8, 2, 2, {1, 2, 3});
    const Case cases[] = {
        {p8, std::nullopt, std::nullopt, CodecError::Kind::Unsupported, "TIFF cannot encode this image mode"},
        {patterned(ImageMode::Rgb16, 2, 2, 1), std::nullopt, std::nullopt, CodecError::Kind::Unsupported,
         "TIFF cannot encode this image mode"},
        {patterned(ImageMode::L1, 9, 2, 1), true, TiffCompression::Lzw, CodecError::Kind::Unsupported,
         "TIFF horizontal prediction is incompatible with this bit depth"},
        {patterned(ImageMode::L1, 9, 2, 1), true, std::nullopt, CodecError::Kind::Unsupported,
         "TIFF horizontal prediction is incompatible with this bit depth"},
        {patterned(ImageMode::L8, 65536, 1, 1), std::nullopt, TiffCompression::PackBits,
         CodecError::Kind::Dimensions, "compressed TIFF width exceeds format limits"},
        {patterned(ImageMode::L8, 1, 65536, 1), std::nullopt, TiffCompression::Lzw, CodecError::Kind::Dimensions,
         "compressed TIFF height exceeds format limits"},
        {short_px, std::nullopt, std::nullopt, CodecError::Kind::Dimensions,
         "decoded dimensions and pixel byte length do not agree"},
    };
    // The message is streamed as a label so that a failing assertion shows which case it came
    // from.
    for (const auto& c : cases) {
        auto r = encode::encode(c.image, c.predictor, c.compression);
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().kind(), c.kind) << c.message;
        EXPECT_EQ(r.error().message(), c.message);
    }
    // The same wide image is fine uncompressed.
    EXPECT_TRUE(encode::encode(patterned(ImageMode::L8, 65536, 1, 1), std::nullopt, std::nullopt));
}

TEST(TiffWriter, CompressorWorkedExamples) {
    // LZW of one byte is three 9-bit codes packed high bit first: clear 256, 0x41, end 257. That
    // gives 100000000 001000001 100000001 plus five zero pad bits, which split into 0x80 0x10 0x60
    // 0x20. Empty input yields no bytes, not even the clear and end codes.
    EXPECT_EQ(*encode::encode_lzw(Bytes{0x41}), (Bytes{0x80, 0x10, 0x60, 0x20}));
    EXPECT_TRUE(encode::encode_lzw(Bytes{})->empty());
    struct Case {
        Bytes row, packed;
    };
    Bytes run130(130, 0x33), run129(129, 0x44);
    // A PackBits header h of 0 to 127 copies h + 1 literal bytes, and h of 0x81 to 0xFF repeats
    // the next byte 257 - h times. So 0xFE repeats 3 times, 0xFF twice and 0x81 128 times, giving
    // 130 = 128 + 2. A pair inside a literal stays literal ({A, B, B, C} is one 4-byte literal),
    // and a lone byte becomes literal 0x00.
    const Case cases[] = {
        {{0x41, 0x41, 0x41, 0x42, 0x43, 0x44, 0x44}, {0xFE, 0x41, 0x01, 0x42, 0x43, 0xFF, 0x44}},
        {run130, {0x81, 0x33, 0xFF, 0x33}},
        {{0x41, 0x42, 0x42, 0x43}, {0x03, 0x41, 0x42, 0x42, 0x43}},
        {{0x41}, {0x00, 0x41}},
    };
    for (const auto& c : cases) {
        // The second argument is the row length in bytes. Each packed result must also decode back
        // to the input through the reader's PackBits (code 32773).
        auto r = encode::encode_packbits(c.row, c.row.size());
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, c.packed);
        EXPECT_EQ(*block::decode_block(32773, *r, c.row.size()), c.row);
    }
    // A literal, a run longer than 128, then single bytes: the long run must not be merged
    // into the literal (that would corrupt the data).
    Bytes tricky = {1, 2};
    tricky.insert(tricky.end(), 130, 7);
    tricky.insert(tricky.end(), {9, 10, 10, 11});
    tricky.insert(tricky.end(), run129.begin(), run129.end());
    tricky.push_back(5);
    // Only the round trip is checked here, not the exact packed bytes.
    auto packed = encode::encode_packbits(tricky, tricky.size());
    ASSERT_TRUE(packed);
    EXPECT_EQ(*block::decode_block(32773, *packed, tricky.size()), tricky);
    // Rows are packed on their own: a run never crosses a row boundary.
    auto two_rows = encode::encode_packbits(Bytes{5, 5, 5, 5}, 2);
    // With a row length of 2, the four 5s pack as two runs of 2 rather than one run of 4.
    EXPECT_EQ(*two_rows, (Bytes{0xFF, 5, 0xFF, 5}));
}

TEST(TiffWriter, PredictorAndPadding) {
    const DecodedImage img = image_of(ImageMode::Rgb8, 3, 2, {10, 20, 30, 11, 22, 33, 9, 18, 27, 1, 2, 3, 1, 2, 3, 0, 0, 0});
    // LZW with the predictor: first pixel kept, later samples hold differences.
    auto lzw = encode::encode(img, true, TiffCompression::Lzw);
    ASSERT_TRUE(lzw);
    // Predictor (317) is 2, horizontal differencing. The compressed strip sits at offset 8, before
    // the IFD, and its length comes from StripByteCounts (279). LZW (code 5) decodes it back to
    // the 18 differenced bytes.
    EXPECT_EQ(entry(*lzw, 317)->value, 2u);
    const auto strip_len = entry(*lzw, 279)->value;
    auto raw = block::decode_block(5, Bytes(lzw->begin() + 8, lzw->begin() + 8 + strip_len), 18);
    ASSERT_TRUE(raw);
    // Differences are taken per sample modulo 256, and each row restarts. So 9 - 11 = 254, 18 - 22
    // = 252 and 27 - 33 = 250, while row two keeps 1 2 3 and gives 0 - 1 = 255.
    EXPECT_EQ(*raw, (Bytes{10, 20, 30, 1, 2, 3, 254, 252, 250, 1, 2, 3, 0, 0, 0, 255, 254, 253}));
    // PackBits (and no compression) leave the rows as they are, and then the file must
    // not claim a predictor either.
    auto pb = encode::encode(img, true, TiffCompression::PackBits);
    ASSERT_TRUE(pb);
    EXPECT_FALSE(entry(*pb, 317));
    auto none = encode::encode(img, true, std::nullopt);
    ASSERT_TRUE(none);
    EXPECT_FALSE(entry(*none, 317));
    // Uncompressed, the pixels are the last 18 bytes of the file, unchanged by the predictor flag.
    EXPECT_EQ(Bytes(none->end() - 18, none->end()), img.pixels);
    const auto pb_len = entry(*pb, 279)->value;
    // The PackBits strip is the rows packed with a row length of 9 (3 pixels x 3 bytes).
    EXPECT_EQ(Bytes(pb->begin() + 8, pb->begin() + 8 + pb_len), *encode::encode_packbits(img.pixels, 9));
    // An odd strip is followed by one zero byte and an even IFD offset.
    ASSERT_EQ(pb_len % 2, 1u) << "pick a pattern whose PackBits strip is odd";
    // The IFD offset is 8 + strip length + 1 pad byte, keeping the IFD at an even offset.
    EXPECT_EQ(read_le32(*pb, 4), 8 + pb_len + 1);
    EXPECT_EQ((*pb)[8 + pb_len], 0);
    // Compressed files write width, height and rows per strip as SHORT.
    EXPECT_EQ(entry(*pb, 256)->type, 3);
    EXPECT_EQ(entry(*pb, 278)->type, 3);
    // The 16-bit predictor subtracts little-endian samples modulo 2^16.
    auto l16 = encode::encode(image_of(ImageMode::L16, 2, 1, {0x00, 0x01, 0xFF, 0x00}), true, TiffCompression::Lzw);
    ASSERT_TRUE(l16);
    // The first sample 0x0100 is kept; 0x00FF - 0x0100 wraps to 0xFFFF, written little-endian.
    auto raw16 = block::decode_block(5, Bytes(l16->begin() + 8, l16->begin() + 8 + entry(*l16, 279)->value), 4);
    EXPECT_EQ(*raw16, (Bytes{0x00, 0x01, 0xFF, 0xFF}));  // 0x00FF - 0x0100 = 0xFFFF
}

// encode and encode_with_token must give identical bytes for every compression with the predictor
// on. A token limited to 2 encode work units must stop the LZW encode with WorkBudgetExceeded.
TEST(TiffWriter, TokenFormWritesTheSameBytes) {
    const DecodedImage img = patterned(ImageMode::Rgba8, 40, 30, 5);
    for (auto comp : {TiffCompression::None, TiffCompression::Lzw, TiffCompression::Deflate, TiffCompression::PackBits}) {
        // A fresh unlimited token per compression means each tick count covers one encode only.
        pictor::WorkBudgetToken token(UINT64_MAX, pictor::ResourceLimit::Unlimited);
        auto a = encode::encode(img, true, comp);
        auto b = encode::encode_with_token(img, true, comp, token);
        ASSERT_TRUE(a && b) << (a ? message_of(b.error()) : message_of(a.error()));
        EXPECT_EQ(*a, *b);
        // A tick() result above 3 shows the encoder charged its work to the token.
        EXPECT_GT(token.tick(), 3u);
    }
    pictor::WorkBudgetToken small(2, pictor::ResourceLimit::EncodeWorkUnits);
    auto stopped = encode::encode_with_token(img, std::nullopt, TiffCompression::Lzw, small);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), CodecError::Kind::WorkBudgetExceeded);
}

// Covers all 9 modes, 4 compressions (nullopt meaning none) and both predictor settings, except L1
// with the predictor, which is refused. Each combination encodes a 45x17 image, reads it back with
// decode_ifd and requires the same mode and pixel bytes. Where tiffinfo and tiffcp are installed,
// tiffinfo must exit 0 without error or warning text, and tiffcp's uncompressed copy must read
// back to the same pixels.
TEST(TiffWriter, EveryModeAndCompressionRoundTripsAndPassesTheTools) {
    const bool tools = tiff_test::have_tool("tiffinfo") && tiff_test::have_tool("tiffcp");
    const auto dir = tiff_test::temp_dir();
    const ImageMode modes[] = {ImageMode::L1,    ImageMode::L8,  ImageMode::La8, ImageMode::Rgb8, ImageMode::Rgba8,
                               ImageMode::Cmyk8, ImageMode::L16, ImageMode::F32, ImageMode::I32};
    const std::optional<TiffCompression> comps[] = {std::nullopt, TiffCompression::Lzw, TiffCompression::Deflate,
                                                    TiffCompression::PackBits};
    std::uint32_t seed = 0;
    for (ImageMode mode : modes) {
        for (const auto& comp : comps) {
            for (bool predictor : {false, true}) {
                if (predictor && mode == ImageMode::L1) continue;
                const std::string label = std::string(pictor::types::debug_name(mode)) + " compression " +
                                          std::to_string(encode::compression_code(comp)) +
                                          (predictor ? " predictor" : "");
                // A new seed per combination gives each file different pixels. Since 45 is not a
                // multiple of 8, L1 rows carry padding bits.
                DecodedImage img = patterned(mode, 45, 17, ++seed);
                // Every fourth byte is the high byte of a little-endian float. Setting it to 0x41
                // leaves the exponent short of all ones, so every value is finite.
                if (mode == ImageMode::F32) {
                    for (std::size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 0x41;  // finite floats
                }
                auto file = encode::encode(img, predictor, comp);
                ASSERT_TRUE(file) << label << ": " << message_of(file.error());
                auto back = decode::decode_ifd(*file);
                ASSERT_TRUE(back) << label << ": " << back.error().debug_string();
                EXPECT_EQ(back->first.mode, mode) << label;
                EXPECT_TRUE(back->first.pixels == img.pixels) << label;
                if (!tools) continue;
                const auto path = dir / "w.tif";
                tiff_test::write_file(path, *file);
                auto info = tiff_test::run("tiffinfo -D " + tiff_test::path_arg(path));
                EXPECT_EQ(info.status, 0) << label << "\n" << info.output;
                // Searching for "rror" and "arning" matches both capitalised and lower-case
                // "Error" and "Warning".
                EXPECT_EQ(info.output.find("rror"), std::string::npos) << label << "\n" << info.output;
                EXPECT_EQ(info.output.find("arning"), std::string::npos) << label << "\n" << info.output;
                // The tools decompress our strip on their own; the result must be the same pixels.
                const auto plain = dir / "w_plain.tif";
                // Every combination reuses the same two files in dir, overwriting them each time.
                auto cp = tiff_test::run("tiffcp -c none " + tiff_test::path_arg(path) + " " +
                                         tiff_test::path_arg(plain));
                ASSERT_EQ(cp.status, 0) << label << "\n" << cp.output;
                auto again = decode::decode_ifd(tiff_test::read_file(plain));
                ASSERT_TRUE(again) << label << ": " << again.error().debug_string();
                EXPECT_TRUE(again->first.pixels == img.pixels) << label;
            }
        }
    }
}

// The 640x400 RGB image is 768000 bytes. It is passed through tiffcp for LZW, Deflate and
// PackBits, with and without the predictor, and each uncompressed copy must match the source
// pixels. The test is skipped when tiffcp is missing.
TEST(TiffWriter, LargeStripsReadBackByTheTools) {
    // Big enough for LZW to fill its table and restart many times, for the ratio check to
    // reset the dictionary, and for Deflate to cut several blocks.
    if (!tiff_test::have_tool("tiffcp")) GTEST_SKIP() << "TIFF command-line tools are not installed";
    const auto dir = tiff_test::temp_dir();
    DecodedImage img = patterned(ImageMode::Rgb8, 640, 400, 77);
    // A flat band in the middle changes the compression ratio part-way through.
    std::fill(img.pixels.begin() + 200'000, img.pixels.begin() + 400'000, 0x42);
    for (auto comp : {TiffCompression::Lzw, TiffCompression::Deflate, TiffCompression::PackBits}) {
        for (bool predictor : {false, true}) {
            auto file = encode::encode(img, predictor, comp);
            ASSERT_TRUE(file) << message_of(file.error());
            // The same two file names are overwritten on each pass.
            tiff_test::write_file(dir / "big.tif", *file);
            auto cp = tiff_test::run("tiffcp -c none " + tiff_test::path_arg(dir / "big.tif") + " " +
                                     tiff_test::path_arg(dir / "big_plain.tif"));
            ASSERT_EQ(cp.status, 0) << cp.output;
            EXPECT_EQ(cp.output.find("rror"), std::string::npos) << cp.output;
            auto back = decode::decode_ifd(tiff_test::read_file(dir / "big_plain.tif"));
            ASSERT_TRUE(back) << back.error().debug_string();
            EXPECT_TRUE(back->first.pixels == img.pixels) << encode::compression_code(comp) << " " << predictor;
        }
    }
}
