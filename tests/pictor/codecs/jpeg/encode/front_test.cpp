/*
 * Tests the encoder front end, encode_with_token, by parsing the files it writes. image_of builds
 * an image of any mode filled with fixed-seed bytes. parse splits a file into its marker segments
 * up to the start of scan, the entropy-coded scan and the end marker, and encode_ok runs the
 * encoder without a token. The tests check segment order and header fields for grey, colour and
 * CMYK images, how quality, bilevel and CMYK input reach the output, refusals, EXIF and restart
 * segments, and that the token path gives the same bytes while spending the expected work units.
 */
#include "pictor/codecs/jpeg/encode/front.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "pictor/codecs/jpeg/encode/baseline.hpp"
#include "pictor/codecs/jpeg/encode/quant.hpp"
#include "pictor/codecs/jpeg/tables.hpp"

namespace {

using namespace pictor::codecs::jpeg::encode;
using pictor::codecs::error::CodecError;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using Bytes = std::vector<std::uint8_t>;

// The buffer size comes from pixel_byte_count for the mode, so packed modes such as L1 get their
// packed length; the same seed always gives the same pixels.
DecodedImage image_of(ImageMode mode, std::uint32_t w, std::uint32_t h, std::uint32_t seed = 1) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.mode = mode;
    img.color_type = pictor::types::color_type_for(mode);
    img.pixels.resize(*pictor::types::pixel_byte_count(mode, w, h), 0);
    for (auto& b : img.pixels) {
        seed = seed * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(seed >> 16);
    }
    return img;
}

// One marker segment: the marker's second byte and the bytes after its two-byte length.
struct Segment {
    std::uint8_t marker;
    Bytes payload;  // after the length field
};

// The segments before the scan, the scan itself and whether EOI ends the file.
struct Parsed {
    std::vector<Segment> segments;
    Bytes scan;
    bool eoi = false;
};

// Expects SOI first, then reads each segment as marker, big-endian length counting its own two
// bytes, and payload, so a payload runs from i + 4 to i + 2 + len. Parsing stops at a non-marker
// byte, at a length past the end, or after SOS (0xDA). Everything from there to the last two bytes
// is the scan, and eoi records whether those two bytes are EOI.
Parsed parse(const Bytes& f) {
    Parsed p;
    EXPECT_GE(f.size(), 4u);
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xD8);
    std::size_t i = 2;
    while (i + 4 <= f.size() && f[i] == 0xFF) {
        const std::uint8_t m = f[i + 1];
        const std::size_t len = (std::size_t{f[i + 2]} << 8) | f[i + 3];
        // A length running past the file ends parsing instead of reading out of bounds.
        if (i + 2 + len > f.size()) break;
        p.segments.push_back({m, Bytes(f.begin() + static_cast<std::ptrdiff_t>(i + 4),
                                       f.begin() + static_cast<std::ptrdiff_t>(i + 2 + len))});
        i += 2 + len;
        if (m == 0xDA) break;
    }
    // With fewer than two bytes left, scan stays empty and eoi stays false.
    if (f.size() >= i + 2) {
        p.scan.assign(f.begin() + static_cast<std::ptrdiff_t>(i), f.end() - 2);
        p.eoi = f[f.size() - 2] == 0xFF && f[f.size() - 1] == 0xD9;
    }
    return p;
}

std::vector<std::uint8_t> markers_of(const Parsed& p) {
    std::vector<std::uint8_t> m;
    for (const auto& s : p.segments) m.push_back(s.marker);
    return m;
}

// Returns an empty buffer on failure, so the calling test records the error and can keep going.
Bytes encode_ok(const DecodedImage& img, const JpegEncodeOptions& o = {}) {
    auto r = encode_with_token(img, o, nullptr);
    EXPECT_TRUE(r.has_value()) << r.error();
    return r ? *r : Bytes{};
}

