#include "pictor/decode.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "format_fixtures.hpp"
#include "pictor/codecs/bmp/decode.hpp"
#include "pictor/codecs/gif/decode.hpp"
#include "pictor/codecs/ico/decode.hpp"
#include "pictor/codecs/inspect.hpp"
#include "pictor/codecs/png/decode.hpp"
#include "pictor/codecs/tiff/decode.hpp"

using pictor::decode;
using pictor::decode_selected_after_policy_checks;
using pictor::capabilities::CodecOperation;
using pictor::codecs::error::DecodeDiagnostic;
using pictor::codecs::error::DiagnosticKind;
using pictor::types::CodecStage;
using pictor::types::ImageMode;
using pictor::types::ImageError;
using pictor::types::ImageFormat;
using pictor::types::ResourceLimit;
using pictor::types::UnsupportedReason;
using pictor_test::fixture;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A tool-made file per format.
Bytes sample(ImageFormat f) {
    switch (f) {
        case ImageFormat::Jpeg: return fixture("rgb.jpg");
        case ImageFormat::Png: return fixture("rgb.png");
        case ImageFormat::Gif: return fixture("anim.gif");
        case ImageFormat::Bmp: return fixture("rgb.bmp");
        case ImageFormat::WebP: return fixture("lossless.webp");
        case ImageFormat::Tiff: return fixture("rgb.tif");
        case ImageFormat::Ico: return fixture("rgb.ico");
        case ImageFormat::Avif: break;
    }
    Bytes avif = {0, 0, 0, 16};
    for (char c : std::string("ftypavif")) avif.push_back(static_cast<std::uint8_t>(c));
    avif.resize(16, 0);
    return avif;
}

// Units the format's own decoder spends on a token, run outside the dispatch.
std::uint64_t own_units(ImageFormat f, const Bytes& bytes) {
    const pictor::WorkBudgetToken token(0, ResourceLimit::Unlimited);
    bool ok = false;
    switch (f) {
        case ImageFormat::Png: ok = pictor::codecs::png::decode::decode(bytes, &token).has_value(); break;
        case ImageFormat::Bmp: ok = pictor::codecs::bmp::decode::decode(bytes, &token).has_value(); break;
        case ImageFormat::Gif: ok = pictor::codecs::gif::decode::decode(bytes, &token).has_value(); break;
        case ImageFormat::Tiff: ok = pictor::codecs::tiff::decode::decode_ifd(bytes, &token).has_value(); break;
        case ImageFormat::Ico: ok = pictor::codecs::ico::decode::decode(bytes, &token).has_value(); break;
        default: break;
    }
    EXPECT_TRUE(ok) << pictor::types::debug_name(f);
    return token.tick();
}

// Offset of the first chunk of the type in a PNG file (walking the lengths from byte 8).
std::size_t png_chunk_offset(const Bytes& png, const char (&type)[5]) {
    std::size_t at = 8;
    while (at + 8 <= png.size()) {
        if (std::equal(type, type + 4, png.begin() + static_cast<std::ptrdiff_t>(at + 4))) return at;
        at += 12 + pictor_test::read_be32(png, at);
    }
    ADD_FAILURE() << "no " << type << " chunk";
    return 0;
}

// End of the first directory of a classic TIFF file.
std::uint64_t tiff_first_directory_end(const Bytes& tif) {
    const bool be = tif.at(0) == 'M';
    const auto u16 = [&](std::size_t at) {
        return be ? (std::uint32_t{tif.at(at)} << 8) | tif.at(at + 1) : pictor_test::read_le16(tif, at);
    };
    const std::uint32_t first = be ? pictor_test::read_be32(tif, 4) : (u16(4) | (u16(6) << 16));
    return std::uint64_t{first} + 2 + 12 * std::uint64_t{u16(first)} + 4;
}

void expect_pattern(const pictor::types::DecodedImage& img, std::uint8_t alpha, const std::string& what) {
    ASSERT_EQ(img.width, 5u) << what;
    ASSERT_EQ(img.height, 3u) << what;
    const auto px = pictor_test::rgba_pixels(img);
    ASSERT_TRUE(px.has_value()) << what;
    for (std::uint32_t y = 0; y < 3; ++y) {
        for (std::uint32_t x = 0; x < 5; ++x) {
            const auto rgb = pictor_test::fixture_pattern(x, y);
            const pictor_test::Rgba want = {rgb[0], rgb[1], rgb[2], alpha};
            EXPECT_EQ((*px)[y * 5 + x], want) << what << " pixel " << x << "," << y;
        }
    }
}

}  // namespace

