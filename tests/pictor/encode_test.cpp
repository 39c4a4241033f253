/*
 * Checks the encode dispatch (encode_default and encode_with_policy) on small generated images.
 * The tests cover options that must match the target, the order of checks (the entry work unit
 * before validation), the format, stage and message that errors carry, and round trips back
 * through pictor::decode. They also cover the work-unit and output-byte limits of EncodePolicy.
 * own_units runs each encoder on its own token, so the budget tests can compute exact totals for
 * the dispatch to pass or fail.
 */
#include "pictor/encode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_fixtures.hpp"
#include "pictor/codecs/bmp/encode.hpp"
#include "pictor/codecs/encode_format.hpp"
#include "pictor/codecs/ico/encode.hpp"
#include "pictor/codecs/png/encode.hpp"
#include "pictor/codecs/tiff/encode.hpp"
#include "pictor/codecs/webp/encode/front.hpp"
#include "pictor/decode.hpp"

using pictor::EncodeOptions;
using pictor::EncodePolicy;
using pictor::encode_default;
using pictor::encode_with_policy;
using pictor::capabilities::CodecOperation;
using pictor::types::CodecStage;
using pictor::types::DecodedImage;
using pictor::types::ImageError;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using pictor::types::ResourceLimit;
using pictor::types::UnsupportedReason;
using TiffCompression = pictor::codecs::tiff::encode::TiffCompression;

namespace {

// Every sample is 0x80; the byte count is computed in size_t so w * h * 3 cannot wrap in 32 bits,
// e.g. rgb(3, 2) gives 18 bytes.
DecodedImage rgb(std::uint32_t w, std::uint32_t h) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.mode = ImageMode::Rgb8;
    img.color_type = pictor::types::ColorType::Rgb8;
    img.pixels.assign(std::size_t{w} * h * 3, 0x80);
    return img;
}

// Targets that the success-path tests loop over; Jpeg and Avif appear only in the refusal tests.
const ImageFormat kWired[] = {ImageFormat::Png, ImageFormat::Bmp, ImageFormat::Tiff, ImageFormat::Ico,
                              ImageFormat::WebP};

// A 7 x 5 image of the mode with varied samples (7 pixels leave padding bits in an L1 row,
// which stay zero). P8 images carry a non-grey palette of 6 entries, with alpha on the first
// two when `palette_alpha` is set.
DecodedImage sample_image(ImageMode mode, bool palette_alpha = false) {
    DecodedImage img;
    img.width = 7;
    img.height = 5;
    img.mode = mode;
    img.color_type = pictor::types::color_type_for(mode);
    // The length follows the mode's packing: for L1, 7 pixels fit in one byte per row, so the 7 x
    // 5 image holds 5 bytes.
    const std::size_t len = *pictor::types::pixel_byte_count(mode, img.width, img.height);
    img.pixels.resize(len, 0);
    // The seed differs per mode, and each byte takes bits 16..23 of a linear congruential step.
    // The image is deterministic, so two calls with the same arguments give equal pixels, which
    // the round-trip and encode_default comparisons rely on.
    std::uint32_t state = 0x2545F491u + static_cast<std::uint32_t>(mode);
    for (auto& b : img.pixels) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    if (mode == ImageMode::L1) {
        // In L1 the 7 pixels occupy bits 7..1 of the row's only byte, and bit 0 is padding that a
        // decoder returns as zero; indexing by row works only because each row is one byte.
        for (std::size_t row = 0; row < img.height; ++row) img.pixels[row] &= 0xFE;  // one byte per row
    }
    if (mode == ImageMode::P8) {
        // Keeps every index below the 6 entries (18 rgb bytes / 3), so rgba_pixels never meets an
        // index without a palette entry.
        for (auto& b : img.pixels) b %= 6;
        // When palette_alpha is set, indices 0 and 1 get alpha 0 and 128, and the remaining
        // entries have no alpha byte.
        img.palette = pictor::types::ImagePalette{{255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30, 200, 100, 50, 1, 2, 3},
                                                  palette_alpha ? std::vector<std::uint8_t>{0, 128}
                                                                : std::vector<std::uint8_t>{}};
    }
    return img;
}