TEST(JpegEncodeFront, GreyFileLayout) {
    DecodedImage img = image_of(ImageMode::L8, 8, 8);
    img.pixels.assign(64, 128);
    JpegEncodeOptions o;
    o.quality = 50;
    const Parsed p = parse(encode_ok(img, o));
    // APP0, one quantisation table, baseline frame header, DC and AC Huffman tables, then start of
    // scan.
    ASSERT_EQ(markers_of(p), (std::vector<std::uint8_t>{0xE0, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA}));
    EXPECT_EQ(p.segments[0].payload, (Bytes{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    // One precision-and-id byte plus 64 entries.
    ASSERT_EQ(p.segments[1].payload.size(), 65u);
    EXPECT_EQ(Bytes(p.segments[1].payload.begin(), p.segments[1].payload.begin() + 9),
              (Bytes{0x00, 0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10, 0x0E}));
    // Frame header: precision 8, height 8 and width 8 as two bytes each, then one component with
    // id 1, sampling 1 x 1 and table 0.
    EXPECT_EQ(p.segments[2].payload, (Bytes{8, 0, 8, 0, 8, 1, 1, 0x11, 0}));
    EXPECT_EQ(p.segments[3].payload[0], 0x00);
    // One class-and-id byte, 16 code counts and 12 symbols for the DC table; the AC table below
    // has 162 symbols.
    EXPECT_EQ(p.segments[3].payload.size(), 1u + 16 + 12);
    EXPECT_EQ(p.segments[4].payload[0], 0x10);
    EXPECT_EQ(p.segments[4].payload.size(), 1u + 16 + 162);
    // One component with id 1 and DC and AC tables 0, then spectral range 0..63 and approximation
    // 0, the full baseline scan.
    EXPECT_EQ(p.segments[5].payload, (Bytes{1, 1, 0x00, 0, 63, 0}));
    // A flat 128 block quantises to all zeros at any quality, so this matches the flat 128 vector
    // coded at quality 75 in the baseline scan test.
    EXPECT_EQ(p.scan, Bytes{0x2B});
    EXPECT_TRUE(p.eoi);
}

TEST(JpegEncodeFront, ColourAndCmykLayouts) {
    const Parsed rgb = parse(encode_ok(image_of(ImageMode::Rgb8, 20, 12)));
    // Colour gets two quantisation tables and four Huffman tables; the quantisation tables carry
    // ids 0 and 1 in their first byte.
    ASSERT_EQ(markers_of(rgb), (std::vector<std::uint8_t>{0xE0, 0xDB, 0xDB, 0xC0, 0xC4, 0xC4, 0xC4, 0xC4, 0xDA}));
    EXPECT_EQ(rgb.segments[1].payload[0], 0);
    EXPECT_EQ(rgb.segments[1].payload[1], 8);  // quality 75 luminance DC
    EXPECT_EQ(rgb.segments[2].payload[0], 1);
    EXPECT_EQ(rgb.segments[2].payload[1], 9);  // quality 75 chrominance DC
    // 20 x 12 with three components: component 1 at 2 x 2 sampling with table 0, the default
    // 4:2:0, and components 2 and 3 at 1 x 1 with table 1.
    EXPECT_EQ(rgb.segments[3].payload, (Bytes{8, 0, 12, 0, 20, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
    // Class in the high nibble and id in the low: DC 0, AC 0, DC 1, AC 1.
    EXPECT_EQ((Bytes{rgb.segments[4].payload[0], rgb.segments[5].payload[0], rgb.segments[6].payload[0],
                     rgb.segments[7].payload[0]}),
              (Bytes{0x00, 0x10, 0x01, 0x11}));
    EXPECT_EQ(rgb.segments[8].payload, (Bytes{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));

    const Parsed cmyk = parse(encode_ok(image_of(ImageMode::Cmyk8, 9, 9)));
    // CMYK writes APP14 instead of APP0, and its four components, with ids C, M, Y and K, share
    // one quantisation table and one Huffman pair.
    ASSERT_EQ(markers_of(cmyk), (std::vector<std::uint8_t>{0xEE, 0xDB, 0xC0, 0xC4, 0xC4, 0xDA}));
    EXPECT_EQ(cmyk.segments[0].payload, (Bytes{'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0}));
    EXPECT_EQ(cmyk.segments[2].payload, (Bytes{8, 0, 9, 0, 9, 4, 'C', 0x11, 0, 'M', 0x11, 0, 'Y', 0x11, 0, 'K', 0x11, 0}));
    EXPECT_EQ(cmyk.segments[5].payload, (Bytes{4, 'C', 0, 'M', 0, 'Y', 0, 'K', 0, 0, 63, 0}));
}

TEST(JpegEncodeFront, QualityReachesTheTables) {
    struct Case {
        std::optional<std::uint8_t> quality;
        std::uint8_t first, last;
    };
    // Quality 0 and 1 both give entries of 255, 100 and above give entries of 1, and 50 keeps the
    // base table.
    for (const Case c : {Case{0, 255, 255}, Case{1, 255, 255}, Case{100, 1, 1}, Case{255, 1, 1}, Case{50, 16, 99}}) {
        JpegEncodeOptions o;
        o.quality = c.quality;
        const Parsed p = parse(encode_ok(image_of(ImageMode::L8, 8, 8), o));
        // Payload byte 0 is the precision-and-id byte, so the entries sit at 1..64.
        EXPECT_EQ(p.segments[1].payload[1], c.first);
        EXPECT_EQ(p.segments[1].payload[64], c.last);
    }
}

// The samples each layout stores: L1 bits expand to 0 and 255, CMYK is stored inverted.
TEST(JpegEncodeFront, BilevelAndCmykSamples) {
    DecodedImage bits = image_of(ImageMode::L1, 3, 1);
    // L1 packs pixels most significant bit first, so these three pixels are 1, 0, 1 and must
    // encode exactly like L8 255, 0, 255.
    bits.pixels = {0b1010'0000};
    DecodedImage grey = image_of(ImageMode::L8, 3, 1);
    grey.pixels = {255, 0, 255};
    EXPECT_EQ(encode_ok(bits), encode_ok(grey));

    // CMYK (0, 0, 0, 0) is stored as four components of samples 255.
    DecodedImage cmyk = image_of(ImageMode::Cmyk8, 8, 8);
    // 8 x 8 pixels of four bytes, all zero.
    cmyk.pixels.assign(256, 0);
    JpegEncodeOptions o;
    o.quality = 50;
    const Parsed p = parse(encode_ok(cmyk, o));
    // A flat block of 255 at quality 50 quantises to DC 64 and nothing else; each component
    // has its own predictor, so all four code the same difference.
    std::vector<CompData> comps(4);
    for (auto& c : comps) {
        c.blocks.assign(1, {});
        // Samples of 255 shift to 127, transform to DC 8128 and divide by 8 x 16 = 128 to 63.5,
        // which rounds to 64.
        c.blocks[0][0] = 64;
        c.blocks_x = c.blocks_y = 1;
    }
    Bytes expected;
    const auto& t = huffman::standard_derived_tables::TABLES;
    encode_baseline_without_token(expected, comps, 1, 1, {&t[0], &t[1]}, {&t[2], &t[3]}, 0);
    EXPECT_EQ(p.scan, expected);
}

TEST(JpegEncodeFront, Refusals) {
    struct Case {
        DecodedImage image;
        JpegEncodeOptions options;
        CodecError::Kind kind;
        std::string message;
    };
    JpegEncodeOptions progressive;
    progressive.progressive = true;
    JpegEncodeOptions big_exif;
    // 65534 bytes is refused while 65533 is accepted in the EXIF test, so 65533 is the largest
    // EXIF payload.
    big_exif.exif = Bytes(65534, 1);
    JpegEncodeOptions far_restart;
    far_restart.restart_interval = 9363;
    DecodedImage short_image = image_of(ImageMode::Rgb8, 3, 3);
    // One byte short of the 3 x 3 x 3 bytes the image needs.
    short_image.pixels.pop_back();
    const Case cases[] = {
        {image_of(ImageMode::P8, 2, 2), {}, CodecError::Kind::Unsupported, "JPEG cannot encode mode P8"},
        {image_of(ImageMode::La8, 2, 2), {}, CodecError::Kind::Unsupported, "JPEG cannot encode mode La8"},
        {image_of(ImageMode::Rgba8, 2, 2), {}, CodecError::Kind::Unsupported, "JPEG cannot encode mode Rgba8"},
        {image_of(ImageMode::L16, 2, 2), {}, CodecError::Kind::Unsupported, "JPEG cannot encode mode L16"},
        {image_of(ImageMode::Rgb32F, 2, 2), {}, CodecError::Kind::Unsupported, "JPEG cannot encode mode Rgb32F"},
        {image_of(ImageMode::Cmyk8, 2, 2), progressive, CodecError::Kind::Unsupported,
         "progressive CMYK JPEG encoding is not supported"},
        {image_of(ImageMode::L8, 65536, 1), {}, CodecError::Kind::Dimensions, "JPEG width exceeds format limits"},
        {image_of(ImageMode::L8, 1, 65536), {}, CodecError::Kind::Dimensions, "JPEG height exceeds format limits"},
        {short_image, {}, CodecError::Kind::Dimensions, "decoded dimensions and pixel byte length do not agree"},
        {image_of(ImageMode::L8, 2, 2), big_exif, CodecError::Kind::Parameter, "JPEG EXIF payload is too large"},
        // 100 pixels wide at 4:2:0: 7 MCUs per row, 9363 rows -> 65541 MCUs.
        {image_of(ImageMode::Rgb8, 100, 16), far_restart, CodecError::Kind::Parameter,
         "JPEG restart interval exceeds 65535 MCUs"},
    };
    for (const auto& c : cases) {
        // Every refusal must give the same kind and message with and without a token.
        for (const bool with_token : {false, true}) {
            const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
            const auto r = encode_with_token(c.image, c.options, with_token ? &token : nullptr);
            ASSERT_FALSE(r.has_value()) << c.message;
            EXPECT_EQ(r.error().kind(), c.kind) << c.message;
            EXPECT_EQ(r.error().message(), c.message);
        }
    }
}

TEST(JpegEncodeFront, ExifAndRestartSegments) {
    JpegEncodeOptions exif;
    // 65533 bytes plus the two length bytes make the length field 0xFFFF.
    exif.exif = Bytes(65533, 7);
    const Parsed with_exif = parse(encode_ok(image_of(ImageMode::Rgb8, 4, 4), exif));
    // The EXIF segment comes right after APP0.
    ASSERT_EQ(with_exif.segments[1].marker, 0xE1);
    EXPECT_EQ(with_exif.segments[1].payload, *exif.exif);  // written unchanged, length field FF FF

    struct Case {
        DecodedImage image;
        std::uint32_t rows;
        bool optimize;
        std::optional<std::uint32_t> dri;
    };
    // 100 pixels at 4:2:0 give ceil(100 / 16) = 7 MCUs per row, so 1 row is DRI 7, and 0 rows
    // writes no DRI; an L8 row of 65535 pixels has 8192 MCUs, so 7 rows make 57344.
    const Case cases[] = {
        {image_of(ImageMode::Rgb8, 100, 20), 1, false, 7},
        {image_of(ImageMode::Rgb8, 100, 20), 0, false, std::nullopt},
        {image_of(ImageMode::L8, 65535, 1), 7, true, 57344},
    };
    for (const auto& c : cases) {
        JpegEncodeOptions o;
        o.restart_interval = c.rows;
        o.optimize = c.optimize;
        const Parsed p = parse(encode_ok(c.image, o));
        std::optional<std::uint32_t> dri;
        for (const auto& s : p.segments) {
            // The DRI payload holds the interval as a big-endian 16-bit value.
            if (s.marker == 0xDD) dri = (std::uint32_t{s.payload[0]} << 8) | s.payload[1];
        }
        EXPECT_EQ(dri, c.dri) << c.image.width;
    }
    JpegEncodeOptions eight;
    // 8 rows of 8192 MCUs is 65536, one past the limit.
    eight.restart_interval = 8;
    eight.optimize = true;
    const auto r = encode_with_token(image_of(ImageMode::L8, 65535, 1), eight, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), "JPEG restart interval exceeds 65535 MCUs");
}

// With a token every path gives the bytes of the token-free paths (which take the faster
// coders), in every layout and with restarts and optimised tables.
TEST(JpegEncodeFront, TokenAndNoTokenGiveTheSameBytes) {
    // Sizes cover a single pixel, widths and heights that are not multiples of 8 or 16, and images
    // of several MCUs.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {8, 1}, {17, 17}, {64, 48}, {33, 35}};
    const ImageMode modes[] = {ImageMode::L1, ImageMode::L8, ImageMode::Rgb8, ImageMode::Cmyk8};
    const JpegSubsampling subs[] = {JpegSubsampling::Yuv444, JpegSubsampling::Yuv422, JpegSubsampling::Auto};
    std::uint32_t seed = 5;
    for (const auto& [w, h] : sizes) {
        for (const ImageMode mode : modes) {
            const DecodedImage img = image_of(mode, w, h, seed++);
            for (const JpegSubsampling s : subs) {
                for (int variant = 0; variant < 3; ++variant) {
                    JpegEncodeOptions o;
                    o.subsampling = s;
                    // Variant 0 is quality 20 alone, variant 1 is quality 50 with a restart every
                    // MCU row, and variant 2 is quality 80 with optimised tables.
                    o.quality = static_cast<std::uint8_t>(20 + 30 * variant);
                    if (variant == 1) o.restart_interval = 1;
                    if (variant == 2) o.optimize = true;
                    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
                    const auto counted = encode_with_token(img, o, &token);
                    const auto plain = encode_with_token(img, o, nullptr);
                    ASSERT_TRUE(counted && plain);
                    EXPECT_EQ(*counted, *plain) << pictor::types::debug_name(mode) << " " << w << "x" << h << " "
                                                << subsampling_name(s) << " variant " << variant;
                    // The counted run must spend at least one unit.
                    EXPECT_GT(token.tick(), 0u);
                }
            }
        }
    }
}

// An L8 image of height h spends 2 + h + (block rows + blocks) + (MCU rows) + 1 units when
// its scan stays below 1024 bytes and 1024 MCUs; one unit less fails.
TEST(JpegEncodeFront, WorkUnitsOfAGreyImage) {
    struct Case {
        std::uint32_t w, h;
        std::uint64_t units;
    };
    // 8 x 8: 2 + 8 + (1 block row + 1 block) + 1 MCU row + 1 = 14; 16 x 16: 2 + 16 + (2 + 4) + 2 +
    // 1 = 27; 20 x 9: 2 + 9 + (2 + 6) + 2 + 1 = 22.
    for (const Case c : {Case{8, 8, 2 + 8 + 2 + 1 + 1}, Case{16, 16, 2 + 16 + 6 + 2 + 1}, Case{20, 9, 2 + 9 + 8 + 2 + 1}}) {
        DecodedImage img = image_of(ImageMode::L8, c.w, c.h);
        // A flat image keeps the scan short, within the bounds the unit formula assumes.
        img.pixels.assign(img.pixels.size(), 100);
        const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
        ASSERT_TRUE(encode_with_token(img, {}, &token).has_value());
        EXPECT_EQ(token.tick(), c.units) << c.w << "x" << c.h;
        // A limit one below the measured count must fail with WorkBudgetExceeded.
        const pictor::WorkBudgetToken tight(c.units - 1, pictor::ResourceLimit::EncodeWorkUnits);
        const auto r = encode_with_token(img, {}, &tight);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind(), CodecError::Kind::WorkBudgetExceeded);
    }
    // A cancel hook stops the encode.
    const pictor::WorkBudgetToken cancelling(0, pictor::ResourceLimit::Unlimited);
    // The hook receives each tick and asks to stop at 10, which a 40 x 40 colour encode reaches,
    // so the result is Cancelled.
    cancelling.set_cancel_hook([](std::uint64_t tick) { return tick == 10; });
    const auto r = encode_with_token(image_of(ImageMode::Rgb8, 40, 40), {}, &cancelling);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), CodecError::Kind::Cancelled);
}

}  // namespace