TEST(DecodeDispatch, AvifIsRefusedBeforeAnyWork) {
    const Bytes avif = sample(ImageFormat::Avif);
    const ImageError disabled = ImageError::feature_disabled(ImageFormat::Avif, "avif");
    EXPECT_EQ(decode(avif).error(), disabled);
    // A budget of 0 units would fail at the first unit; AVIF never spends one.
    EXPECT_EQ(decode_selected_after_policy_checks(avif, ImageFormat::Avif, 0).error(), disabled);
    EXPECT_EQ(disabled.to_string(), "codec feature `avif` is disabled for Avif");
    EXPECT_EQ(pictor::codecs::inspect_format(avif, ImageFormat::Avif).error(), disabled);
    EXPECT_EQ(pictor::codecs::verify_format(avif, ImageFormat::Avif).error(), disabled);
}

TEST(DecodeDispatch, UnknownBytesAreUnknownFormat) {
    const Bytes junk = {'h', 'e', 'l', 'l', 'o', '!'};
    auto r = decode(junk);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind, ImageError::Kind::UnknownFormat);
    EXPECT_EQ(r.error().to_string(), "unknown image format");
}

TEST(DecodeDispatch, WorkBudgetUnitsOfTheDispatch) {
    for (ImageFormat f : pictor::types::kAllImageFormats) {
        if (f == ImageFormat::Avif) continue;
        // Budget 0: the entry unit fails for every format.
        auto zero = decode_selected_after_policy_checks(sample(f), f, 0);
        ASSERT_FALSE(zero.has_value());
        EXPECT_EQ(zero.error(), ImageError::limit_exceeded(f, CodecOperation::StillDecode,
                                                           ResourceLimit::DecodeWorkUnits, 0, 1))
            << zero.error();
    }
    // Budget 1: these formats spend one more unit when their branch opens.
    for (ImageFormat f : {ImageFormat::Jpeg, ImageFormat::Gif, ImageFormat::WebP, ImageFormat::Tiff, ImageFormat::Ico}) {
        auto one = decode_selected_after_policy_checks(sample(f), f, 1);
        ASSERT_FALSE(one.has_value());
        EXPECT_EQ(one.error(), ImageError::limit_exceeded(f, CodecOperation::StillDecode,
                                                          ResourceLimit::DecodeWorkUnits, 1, 2))
            << one.error();
        EXPECT_EQ(one.error().to_string(), std::string(pictor::types::debug_name(f)) +
                                               " StillDecode exceeded DecodeWorkUnits limit: observed 2, maximum 1");
    }
}

// The dispatch adds one entry unit for every format and one branch unit for TIFF; PNG and BMP
// count their own work from the start, and ICO and GIF spend their branch unit themselves. So a
// decode needs exactly the dispatch's units plus the decoder's own: that many succeed, one fewer
// fails at the last unit.
TEST(DecodeDispatch, WorkBudgetCountsEachBranchExactly) {
    struct Case { ImageFormat format; const char* file; std::uint64_t dispatch_units; };
    const Case cases[] = {{ImageFormat::Png, "rgb.png", 1}, {ImageFormat::Bmp, "rgb.bmp", 1},
                          {ImageFormat::Tiff, "rgb.tif", 2}, {ImageFormat::Ico, "rgb.ico", 1},
                          {ImageFormat::Gif, "anim.gif", 1}};  // the GIF walk's first unit is the branch unit
    for (const Case& c : cases) {
        const Bytes bytes = fixture(c.file);
        const std::uint64_t own = own_units(c.format, bytes);
        EXPECT_GT(own, 0u) << c.file;
        const std::uint64_t total = own + c.dispatch_units;
        auto enough = decode_selected_after_policy_checks(bytes, c.format, total);
        EXPECT_TRUE(enough.has_value()) << c.file << ": " << enough.error();
        auto short_one = decode_selected_after_policy_checks(bytes, c.format, total - 1);
        ASSERT_FALSE(short_one.has_value()) << c.file;
        EXPECT_EQ(short_one.error(), ImageError::limit_exceeded(c.format, CodecOperation::StillDecode,
                                                                ResourceLimit::DecodeWorkUnits, total - 1, total))
            << c.file << ": " << short_one.error();
    }
}