EncodeOptions options_of(pictor::encode_options::TiffEncodeOptions o) { return EncodeOptions{o}; }
EncodeOptions options_of(pictor::encode_options::IcoEncodeOptions o) { return EncodeOptions{std::move(o)}; }

// Units the format's own encoder spends on a token, run outside the dispatch.
std::uint64_t own_units(ImageFormat f, const DecodedImage& img) {
    // The token is made with 0 and ResourceLimit::Unlimited, so no encoder fails on budget; the
    // value tick() returns after the encode is taken as the units that encoder spent.
    const pictor::WorkBudgetToken token(0, ResourceLimit::Unlimited);
    bool ok = false;
    switch (f) {
        case ImageFormat::Png: ok = pictor::codecs::png::encode::encode_with_token(img, {}, &token).has_value(); break;
        case ImageFormat::Bmp: ok = pictor::codecs::bmp::encode::encode_with_token(img, &token).has_value(); break;
        case ImageFormat::Tiff:
            // TIFF takes both option fields as nullopt and the token by reference, unlike the
            // pointer the other encoders take.
            ok = pictor::codecs::tiff::encode::encode_with_token(img, std::nullopt, std::nullopt, token).has_value();
            break;
        case ImageFormat::Ico: ok = pictor::codecs::ico::encode::encode_with_token(img, {}, &token).has_value(); break;
        case ImageFormat::WebP: ok = pictor::codecs::webp::encode::encode_with_token(img, {}, &token).has_value(); break;
        // Any format outside kWired leaves ok false, so the EXPECT_TRUE below reports it.
        default: break;
    }
    EXPECT_TRUE(ok) << pictor::types::debug_name(f);
    return token.tick();
}

}  // namespace

// The mismatch test below relies on this: default_for(given) only matches the target when given ==
// target.
TEST(EncodeDispatch, DefaultOptionsBelongToTheirFormat) {
    for (ImageFormat f : pictor::types::kAllImageFormats) {
        EXPECT_EQ(EncodeOptions::default_for(f).format(), f) << pictor::types::debug_name(f);
    }
}

TEST(EncodeDispatch, ValidationErrorsGetTheTargetFormat) {
    // rgb(3, 2) holds 18 bytes; after pop_back 17 remain, which disagrees with 3 * 2 * 3. No stage
    // is set because the error comes from validation, before any encoder runs, and that holds even
    // for Jpeg.
    DecodedImage short_by_one = rgb(3, 2);
    short_by_one.pixels.pop_back();
    for (ImageFormat f : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Tiff}) {
        auto r = encode_default(short_by_one, f);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), ImageError::dimensions(f, "decoded dimensions and pixel byte length do not agree"));
        EXPECT_FALSE(r.error().stage.has_value());
    }
    // to_string uses the debug name ("Jpeg") in its prefix, while option messages use display
    // names ("JPEG").
    EXPECT_EQ(encode_default(short_by_one, ImageFormat::Jpeg).error().to_string(),
              "invalid Jpeg dimensions: decoded dimensions and pixel byte length do not agree");
}

