/*
 * Tests the image types. It covers enum names and values, the mode table of bytes per pixel and
 * paired color type, and the messages of DecodedImage::validate in the order its rules fire. It
 * also covers the palette length rule, a DecodedSequence built from one still image, and the
 * mapping of GIF and APNG disposal and blend codes. The local helpers build zero-filled images of
 * any length and reduce a validation result to "ok" or its message, so each case compares as a
 * string.
 */
#include "pictor/types.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/pictor/test_support.hpp"

using namespace pictor::types;

namespace {

// An image of `len` zero bytes, whatever its mode and size call for.
DecodedImage image_of(ImageMode mode, std::uint32_t w, std::uint32_t h, std::size_t len) {
    // The length ignores the mode and size, so a case can hand validate too many or too few bytes.
    return pictor_test::image_of(mode, w, h, pictor_test::Bytes(len, 0));
}

std::string validate_message(const DecodedImage& img) {
    auto r = img.validate();
    return r ? std::string("ok") : r.error().message;
}

}  // namespace

TEST(CodecTypes, EnumNamesAndValues) {
    // Index i is cast straight to ImageFormat, so these arrays must follow the enum's order 0 to
    // 7.
    const char* display[] = {"JPEG", "PNG", "GIF", "BMP", "WEBP", "TIFF", "ICO", "AVIF"};
    const char* debug[] = {"Jpeg", "Png", "Gif", "Bmp", "WebP", "Tiff", "Ico", "Avif"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(display_name(static_cast<ImageFormat>(i)), display[i]);
        EXPECT_EQ(debug_name(static_cast<ImageFormat>(i)), debug[i]);
    }
    EXPECT_EQ(static_cast<int>(ImageMode::I32), 14);
    EXPECT_EQ(debug_name(ImageMode::Rgba16), "Rgba16");
    EXPECT_EQ(debug_name(ColorType::L32I), "L32I");
    EXPECT_EQ(static_cast<int>(ColorType::L32I), 12);
}

TEST(CodecTypes, ModeTableBytesAndPairing) {
    struct Row { ImageMode mode; std::uint32_t bpp; ColorType ct; };
    // P8 pairs with the L8 color type and uses one byte per pixel, the same as L8.
    const Row rows[] = {
        {ImageMode::P8, 1, ColorType::L8},         {ImageMode::L8, 1, ColorType::L8},
        {ImageMode::La8, 2, ColorType::La8},       {ImageMode::Rgb8, 3, ColorType::Rgb8},
        {ImageMode::Cmyk8, 4, ColorType::Cmyk8},   {ImageMode::La16, 4, ColorType::La16},
        {ImageMode::Rgb16, 6, ColorType::Rgb16},   {ImageMode::Rgba16, 8, ColorType::Rgba16},
        {ImageMode::Rgb32F, 12, ColorType::Rgb32F}, {ImageMode::Rgba32F, 16, ColorType::Rgba32F},
        {ImageMode::F32, 4, ColorType::L32F},      {ImageMode::I32, 4, ColorType::L32I},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(bytes_per_pixel(r.mode), r.bpp) << debug_name(r.mode);
        EXPECT_EQ(color_type_for(r.mode), r.ct) << debug_name(r.mode);
        // A 3 x 2 image of the mode needs exactly 6 pixels' worth of bytes.
        EXPECT_EQ(validate_message(image_of(r.mode, 3, 2, 6 * r.bpp)), "ok") << debug_name(r.mode);
        // A single extra byte is enough to fail the length check.
        EXPECT_EQ(validate_message(image_of(r.mode, 3, 2, 6 * r.bpp + 1)),
                  "decoded dimensions and pixel byte length do not agree");
    }
    // L1 also pairs with L8, even though its rows are bit-packed.
    EXPECT_EQ(color_type_for(ImageMode::L1), ColorType::L8);
}