// Every format's decoder is wired: each tool-made sample decodes, progressive JPEG included.
TEST(DecodeDispatch, EveryFormatIsWired) {
    for (ImageFormat f : pictor::types::kAllImageFormats) {
        if (f == ImageFormat::Avif) continue;
        auto r = decode(sample(f));
        EXPECT_TRUE(r.has_value()) << pictor::types::debug_name(f) << ": " << r.error();
    }
    auto r = decode(fixture("progressive.jpg"));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->image.mode, ImageMode::Rgb8);
    EXPECT_EQ(r->image.width, 5u);
    EXPECT_EQ(r->image.height, 3u);
}

// The tool-made files of the 5 x 3 pattern decode to its colours through the dispatch, in the
// layout the format's reader documents, and inspection agrees with the decoded image.
TEST(DecodeDispatch, FixturesDecodeToThePattern) {
    struct Case { const char* file; ImageFormat format; ImageMode mode; std::uint8_t alpha; };
    const Case cases[] = {
        {"rgb.png", ImageFormat::Png, ImageMode::P8, 255},  // 4-bit palette file
        {"rgb.bmp", ImageFormat::Bmp, ImageMode::P8, 255},  // 4-bit palette file
        {"rgb.tif", ImageFormat::Tiff, ImageMode::P8, 255},  // 8-bit palette, little-endian
        {"rgb_be.tif", ImageFormat::Tiff, ImageMode::P8, 255},
        {"rgb.gif", ImageFormat::Gif, ImageMode::P8, 255},
        // A 32-bit icon whose alpha bytes are all 0 takes its transparency from the AND mask.
        {"rgb.ico", ImageFormat::Ico, ImageMode::Rgba8, 255},
    };
    for (const Case& c : cases) {
        const Bytes bytes = fixture(c.file);
        auto r = decode(bytes);
        ASSERT_TRUE(r.has_value()) << c.file << ": " << r.error();
        EXPECT_EQ(r->format, c.format) << c.file;
        EXPECT_EQ(r->image.mode, c.mode) << c.file;
        EXPECT_EQ(r->image.color_type, pictor::types::color_type_for(c.mode)) << c.file;
        expect_pattern(r->image, c.alpha, c.file);
        EXPECT_FALSE(r->image.cursor_hotspot.has_value()) << c.file;

        auto info = pictor::codecs::inspect_format(bytes, c.format);
        ASSERT_TRUE(info.has_value()) << c.file << ": " << info.error();
        EXPECT_EQ(info->width, r->image.width) << c.file;
        EXPECT_EQ(info->height, r->image.height) << c.file;
        EXPECT_EQ(info->mode, r->image.mode) << c.file;
        if (c.mode == ImageMode::P8) {
            EXPECT_EQ(info->palette, r->image.palette) << c.file;
        }
    }
}

