// The extended-file pieces of the WebP decoder: the ALPH chunk (raw or lossless-coded alpha
// plane and its four prediction filters) and the animation frame reader, which decodes the
// next ANMF frame and draws it on the decoder's RGBA canvas.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/webp/native/decoder.hpp"
#include "pictor/codecs/webp/native/decoding_error.hpp"
#include "pictor/types.hpp"

namespace pictor::codecs::webp::native::extended {

using decoding_error::DecodingError;
using decoder::WebPDecoder;

enum class AlphaFilter : std::uint8_t { None = 0, Horizontal = 1, Vertical = 2, Gradient = 3 };

struct AlphaPlane {
    std::vector<std::uint8_t> values;  // width * height, still filtered
    bool preprocessed = false;
    AlphaFilter filter = AlphaFilter::None;
};

// Reads an ALPH payload (the part of it that lies in the input) for a width x height image.
std::expected<AlphaPlane, DecodingError> read_alpha_chunk(std::span<const std::uint8_t> payload, std::uint16_t width,
                                                          std::uint16_t height);

// The predictor of alpha byte (x, y) from the alpha bytes (offset 3 of each 4-byte pixel)
// already unfiltered in `rgba`.
std::uint8_t get_alpha_predictor(std::uint32_t x, std::uint32_t y, std::uint32_t width, AlphaFilter filter,
                                 const std::uint8_t* rgba) noexcept;

// Writes the unfiltered plane into the alpha bytes of a width x height RGBA buffer.
void unfilter_alpha(const AlphaPlane& plane, std::uint32_t width, std::uint32_t height, std::uint8_t* rgba) noexcept;

struct FrameRecord {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    std::uint32_t duration = 0;
    bool dispose_to_background = false;
    bool blend = true;
};

// Draws a frame (3 or 4 bytes per pixel) on the RGBA canvas: clears the previous frame's
// rectangle (or the whole canvas) to `clear` when given, then copies or alpha-blends.
void composite_frame(std::span<std::uint8_t> canvas, std::uint32_t canvas_width, std::uint32_t canvas_height,
                     std::optional<std::array<std::uint8_t, 4>> clear, std::span<const std::uint8_t> frame,
                     std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, bool frame_has_alpha,
                     bool blend, decoder::FrameRect previous) noexcept;

// One source-over pixel of the blend (straight alpha).
std::array<std::uint8_t, 4> blend_pixel(std::array<std::uint8_t, 4> src, std::array<std::uint8_t, 4> dst) noexcept;

// Decodes the next frame onto the canvas and writes the canvas (RGBA, or RGB when the file
// has no alpha) to `out`, canvas width x height x (4 or 3) bytes.
std::expected<FrameRecord, DecodingError> read_frame(WebPDecoder& d, std::span<std::uint8_t> out);

// The same for the first frame on a fresh canvas, into `out`, which is sized (zero-filled)
// once the frame is decoded. A frame that covers the whole canvas and whose pixels replace it
// (no blending, or nothing to blend) is decoded straight into `out`, without a frame buffer or
// a canvas, with the same bytes; the decoder then keeps no canvas, so this is only for a
// caller that reads one frame.
std::expected<FrameRecord, DecodingError> read_first_frame(WebPDecoder& d, types::PixelBytes& out);

}  // namespace pictor::codecs::webp::native::extended