TEST(CodecTypes, ValidateRulesInOrder) {
    const std::string agree = "decoded dimensions and pixel byte length do not agree";
    // L1 rows are packed: 9 x 2 needs 2 bytes a row.
    EXPECT_EQ(validate_message(image_of(ImageMode::L1, 9, 2, 4)), "ok");
    EXPECT_EQ(validate_message(image_of(ImageMode::L1, 9, 2, 3)), agree);
    EXPECT_EQ(validate_message(image_of(ImageMode::L1, 9, 2, 5)), agree);
    // A zero width or height is refused even when the byte count, 0, matches it.
    EXPECT_EQ(validate_message(image_of(ImageMode::Rgb8, 0, 5, 0)), agree);
    EXPECT_EQ(validate_message(image_of(ImageMode::L8, 5, 0, 0)), agree);

    // 64-bit overflow of the expected count is caught before anything else.
    auto huge = image_of(ImageMode::Rgba32F, 0xFFFFFFFFu, 0xFFFFFFFFu, 0);
    // (2^32 - 1)^2 pixels at 16 bytes each exceed 2^64. The overflow is reported as a Dimensions
    // error with neither a format nor a stage.
    EXPECT_EQ(validate_message(huge), "decoded pixel byte length overflows");
    auto e = huge.validate().error();
    EXPECT_EQ(e.kind, ImageError::Kind::Dimensions);
    EXPECT_FALSE(e.format.has_value());
    EXPECT_FALSE(e.stage.has_value());

    auto wrong_ct = image_of(ImageMode::Rgb8, 1, 1, 3);
    wrong_ct.color_type = ColorType::Rgba8;
    EXPECT_EQ(validate_message(wrong_ct), "decoded color type does not match its byte mode");
    // A color type that does not match the mode is a Parameter error.
    EXPECT_EQ(wrong_ct.validate().error().kind, ImageError::Kind::Parameter);

    // A palette on a non-indexed image fails before the palette itself is looked at.
    auto rgb_pal = DecodedImage::with_palette(image_of(ImageMode::Rgb8, 1, 1, 3), ImagePalette{{}, {}});
    // An empty palette is invalid by itself (see PaletteRule), yet the non-indexed message wins
    // because that rule is checked first.
    EXPECT_EQ(validate_message(rgb_pal), "only indexed images may carry a palette");

    auto p8 = image_of(ImageMode::P8, 4, 1, 4);
    EXPECT_EQ(validate_message(p8), "ok");  // an indexed image may come without a palette
    p8.pixels = {0, 1, 2, 1};
    // 9 RGB bytes make 3 entries, so indices 0 to 2 are valid.
    auto with3 = DecodedImage::with_palette(p8, ImagePalette{std::vector<std::uint8_t>(9, 7), {}});
    EXPECT_EQ(validate_message(with3), "ok");
    with3.pixels[3] = 3;  // equal to the entry count
    EXPECT_EQ(validate_message(with3), "palette index is outside the retained palette");
    // 4 RGB bytes are not a multiple of 3, so the palette itself is rejected.
    auto bad_pal = DecodedImage::with_palette(p8, ImagePalette{std::vector<std::uint8_t>(4, 0), {}});
    EXPECT_EQ(validate_message(bad_pal), "invalid indexed palette");
}

TEST(CodecTypes, PaletteRule) {
    struct Case { std::size_t rgb, alpha; bool ok; };
    // The rule: the RGB length is a multiple of 3 from 3 to 768 (1 to 256 entries), and the alpha
    // length is at most the entry count. For example, 30 bytes make 10 entries, so 10 alpha bytes
    // pass and 11 fail.
    const Case cases[] = {
        {768, 0, true}, {3, 1, true}, {30, 10, true}, {768, 256, true}, {768, 257, false},
        {771, 0, false}, {0, 0, false}, {4, 0, false}, {30, 11, false},
    };
    for (const Case& c : cases) {
        auto p = ImagePalette::new_(std::vector<std::uint8_t>(c.rgb, 1), std::vector<std::uint8_t>(c.alpha, 2));
        EXPECT_EQ(p.has_value(), c.ok) << c.rgb << "/" << c.alpha;
        EXPECT_EQ(ImagePalette::validate(c.rgb, c.alpha).has_value(), c.ok);
        if (!p) {
            EXPECT_EQ(p.error().kind, ImageError::Kind::Parameter);
            // to_string prefixes the message with "invalid image parameter: ".
            EXPECT_EQ(p.error().to_string(), "invalid image parameter: invalid indexed palette");
        }
    }
}