// What each branch reports as consumed, and the trailing-input diagnostic that follows from it.
TEST(DecodeDispatch, ConsumedLengthAndTrailingInputByFormat) {
    const Bytes png = fixture("rgb.png");
    auto whole = decode(png);
    ASSERT_TRUE(whole.has_value()) << whole.error();
    EXPECT_EQ(whole->consumed, png.size());
    EXPECT_TRUE(whole->diagnostics.empty());

    Bytes padded = png;
    padded.insert(padded.end(), 10, 0xAB);
    auto pad = decode(padded);
    ASSERT_TRUE(pad.has_value()) << pad.error();
    EXPECT_EQ(pad->consumed, png.size());
    EXPECT_EQ(pad->diagnostics, (std::vector<DecodeDiagnostic>{{png.size(), "trailing_input", DiagnosticKind::TrailingInput,
                                                                CodecStage::StillDecode, ImageFormat::Png}}));
    EXPECT_EQ(pad->image, whole->image);

    // TIFF: the end of the first directory, which these files follow with their colour map.
    for (const char* file : {"rgb.tif", "rgb_be.tif"}) {
        const Bytes tif = fixture(file);
        const std::uint64_t end = tiff_first_directory_end(tif);
        ASSERT_LT(end, tif.size()) << file;
        auto r = decode(tif);
        ASSERT_TRUE(r.has_value()) << file << ": " << r.error();
        EXPECT_EQ(r->consumed, end) << file;
        EXPECT_EQ(r->diagnostics, (std::vector<DecodeDiagnostic>{{end, "trailing_input", DiagnosticKind::TrailingInput,
                                                                  CodecStage::StillDecode, ImageFormat::Tiff}}))
            << file;
    }

    // BMP and ICO report no length: garbage after the image is never trailing input.
    for (const char* file : {"rgb.bmp", "rgb.ico"}) {
        Bytes bytes = fixture(file);
        auto plain = decode(bytes);
        bytes.insert(bytes.end(), 7, 0x5A);
        auto r = decode(bytes);
        ASSERT_TRUE(plain.has_value() && r.has_value()) << file;
        EXPECT_FALSE(r->consumed.has_value()) << file;
        EXPECT_TRUE(r->diagnostics.empty()) << file;
        EXPECT_EQ(r->image, plain->image) << file;
    }
}

// The icon fixture turned into a cursor: its bitmap is read as the icon's (RGBA, its AND mask
// opaque) and the chosen entry's hotspot comes back on the image and in the inspection.
TEST(DecodeDispatch, CursorFileCarriesTheEntryHotspot) {
    Bytes cur = fixture("rgb.ico");
    ASSERT_GE(cur.size(), 22u);
    cur[2] = 2;   // type: cursor
    cur[10] = 3;  // entry hotspot x
    cur[11] = 0;
    cur[12] = 1;  // entry hotspot y
    cur[13] = 0;
    auto r = decode(cur);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->format, ImageFormat::Ico);
    EXPECT_EQ(r->image.mode, ImageMode::Rgba8);
    expect_pattern(r->image, 255, "cursor");
    EXPECT_EQ(r->image.pixels, decode(fixture("rgb.ico"))->image.pixels);
    EXPECT_EQ(r->image.cursor_hotspot, (std::pair<std::uint16_t, std::uint16_t>{3, 1}));

    auto info = pictor::codecs::inspect_format(cur, ImageFormat::Ico);
    ASSERT_TRUE(info.has_value()) << info.error();
    EXPECT_EQ(info->cursor_hotspot, (std::pair<std::uint16_t, std::uint16_t>{3, 1}));
    EXPECT_EQ(info->format, ImageFormat::Ico);
}

// A wrong IDAT checksum fails the strict structural check but only adds a diagnostic to the
// lenient decode, which then carries the decode stage.
TEST(DecodeDispatch, DamagedIdatChecksumVerifiesAsMalformedButDecodes) {
    const Bytes png = fixture("rgb.png");
    ASSERT_TRUE(pictor::codecs::verify_format(png, ImageFormat::Png).has_value());
    const std::size_t idat = png_chunk_offset(png, "IDAT");
    Bytes bad = png;
    bad.at(idat + 8 + pictor_test::read_be32(png, idat)) ^= 0x01;  // first CRC byte

    auto v = pictor::codecs::verify_format(bad, ImageFormat::Png);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), ImageError::malformed(ImageFormat::Png, "verify: PNG chunk CRC does not match",
                                               CodecStage::Verification, idat, "png_chunk"))
        << v.error();

    auto r = decode(bad);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->diagnostics, (std::vector<DecodeDiagnostic>{{idat, "png_IDAT_crc", DiagnosticKind::Anomaly,
                                                              CodecStage::StillDecode, ImageFormat::Png}}));
    EXPECT_EQ(r->image, decode(png)->image);
}

