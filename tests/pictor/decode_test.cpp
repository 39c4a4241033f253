#include "pictor/decode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_fixtures.hpp"
#include "pictor/codecs/inspect.hpp"

using pictor::decode;
using pictor::decode_selected_after_policy_checks;
using pictor::capabilities::CodecOperation;
using pictor::types::CodecStage;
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
        case ImageFormat::WebP: return fixture("lossy.webp");
        case ImageFormat::Tiff: return fixture("rgb.tif");
        case ImageFormat::Ico: return fixture("rgb.ico");
        case ImageFormat::Avif: break;
    }
    Bytes avif = {0, 0, 0, 16};
    for (char c : std::string("ftypavif")) avif.push_back(static_cast<std::uint8_t>(c));
    avif.resize(16, 0);
    return avif;
}

// Formats whose decoder is not wired into the dispatch yet: remove a format from this list
// when its codec is wired in.
const ImageFormat kNotWired[] = {ImageFormat::Jpeg, ImageFormat::Png,  ImageFormat::Gif, ImageFormat::Bmp,
                                 ImageFormat::WebP, ImageFormat::Tiff, ImageFormat::Ico};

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

TEST(DecodeDispatch, CodecsNotWiredAnswerUnsupported) {
    for (ImageFormat f : kNotWired) {
        auto r = decode(sample(f));
        ASSERT_FALSE(r.has_value()) << pictor::types::debug_name(f);
        const ImageError& e = r.error();
        EXPECT_EQ(e.kind, ImageError::Kind::Unsupported);
        EXPECT_EQ(e.format, f);
        EXPECT_EQ(e.stage, CodecStage::StillDecode);
        EXPECT_EQ(e.reason, UnsupportedReason::NotImplemented);
        EXPECT_EQ(e.to_string(), "unsupported " + std::string(pictor::types::debug_name(f)) + ": decode: " +
                                     std::string(pictor::types::display_name(f)) +
                                     " decoding is not available in this build");
    }
}

TEST(DecodeDispatch, FinishMarksDiagnosticsAndTrailingInput) {
    using pictor::codecs::CodecDecodeOutput;
    using pictor::codecs::error::DecodeDiagnostic;
    using pictor::codecs::error::DiagnosticKind;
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