TEST(CodecTypes, SequenceFromImageAndValidate) {
    // The 12 zero pixels all index the single palette entry.
    auto still = DecodedImage::with_palette(image_of(ImageMode::P8, 4, 3, 12), ImagePalette{{1, 2, 3}, {}});
    SourceColor colour;
    colour.gamma = 45455;
    still = DecodedImage::with_source_color(std::move(still), colour);
    // from_image yields one rendered frame covering the whole canvas, with duration 0/1, played
    // once, carrying the image's source color and no background.
    DecodedSequence seq = DecodedSequence::from_image(still);
    ASSERT_TRUE(seq.validate().has_value());
    ASSERT_EQ(seq.frames.size(), 1u);
    const DecodedFrame& f = seq.frames[0];
    EXPECT_EQ(seq.canvas_width, 4u);
    EXPECT_EQ(seq.canvas_height, 3u);
    EXPECT_EQ(f.width, 4u);
    EXPECT_EQ(f.height, 3u);
    EXPECT_EQ(f.duration_numerator, 0u);
    EXPECT_EQ(f.duration_denominator, 1u);
    EXPECT_TRUE(f.rendered);
    EXPECT_FALSE(f.interlaced);
    EXPECT_EQ(seq.loop_semantics.kind, SequenceLoop::Kind::PlayOnce);
    EXPECT_EQ(seq.source_color.gamma, 45455u);
    EXPECT_FALSE(seq.background.has_value());

    auto msg = [](const DecodedSequence& s) {
        auto r = s.validate();
        return r ? std::string("ok") : r.error().message;
    };
    DecodedSequence empty = seq;
    empty.frames.clear();
    // A sequence with no frames fails, even though its canvas size is non-zero.
    EXPECT_EQ(msg(empty), "sequence canvas must be non-zero and contain a frame");

    DecodedSequence zero_den = seq;
    zero_den.frames[0].duration_denominator = 0;
    EXPECT_EQ(msg(zero_den), "frame duration denominator must be non-zero");

    // An unrendered frame holds its rectangle's pixels; here 2 x 3 at x = 2 fits exactly.
    DecodedSequence part = seq;
    // An unrendered frame is checked against its own rectangle rather than the canvas.
    part.frames[0].rendered = false;
    part.frames[0].image = image_of(ImageMode::L8, 2, 3, 6);
    part.frames[0].left = 2;
    part.frames[0].width = 2;
    // left 2 + width 2 = 4, which equals the canvas width.
    EXPECT_EQ(msg(part), "ok");
    part.frames[0].left = 3;
    // left 3 + width 2 = 5, which is past the 4-pixel canvas.
    EXPECT_EQ(msg(part), "frame rectangle extends outside the sequence canvas");
    part.frames[0].left = 0xFFFFFFFFu;
    // 0xFFFFFFFF + 2 overflows 32 bits, so this overflow is reported separately from the canvas
    // bound.
    EXPECT_EQ(msg(part), "frame right edge overflows");
    part.frames[0].left = 0;
    part.frames[0].width = 3;
    // The rectangle is now 3 wide, but the image is 2 wide.
    EXPECT_EQ(msg(part), "source-rectangle pixels do not match the source rectangle");

    DecodedSequence small = seq;
    small.canvas_width = 5;
    // A rendered frame must match the canvas, and its 4-pixel width no longer equals 5.
    EXPECT_EQ(msg(small), "rendered-frame pixels do not match the sequence canvas");
}

TEST(CodecTypes, DisposalAndBlendFromSourceFields) {
    // Codes with no named meaning are kept as Other together with their raw value, as 6 is for GIF
    // and 3 for APNG.
    EXPECT_EQ(FrameDisposal::from_gif(2).kind, FrameDisposal::Kind::RestoreBackground);
    EXPECT_EQ(FrameDisposal::from_gif(6), (FrameDisposal{FrameDisposal::Kind::Other, 6}));
    EXPECT_EQ(FrameDisposal::from_apng(0).kind, FrameDisposal::Kind::DoNotDispose);
    EXPECT_EQ(FrameDisposal::from_apng(2).kind, FrameDisposal::Kind::RestorePrevious);
    EXPECT_EQ(FrameDisposal::from_apng(3), (FrameDisposal{FrameDisposal::Kind::Other, 3}));
    EXPECT_EQ(FrameBlend::from_apng(1).kind, FrameBlend::Kind::Over);
    EXPECT_EQ(FrameBlend::from_apng(9), (FrameBlend{FrameBlend::Kind::Other, 9}));
}
