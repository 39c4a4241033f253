/*
 * Turns prepared RGB or RGBA pixels into a whole lossless WebP file. encode_lossless checks the
 * size, converts the pixels to ARGB words with to_argb, notes whether any pixel is not opaque and
 * asks choose_transforms for a plan. encode_frame_stream then writes the VP8L header, the chosen
 * transforms and the main image through one bit writer into a byte vector taken from the scratch.
 * The stream is wrapped in a RIFF file with one "VP8L" chunk, and the Check callable is polled
 * between the steps so that a checked encode can stop early.
 */
#include "pictor/codecs/webp/encode/vp8l/encoder.hpp"

#include <cassert>

#include "pictor/codecs/webp/encode/container.hpp"
#include "pictor/codecs/webp/encode/vp8l/cross_color.hpp"
#include "pictor/codecs/webp/encode/vp8l/palette.hpp"

namespace pictor::codecs::webp::encode::vp8l {

template <class Check>
std::expected<std::vector<std::uint32_t>, error::CodecError> to_argb(const PreparedPixels& px, Check check) {
    const bool rgba = px.layout == PixelLayout::Rgba;
    const std::size_t channels = rgba ? 4 : 3;
    // Trailing bytes that do not make a whole pixel are dropped: 10 bytes of RGB give 3 pixels.
    const std::size_t n = px.data.size() / channels;
    std::vector<std::uint32_t> out(n);
    const std::uint8_t* s = px.data.data();
    // Each pixel ticks the cadence rather than calling check directly; one full check follows the
    // loop.
    Cadence<Check, 1024> cadence{check};
    for (std::size_t i = 0; i < n; ++i, s += channels) {
        const std::uint32_t a = rgba ? s[3] : 255U;
        // RGB input takes alpha 255. RGBA (10, 20, 30, 255) becomes 0xFF0A141E, while (10, 20, 30,
        // 0) becomes 0, so every fully transparent pixel shares one word.
        out[i] = a == 0 ? 0 : a << 24 | std::uint32_t{s[0]} << 16 | std::uint32_t{s[1]} << 8 | s[2];
        PICTOR_TRY(cadence.tick());
    }
    PICTOR_TRY(check());
    return out;
}

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_frame_stream(std::span<std::uint32_t> pixels,
                                                                                std::uint32_t width,
                                                                                std::uint32_t height, bool has_alpha,
                                                                                LosslessTransformKind kind,
                                                                                bool skip_cross_color,
                                                                                std::uint8_t transform_bits,
                                                                                std::vector<std::uint32_t> palette,
                                                                                LosslessScratch& scratch, Check check) {
    assert(transform_bits >= 2 && transform_bits <= 8);
    // The output takes over the scratch's byte buffer. The moved-from member is then set empty,
    // because scratch.candidate_bytes is passed to write_image_stream below as a buffer of its
    // own.
    std::vector<std::uint8_t> out = std::move(scratch.candidate_bytes);
    out.clear();
    scratch.candidate_bytes = {};
    LosslessBitWriter<Check> w(out, check);
    // The header is the signature byte, width-1 and height-1 in 14 bits each (16384 gives 16383,
    // the largest 14-bit value), the alpha hint bit and a 3-bit version of 0.
    PICTOR_TRY(w.write_bits(0x2f, 8));
    PICTOR_TRY(w.write_bits(width - 1, 14));
    PICTOR_TRY(w.write_bits(height - 1, 14));
    PICTOR_TRY(w.write_bits(has_alpha ? 1 : 0, 1));
    PICTOR_TRY(w.write_bits(0, 3));
    if (kind == LosslessTransformKind::Palette) {
        PICTOR_TRY(apply_palette(w, pixels, width, height, std::move(palette), scratch));
    } else {
        // The palette is used only by the colour-indexing branch, so its memory is released here.
        std::vector<std::uint32_t>().swap(palette);
        const bool green = kind == LosslessTransformKind::SubtractGreen ||
                           kind == LosslessTransformKind::SubtractGreenPredictor;
        const bool predict = kind == LosslessTransformKind::Predictor ||
                             kind == LosslessTransformKind::SubtractGreenPredictor;
        // Grey is judged on the untransformed pixels; such images take the fixed predictor.
        bool grey = false;
        if (predict) {
            PICTOR_TRY_ASSIGN(grey, pixels_are_grayscale(std::span<const std::uint32_t>(pixels), check));
        }
        if (green) {
            // A 1 bit announces a transform, then its 2-bit type: 2 here, 0 for the predictor and
            // 1 for cross-colour below.
            PICTOR_TRY(w.write_bits(1, 1));
            PICTOR_TRY(w.write_bits(2, 2));
            PICTOR_TRY(subtract_green(pixels, check));
            PICTOR_TRY(check());
        }
        if (predict) {
            // Both sub-images (predictor modes and cross-colour multipliers) use this one config;
            // the main image's config differs only in its first field.
            const ImageStreamConfig sub{false, 3, 80, 11};
            std::uint8_t bits = 0;
            if (grey) {
                PICTOR_TRY_ASSIGN(bits, predictor::apply_fixed(pixels, width, height, transform_bits,
                                                               scratch.predictor, check));
            } else {
                PICTOR_TRY_ASSIGN(bits, predictor::select_and_apply(pixels, width, height, transform_bits,
                                                                    scratch.predictor, check));
            }
            PICTOR_TRY(w.write_bits(1, 1));
            PICTOR_TRY(w.write_bits(0, 2));
            // The tile size is stored as bits - 2 in 3 bits. The sub-image is ((width - 1) >>
            // bits) + 1 tiles wide: width 100 with bits 3 gives 99 >> 3 = 12, plus 1, so 13 tiles.
            PICTOR_TRY(w.write_bits(bits - 2U, 3));
            PICTOR_TRY(write_image_stream(w, std::span<const std::uint32_t>(scratch.predictor.modes),
                                          ((width - 1) >> bits) + 1, sub, scratch.candidate_bytes,
                                          scratch.token_scratch));
            if (!skip_cross_color) {
                // `bits` is overwritten with the cross-colour step's own tile bits, since the
                // predictor's value has already been written.
                PICTOR_TRY_ASSIGN(bits, cross_color::select_and_apply(pixels, width, height, transform_bits,
                                                                      scratch.cross_color_image, check));
                PICTOR_TRY(w.write_bits(1, 1));
                PICTOR_TRY(w.write_bits(1, 2));
                PICTOR_TRY(w.write_bits(bits - 2U, 3));
                PICTOR_TRY(write_image_stream(w, std::span<const std::uint32_t>(scratch.cross_color_image),
                                              ((width - 1) >> bits) + 1, sub, scratch.candidate_bytes,
                                              scratch.token_scratch));
            }
        }
        PICTOR_TRY(w.write_bits(0, 1));  // end of the transforms
        const ImageStreamConfig main{true, 3, 80, 11};
        PICTOR_TRY(write_image_stream(w, std::span<const std::uint32_t>(pixels), width, main, scratch.candidate_bytes,
                                      scratch.token_scratch));
    }
    PICTOR_TRY(w.flush());
    PICTOR_TRY(check());
    return out;
}

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_lossless(const PreparedPixels& px,
                                                                            std::uint32_t width, std::uint32_t height,
                                                                            Check check) {
    PICTOR_TRY(check());
    // Checked before any bits are written, so both sides fit the header's 14-bit fields.
    if (width < 1 || height < 1 || width > kMaxLosslessSide || height > kMaxLosslessSide) {
        return std::unexpected(error::CodecError::dimensions("WebP lossless dimensions are invalid"));
    }
    PICTOR_TRY_ASSIGN(std::vector<std::uint32_t> argb, to_argb(px, check));
    // The alpha hint is set only when some pixel is not opaque: the extended form's alpha flag
    // follows the pixels too, and a file whose flag and hint disagree is reported as an error
    // by the reference validator.
    bool has_alpha = false;
    if (px.layout == PixelLayout::Rgba) {
        // The scan stops at the first alpha other than 255. RGB input is skipped, because to_argb
        // gave every pixel alpha 255.
        for (std::size_t i = 0; i < argb.size() && !has_alpha; ++i) has_alpha = (argb[i] >> 24) != 255;
        PICTOR_TRY(check());
    }
    PICTOR_TRY_ASSIGN(LosslessChoice choice,
                      choose_transforms(std::span<const std::uint32_t>(argb), width, height, check));
    LosslessScratch scratch;
    PICTOR_TRY_ASSIGN(std::vector<std::uint8_t> stream,
                      encode_frame_stream(std::span<std::uint32_t>(argb), width, height, has_alpha, choice.kind,
                                          choice.skip_cross_color, choice.transform_bits, std::move(choice.palette),
                                          scratch, check));
    // The ARGB words are released before the file bytes are built, so the two are not held at
    // once.
    std::vector<std::uint32_t>().swap(argb);
    PICTOR_TRY(check());
    std::vector<std::uint8_t> file;
    // 21 bytes cover the 12-byte RIFF/WEBP header, the 8-byte chunk header and one possible pad
    // byte.
    file.reserve(stream.size() + 21);
    // The four size bytes start as zero; finish_riff runs only after the chunk is written.
    for (const char c : {'R', 'I', 'F', 'F', '\0', '\0', '\0', '\0', 'W', 'E', 'B', 'P'}) file.push_back(static_cast<std::uint8_t>(c));
    PICTOR_TRY(write_chunk(file, fourcc("VP8L"), std::span<const std::uint8_t>(stream), check));
    PICTOR_TRY(finish_riff(file));
    PICTOR_TRY(check());
    return file;
}

// Explicit instantiation for both check types lets these templates be defined in this file rather
// than in the header.
#define PICTOR_VP8L_ENCODER_INSTANTIATE(C)                                                                          \
    template std::expected<std::vector<std::uint32_t>, error::CodecError> to_argb<C>(const PreparedPixels&, C);    \
    template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_frame_stream<C>(                   \
        std::span<std::uint32_t>, std::uint32_t, std::uint32_t, bool, LosslessTransformKind, bool, std::uint8_t,    \
        std::vector<std::uint32_t>, LosslessScratch&, C);                                                           \
    template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_lossless<C>(                       \
        const PreparedPixels&, std::uint32_t, std::uint32_t, C);
PICTOR_VP8L_ENCODER_INSTANTIATE(Unchecked)
PICTOR_VP8L_ENCODER_INSTANTIATE(Checked)
#undef PICTOR_VP8L_ENCODER_INSTANTIATE

}  // namespace pictor::codecs::webp::encode::vp8l