// Every pairing of a wired target with options of another format is refused with the
// mismatch message (both names in their display form); the target's own options encode.
TEST(EncodeDispatch, OptionsOfEveryOtherFormatAreRefused) {
    const DecodedImage img = sample_image(ImageMode::Rgb8);
    for (ImageFormat target : kWired) {
        for (ImageFormat given : pictor::types::kAllImageFormats) {
            // The empty policy sets no output or work limit, so only the option check can refuse.
            auto r = encode_with_policy(img, target, EncodeOptions::default_for(given), {});
            if (given == target) {
                EXPECT_TRUE(r.has_value()) << pictor::types::debug_name(target) << ": " << r.error();
                continue;
            }
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), ImageError::parameter(target,
                                                       std::string(pictor::types::display_name(given)) +
                                                           " options cannot be used to encode " +
                                                           std::string(pictor::types::display_name(target)),
                                                       CodecStage::StillEncode))
                << r.error();
        }
    }
    // The prefix shows the debug name "Ico", and the message shows the display names "TIFF" and
    // "ICO".
    EXPECT_EQ(encode_with_policy(img, ImageFormat::Ico, EncodeOptions::default_for(ImageFormat::Tiff), {})
                  .error()
                  .to_string(),
              "invalid Ico parameter: TIFF options cannot be used to encode ICO");
}

TEST(EncodeDispatch, OptionsMustMatchTheTarget) {
    const DecodedImage img = rgb(2, 2);
    auto mismatch = encode_with_policy(img, ImageFormat::Jpeg, EncodeOptions::default_for(ImageFormat::Png), {});
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error(),
              ImageError::parameter(ImageFormat::Jpeg, "PNG options cannot be used to encode JPEG", CodecStage::StillEncode));
    EXPECT_EQ(mismatch.error().to_string(), "invalid Jpeg parameter: PNG options cannot be used to encode JPEG");

    // AVIF is usable as given options, which produces the ordinary mismatch message.
    auto avif_opts = encode_with_policy(img, ImageFormat::Png, EncodeOptions::default_for(ImageFormat::Avif), {});
    EXPECT_EQ(avif_opts.error().message, "AVIF options cannot be used to encode PNG");

    // The target AVIF is refused before the options are looked at.
    auto avif = encode_with_policy(img, ImageFormat::Avif, EncodeOptions::default_for(ImageFormat::Png), {});
    // As a target, AVIF gets feature_disabled whatever options are given, while Jpeg as a target
    // is refused with a mismatch.
    EXPECT_EQ(avif.error(), ImageError::feature_disabled(ImageFormat::Avif, "avif"));
}

TEST(EncodeDispatch, WorkBudgetAndCheckOrder) {
    DecodedImage invalid = rgb(2, 2);
    invalid.pixels.clear();
    // The entry unit comes before everything, validation included.
    for (ImageFormat f : pictor::types::kAllImageFormats) {
        // The policy's first field limits output bytes and the second limits work units. With 0
        // units the entry unit fails, and limit_exceeded takes (maximum 0, observed 1), as the
        // to_string check at the end of the file shows.
        auto r = encode_with_policy(invalid, f, EncodeOptions::default_for(f), EncodePolicy{std::nullopt, 0});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), ImageError::limit_exceeded(f, CodecOperation::StillEncode, ResourceLimit::EncodeWorkUnits,
                                                        0, 1))
            << r.error();
    }
    // With one unit the entry passes and the validation error comes through.
    auto r = encode_with_policy(invalid, ImageFormat::Png, EncodeOptions::default_for(ImageFormat::Png),
                                EncodePolicy{std::nullopt, 1});
    // A budget of 1 covers the entry unit, so the empty pixel buffer reaches validation and fails
    // as Dimensions.
    EXPECT_EQ(r.error().kind, ImageError::Kind::Dimensions);
}

