#include "pictor/encode.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictor/codecs/encode_format.hpp"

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

namespace {

DecodedImage rgb(std::uint32_t w, std::uint32_t h) {
    DecodedImage img;
    img.width = w;
    img.height = h;
    img.mode = ImageMode::Rgb8;
    img.color_type = pictor::types::ColorType::Rgb8;
    img.pixels.assign(std::size_t{w} * h * 3, 0x80);
    return img;
}

// Formats whose encoder is not wired into the dispatch yet: remove a format from this list
// when its codec is wired in.
const ImageFormat kNotWired[] = {ImageFormat::Jpeg, ImageFormat::Png,  ImageFormat::Gif, ImageFormat::Bmp,
                                 ImageFormat::WebP, ImageFormat::Tiff, ImageFormat::Ico};

}  // namespace

TEST(EncodeDispatch, DefaultOptionsBelongToTheirFormat) {
    for (ImageFormat f : pictor::types::kAllImageFormats) {
        EXPECT_EQ(EncodeOptions::default_for(f).format(), f) << pictor::types::debug_name(f);
    }
}

TEST(EncodeDispatch, ValidationErrorsGetTheTargetFormat) {
    DecodedImage short_by_one = rgb(3, 2);
    short_by_one.pixels.pop_back();
    for (ImageFormat f : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Tiff}) {
        auto r = encode_default(short_by_one, f);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), ImageError::dimensions(f, "decoded dimensions and pixel byte length do not agree"));
        EXPECT_FALSE(r.error().stage.has_value());
    }
    EXPECT_EQ(encode_default(short_by_one, ImageFormat::Jpeg).error().to_string(),
              "invalid Jpeg dimensions: decoded dimensions and pixel byte length do not agree");
}

TEST(EncodeDispatch, OptionsMustMatchTheTarget) {
    const DecodedImage img = rgb(2, 2);
    auto mismatch = encode_with_policy(img, ImageFormat::Jpeg, EncodeOptions::default_for(ImageFormat::Png), {});
    ASSERT_FALSE(mismatch.has_value());
    EXPECT_EQ(mismatch.error(),
              ImageError::parameter(ImageFormat::Jpeg, "PNG options cannot be used to encode JPEG", CodecStage::StillEncode));
    EXPECT_EQ(mismatch.error().to_string(), "invalid Jpeg parameter: PNG options cannot be used to encode JPEG");

    auto avif_opts = encode_with_policy(img, ImageFormat::Png, EncodeOptions::default_for(ImageFormat::Avif), {});
    EXPECT_EQ(avif_opts.error().message, "AVIF options cannot be used to encode PNG");

    // The target AVIF is refused before the options are looked at.
    auto avif = encode_with_policy(img, ImageFormat::Avif, EncodeOptions::default_for(ImageFormat::Png), {});
    EXPECT_EQ(avif.error(), ImageError::feature_disabled(ImageFormat::Avif, "avif"));
}

TEST(EncodeDispatch, WorkBudgetAndCheckOrder) {
    DecodedImage invalid = rgb(2, 2);
    invalid.pixels.clear();
    // The entry unit comes before everything, validation included.
    for (ImageFormat f : pictor::types::kAllImageFormats) {
        auto r = encode_with_policy(invalid, f, EncodeOptions::default_for(f), EncodePolicy{std::nullopt, 0});
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), ImageError::limit_exceeded(f, CodecOperation::StillEncode, ResourceLimit::EncodeWorkUnits,
                                                        0, 1))
            << r.error();
    }
    // With one unit the entry passes and the validation error comes through.
    auto r = encode_with_policy(invalid, ImageFormat::Png, EncodeOptions::default_for(ImageFormat::Png),
                                EncodePolicy{std::nullopt, 1});
    EXPECT_EQ(r.error().kind, ImageError::Kind::Dimensions);
}

TEST(EncodeDispatch, EncodersNotWiredAnswerUnsupported) {
    for (ImageFormat f : kNotWired) {
        auto r = encode_default(rgb(2, 2), f);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, ImageError::Kind::Unsupported);
        EXPECT_EQ(r.error().reason, UnsupportedReason::NotImplemented);
        EXPECT_EQ(r.error().stage, CodecStage::StillEncode);
        EXPECT_EQ(r.error().to_string(), "unsupported " + std::string(pictor::types::debug_name(f)) + ": encode: " +
                                             std::string(pictor::types::display_name(f)) +
                                             " encoding is not available in this build");
    }
}

TEST(EncodeDispatch, OutputLimit) {
    EXPECT_TRUE(pictor::check_output_limit(100, ImageFormat::Png, EncodePolicy{}).has_value());
    EXPECT_TRUE(pictor::check_output_limit(100, ImageFormat::Png, EncodePolicy{100, std::nullopt}).has_value());
    auto over = pictor::check_output_limit(100, ImageFormat::Png, EncodePolicy{99, std::nullopt});
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), ImageError::limit_exceeded(ImageFormat::Png, CodecOperation::StillEncode,
                                                       ResourceLimit::EncodedOutputBytes, 99, 100));
    EXPECT_EQ(over.error().to_string(), "Png StillEncode exceeded EncodedOutputBytes limit: observed 100, maximum 99");
}
