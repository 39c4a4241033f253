// The lossless encoder's driver: prepared pixels to 32-bit ARGB words, the 5-byte VP8L header,
// the chosen transforms (colour indexing, or subtract-green, predictor and cross-colour in that
// order) and the main image, wrapped into the "VP8L" file form.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/front.hpp"
#include "pictor/codecs/webp/encode/vp8l/analysis.hpp"
#include "pictor/codecs/webp/encode/vp8l/predictor.hpp"
#include "pictor/codecs/webp/encode/vp8l/stream_writer.hpp"

namespace pictor::codecs::webp::encode::vp8l {

inline constexpr std::uint32_t kMaxLosslessSide = 16384;

// Reusable buffers of one encode call.
struct LosslessScratch {
    std::vector<std::uint8_t> candidate_bytes;
    TokenStreamScratch token_scratch;
    predictor::PredictorScratch predictor;
    std::vector<std::uint32_t> cross_color_image;
    std::vector<std::uint32_t> alpha_indices;  // packed index image of a lossy file's alpha plane
};

// Packed RGB or RGBA to ARGB words; a pixel with alpha 0 becomes 0 (its colour is not kept).
template <class Check>
std::expected<std::vector<std::uint32_t>, error::CodecError> to_argb(const PreparedPixels& px, Check check);

// The VP8L bitstream of `pixels` (width x height, 1..16384 each), from its signature byte to
// the padded last byte. The pixel buffer is changed. `palette` (the ascending distinct colours)
// is used by `Palette` only; `transform_bits` (3 or 5) sizes the predictor and cross-colour
// tiles, and `skip_cross_color` leaves the cross-colour step out after a predictor.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_frame_stream(std::span<std::uint32_t> pixels,
                                                                                std::uint32_t width,
                                                                                std::uint32_t height, bool has_alpha,
                                                                                LosslessTransformKind kind,
                                                                                bool skip_cross_color,
                                                                                std::uint8_t transform_bits,
                                                                                std::vector<std::uint32_t> palette,
                                                                                LosslessScratch& scratch, Check check);

// The whole file of the "VP8L" form: RIFF header, "VP8L" chunk, pad byte.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_lossless(const PreparedPixels& px,
                                                                            std::uint32_t width, std::uint32_t height,
                                                                            Check check);

}  // namespace pictor::codecs::webp::encode::vp8l