// What each encoder writes comes back through pictor::decode as the same format, size,
// layout and samples, for every layout the encoder accepts and the option records that
// change the file's structure.
TEST(EncodeDispatch, RoundTripsThroughDecode) {
    using pictor::encode_options::IcoEncodeOptions;
    using pictor::encode_options::TiffEncodeOptions;
    // Same: mode, pixels and palette come back unchanged. Opaque: an Rgb8 or Rgba8 result
    // whose colours are the source's and whose alpha is 255 (BMP's 32-bit rows carry no alpha
    // the reader keeps; a 24-bit icon bitmap is opaque through its zero mask).
    enum class Expect { Same, Opaque };
    // decoded is the mode expected back from pictor::decode, which differs from mode only in the
    // Opaque ICO case.
    struct Case { ImageFormat format; ImageMode mode; EncodeOptions options; Expect expect; ImageMode decoded; };
    std::vector<Case> cases;
    const ImageMode png_modes[] = {ImageMode::L1,  ImageMode::P8,   ImageMode::L8,  ImageMode::La8,
                                   ImageMode::Rgb8, ImageMode::Rgba8, ImageMode::L16};
    for (ImageMode m : png_modes) {
        cases.push_back({ImageFormat::Png, m, EncodeOptions::default_for(ImageFormat::Png), Expect::Same, m});
        // The default ICO entry is a PNG stream of the image, decoded back by the PNG reader.
        cases.push_back({ImageFormat::Ico, m, EncodeOptions::default_for(ImageFormat::Ico), Expect::Same, m});
    }
    // BMP is round-tripped only in these five modes; La8 is refused in the error test below.
    for (ImageMode m : {ImageMode::L1, ImageMode::P8, ImageMode::L8, ImageMode::Rgb8, ImageMode::Rgba8}) {
        cases.push_back({ImageFormat::Bmp, m, EncodeOptions::default_for(ImageFormat::Bmp), Expect::Same, m});
    }
    // A one-entry size list equal to the 7 x 5 source, with the second field true: the Rgb8 source
    // comes back as Rgba8 with alpha 255.
    cases.push_back({ImageFormat::Ico, ImageMode::Rgb8, options_of(IcoEncodeOptions{{{7, 5}}, true}), Expect::Opaque,
                     ImageMode::Rgba8});
    // An empty size list with the same flag keeps an Rgba8 source unchanged.
    cases.push_back({ImageFormat::Ico, ImageMode::Rgba8, options_of(IcoEncodeOptions{{}, true}), Expect::Same,
                     ImageMode::Rgba8});
    const ImageMode tiff_modes[] = {ImageMode::L1,  ImageMode::L8,  ImageMode::La8, ImageMode::Rgb8, ImageMode::Rgba8,
                                    ImageMode::Cmyk8, ImageMode::L16, ImageMode::F32, ImageMode::I32};
    // nullopt leaves the choice to the encoder; five choices across nine modes make 45 cases.
    const std::optional<TiffCompression> compressions[] = {std::nullopt, TiffCompression::None, TiffCompression::Lzw,
                                                           TiffCompression::Deflate, TiffCompression::PackBits};
    for (ImageMode m : tiff_modes) {
        for (auto c : compressions) {
            cases.push_back({ImageFormat::Tiff, m, options_of(TiffEncodeOptions{std::nullopt, c}), Expect::Same, m});
        }
    }
    for (ImageMode m : {ImageMode::L8, ImageMode::La8, ImageMode::Rgb8, ImageMode::Rgba8, ImageMode::Cmyk8,
                        ImageMode::L16}) {
        for (auto c : {TiffCompression::Lzw, TiffCompression::Deflate}) {
            // The first option field is set to true only with Lzw and Deflate, giving 6 modes x 2
            // = 12 further cases.
            cases.push_back({ImageFormat::Tiff, m, options_of(TiffEncodeOptions{true, c}), Expect::Same, m});
        }
    }

    for (const Case& c : cases) {
        const std::string what = std::string(pictor::types::debug_name(c.format)) + " " +
                                 std::string(pictor::types::debug_name(c.mode));
        // Palette alpha is set only for PNG, so ICO and BMP P8 sources carry a palette without
        // alpha.
        const DecodedImage src = sample_image(c.mode, c.format == ImageFormat::Png);
        auto bytes = encode_with_policy(src, c.format, c.options, {});
        ASSERT_TRUE(bytes.has_value()) << what << ": " << bytes.error();
        // Only default-option cases can be compared with encode_default, which must then give
        // identical bytes.
        if (c.options == EncodeOptions::default_for(c.format)) {
            EXPECT_EQ(encode_default(src, c.format), bytes) << what;
        }
        auto back = pictor::decode(*bytes);
        ASSERT_TRUE(back.has_value()) << what << ": " << back.error();
        EXPECT_EQ(back->format, c.format) << what;
        const DecodedImage& got = back->image;
        EXPECT_EQ(got.width, src.width) << what;
        EXPECT_EQ(got.height, src.height) << what;
        EXPECT_EQ(got.mode, c.decoded) << what;
        EXPECT_EQ(got.color_type, pictor::types::color_type_for(c.decoded)) << what;
        if (c.expect == Expect::Same) {
            EXPECT_EQ(got.pixels, src.pixels) << what;
            if (c.mode == ImageMode::P8) {
                EXPECT_EQ(got.palette, src.palette) << what;
            }
            continue;
        }
        // Opaque cases compare colours through rgba_pixels; forcing the source's alpha to 255
        // matches a result whose alpha the writer or reader drops.
        auto want = pictor_test::rgba_pixels(src);
        auto have = pictor_test::rgba_pixels(got);
        ASSERT_TRUE(want && have) << what;
        for (auto& px : *want) px[3] = 255;
        EXPECT_EQ(*have, *want) << what;
    }
}