// Decoder errors reach the caller with the format, the decode stage and the context word; a
// file cut short surfaces as Malformed, never as a request for more input.
TEST(DecodeDispatch, DecoderErrorsGetContextAndStage) {
    struct Case { const char* file; ImageFormat format; };
    const Case cases[] = {{"rgb.png", ImageFormat::Png}, {"rgb.bmp", ImageFormat::Bmp},
                          {"rgb.tif", ImageFormat::Tiff}, {"rgb.ico", ImageFormat::Ico}};
    for (const Case& c : cases) {
        Bytes cut = fixture(c.file);
        cut.resize(cut.size() / 2);
        auto r = decode(cut);
        ASSERT_FALSE(r.has_value()) << c.file;
        EXPECT_EQ(r.error().kind, ImageError::Kind::Malformed) << c.file << ": " << r.error();
        EXPECT_EQ(r.error().format, c.format) << c.file;
        EXPECT_EQ(r.error().stage, CodecStage::StillDecode) << c.file;
        EXPECT_EQ(r.error().message.rfind("decode: ", 0), 0u) << c.file << ": " << r.error();
    }
}

// Truncations and single-byte corruptions of the fixtures through the whole decode road: any
// success is a valid image of the detected format within the pixel limit, and nothing reads
// outside the input (the sanitizer build checks that).
TEST(DecodeDispatch, HostileInputSweep) {
    const std::uint8_t values[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF};
    for (const char* file : {"rgb.png", "rgb.bmp", "rgb.tif", "rgb_be.tif", "rgb.ico"}) {
        const Bytes whole = fixture(file);
        ASSERT_FALSE(whole.empty()) << file;
        std::size_t accepted = 0;
        auto check = [&](const Bytes& b) {
            auto r = decode(b);
            if (!r) return;
            ++accepted;
            EXPECT_TRUE(r->image.validate().has_value()) << file;
            EXPECT_LE(std::uint64_t{r->image.width} * r->image.height, 178'956'970u) << file;
        };
        for (std::size_t n = 0; n <= whole.size(); ++n) check(Bytes(whole.begin(), whole.begin() + n));
        const std::size_t span = std::min<std::size_t>(whole.size(), 200);
        for (std::size_t i = 0; i < span; ++i) {
            for (std::uint8_t v : values) {
                Bytes b = whole;
                b[i] = v;
                check(b);
            }
        }
        EXPECT_GT(accepted, 0u) << file;
    }
}

TEST(DecodeDispatch, FinishMarksDiagnosticsAndTrailingInput) {
    using pictor::codecs::CodecDecodeOutput;
    pictor::types::DecodedImage img;
    img.width = 2;
    img.height = 1;
    img.mode = pictor::types::ImageMode::L8;
    img.color_type = pictor::types::ColorType::L8;
    img.pixels = {1, 2};
    const Bytes input(30, 0);

    // The decoder's own diagnostic comes back with the decode stage; 10 bytes after the
    // image give one trailing-input diagnostic at the end of the image.
    CodecDecodeOutput out{20, img, {DecodeDiagnostic{5, "png_IDAT_crc", DiagnosticKind::Anomaly, std::nullopt,
                                                     ImageFormat::Png}}};
    auto r = pictor::finish_decode(input, ImageFormat::Png, out);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->diagnostics.size(), 2u);
    EXPECT_EQ(r->diagnostics[0].stage, CodecStage::StillDecode);
    EXPECT_EQ(r->diagnostics[0].identity, "png_IDAT_crc");
    EXPECT_EQ(r->diagnostics[1], (DecodeDiagnostic{20, "trailing_input", DiagnosticKind::TrailingInput,
                                                   CodecStage::StillDecode, ImageFormat::Png}));
    EXPECT_EQ(r->consumed, 20u);
    EXPECT_EQ(r->format, ImageFormat::Png);

    // Consumed equal to the input, or not reported: no trailing input.
    EXPECT_TRUE(pictor::finish_decode(input, ImageFormat::WebP, CodecDecodeOutput{30, img, {}})->diagnostics.empty());
    EXPECT_TRUE(pictor::finish_decode(input, ImageFormat::Bmp, CodecDecodeOutput{std::nullopt, img, {}})->diagnostics.empty());

    // An image breaking the value rules is refused with the bare validation error.
    CodecDecodeOutput broken{30, img, {}};
    broken.image.pixels.push_back(3);
    auto bad = pictor::finish_decode(input, ImageFormat::Tiff, broken);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), ImageError::dimensions(std::nullopt, "decoded dimensions and pixel byte length do not agree"));
}