// A 256 x 256 icon, the largest entry, is stored with size bytes 0 and read back at 256.
TEST(EncodeDispatch, IconOfTheLargestEntrySize) {
    DecodedImage img;
    img.width = 256;
    img.height = 256;
    img.mode = ImageMode::Rgba8;
    img.color_type = pictor::types::ColorType::Rgba8;
    img.pixels.resize(std::size_t{256} * 256 * 4, 0);
    // 256 * 256 * 4 = 262144 bytes; the i / 1024 term shifts the i * 7 pattern so the rows differ.
    for (std::size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 1024);
    auto bytes = encode_default(img, ImageFormat::Ico);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    // The header is 6 bytes and the first directory entry 16 bytes; bytes 6 and 7 are that entry's
    // width and height, where 0 stands for 256.
    ASSERT_GT(bytes->size(), 22u);
    EXPECT_EQ((*bytes)[6], 0);
    EXPECT_EQ((*bytes)[7], 0);
    auto back = pictor::decode(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->format, ImageFormat::Ico);
    EXPECT_EQ(back->image.width, 256u);
    EXPECT_EQ(back->image.height, 256u);
    EXPECT_EQ(back->image.pixels, img.pixels);
}

// Encoder refusals reach the caller with the target format, the encode stage and the context.
TEST(EncodeDispatch, EncoderErrorsGetContextAndStage) {
    DecodedImage wide = sample_image(ImageMode::Rgb8);
    wide.width = 257;
    // 257 * 5 * 3 = 3855 bytes keeps dimensions and length in agreement, so validation passes and
    // the ICO writer's own 256-pixel limit refuses the image.
    wide.pixels.assign(std::size_t{257} * wide.height * 3, 9);
    struct Case { ImageFormat format; DecodedImage image; ImageError::Kind kind; const char* message; };
    const Case cases[] = {
        {ImageFormat::Png, sample_image(ImageMode::Cmyk8), ImageError::Kind::Unsupported,
         "encode: PNG cannot encode this image mode"},
        {ImageFormat::Tiff, sample_image(ImageMode::P8), ImageError::Kind::Unsupported,
         "encode: TIFF cannot encode this image mode"},
        {ImageFormat::Bmp, sample_image(ImageMode::La8), ImageError::Kind::Unsupported,
         "encode: BMP cannot encode mode La8"},
        {ImageFormat::Ico, wide, ImageError::Kind::Dimensions, "encode: ICO entries cannot exceed 256 by 256 pixels"},
    };
    for (const Case& c : cases) {
        auto r = encode_default(c.image, c.format);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().kind, c.kind) << r.error();
        EXPECT_EQ(r.error().format, c.format) << r.error();
        EXPECT_EQ(r.error().stage, CodecStage::StillEncode) << r.error();
        EXPECT_EQ(r.error().message, c.message) << r.error();
    }
    // Option values the ICO writer refuses.
    auto sizes = encode_with_policy(sample_image(ImageMode::Rgb8), ImageFormat::Ico,
                                    options_of(pictor::encode_options::IcoEncodeOptions{{{16, 16}}, false}), {});
    ASSERT_FALSE(sizes.has_value());
    EXPECT_EQ(sizes.error().message, "encode: ICO sizes must contain exactly the source dimensions");
}

// The dispatch spends one unit before and one after the encoder, which counts its own: a
// budget of exactly the sum encodes (the same bytes as without a budget), one unit less fails
// at the dispatch's closing unit, after the encoder has run.
TEST(EncodeDispatch, WorkBudgetCountsTheEncoderAndTheDispatch) {
    const DecodedImage img = sample_image(ImageMode::Rgb8);
    for (ImageFormat f : kWired) {
        const std::uint64_t own = own_units(f, img);
        EXPECT_GT(own, 0u) << pictor::types::debug_name(f);
        // Two units are added, one at entry and one closing; e.g. an encoder spending 40 needs 42,
        // and 41 fails reporting (41, 42) after the encoder has run.
        const std::uint64_t total = own + 2;
        const EncodeOptions opts = EncodeOptions::default_for(f);
        auto enough = encode_with_policy(img, f, opts, EncodePolicy{std::nullopt, total});
        ASSERT_TRUE(enough.has_value()) << enough.error();
        // A budget that is just enough must not change the output bytes.
        EXPECT_EQ(enough, encode_default(img, f)) << pictor::types::debug_name(f);
        auto short_one = encode_with_policy(img, f, opts, EncodePolicy{std::nullopt, total - 1});
        ASSERT_FALSE(short_one.has_value());
        EXPECT_EQ(short_one.error(), ImageError::limit_exceeded(f, CodecOperation::StillEncode,
                                                                ResourceLimit::EncodeWorkUnits, total - 1, total))
            << short_one.error();
    }
}

TEST(EncodeDispatch, OutputLimitOnARealFile) {
    const DecodedImage img = sample_image(ImageMode::Rgba8);
    for (ImageFormat f : kWired) {
        auto plain = encode_default(img, f);
        ASSERT_TRUE(plain.has_value()) << plain.error();
        const std::uint64_t n = plain->size();
        const EncodeOptions opts = EncodeOptions::default_for(f);
        // A limit equal to the file size n passes unchanged, and n - 1 fails with observed n, so
        // the finished output is measured against the limit.
        EXPECT_EQ(encode_with_policy(img, f, opts, EncodePolicy{n, std::nullopt}), plain);
        auto over = encode_with_policy(img, f, opts, EncodePolicy{n - 1, std::nullopt});
        ASSERT_FALSE(over.has_value());
        EXPECT_EQ(over.error(), ImageError::limit_exceeded(f, CodecOperation::StillEncode,
                                                           ResourceLimit::EncodedOutputBytes, n - 1, n));
    }
}

TEST(EncodeDispatch, OutputLimit) {
    EXPECT_TRUE(pictor::check_output_limit(100, ImageFormat::Png, EncodePolicy{}).has_value());
    // The limit is inclusive: 100 bytes against a maximum of 100 passes.
    EXPECT_TRUE(pictor::check_output_limit(100, ImageFormat::Png, EncodePolicy{100, std::nullopt}).has_value());
    auto over = pictor::check_output_limit(100, ImageFormat::Png, EncodePolicy{99, std::nullopt});
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), ImageError::limit_exceeded(ImageFormat::Png, CodecOperation::StillEncode,
                                                       ResourceLimit::EncodedOutputBytes, 99, 100));
    EXPECT_EQ(over.error().to_string(), "Png StillEncode exceeded EncodedOutputBytes limit: observed 100, maximum 99");
}
