// The lossy (VP8) key-frame decoder: frame header, partitions, quantisers and token
// probabilities, the per-macroblock modes and coefficient tokens, prediction and
// reconstruction, and the loop filter, row by row. The result is a Frame of Y, U and V planes
// covering whole macroblocks, which yuv.cpp turns into RGB or RGBA, or (decode_frame_into)
// the RGB or RGBA image itself, each row converted as soon as it is final.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/webp/native/decoding_error.hpp"
#include "pictor/overwrite_vector.hpp"

namespace pictor::codecs::webp::native::vp8 {

using decoding_error::DecodingError;

// Frames above this many pixels are refused before their planes exist.
inline constexpr std::uint64_t kMaxFramePixels = 178'956'970;

struct Frame {
    // Written in full by a successful decode (decode_frame_into: the rows of its window);
    // allocated without zero-fill.
    overwrite::Vector<std::uint8_t> y_plane;  // stride 16 * mb_width, 16 * mb_height rows
    overwrite::Vector<std::uint8_t> u_plane;  // stride 8 * mb_width, 8 * mb_height rows
    overwrite::Vector<std::uint8_t> v_plane;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool is_key_frame = false;
    bool show_frame = false;
    bool simple_filter = false;
    std::uint8_t version = 0;
    std::uint8_t clamping_type = 0;
    std::uint8_t filter_level = 0;
    std::uint8_t sharpness = 0;
    // The frame rows that plane row 0 holds (luma and chroma rows; negative for rows above
    // the frame): 0 for whole planes; a decode straight to RGB keeps only a window of rows.
    std::int32_t y_first_row = 0;
    std::int32_t uv_first_row = 0;

    std::uint32_t mb_width() const noexcept { return (width + 15u) / 16u; }
    std::uint32_t mb_height() const noexcept { return (height + 15u) / 16u; }
    std::size_t y_stride() const noexcept { return 16u * mb_width(); }
    std::size_t uv_stride() const noexcept { return 8u * mb_width(); }
    // Frame row y of a plane, which must hold it.
    std::uint8_t* y_row(std::uint32_t y) noexcept { return y_plane.data() + row_offset(y, y_first_row, y_stride()); }
    std::uint8_t* u_row(std::uint32_t y) noexcept { return u_plane.data() + row_offset(y, uv_first_row, uv_stride()); }
    std::uint8_t* v_row(std::uint32_t y) noexcept { return v_plane.data() + row_offset(y, uv_first_row, uv_stride()); }
    const std::uint8_t* y_row(std::uint32_t y) const noexcept {
        return y_plane.data() + row_offset(y, y_first_row, y_stride());
    }
    const std::uint8_t* u_row(std::uint32_t y) const noexcept {
        return u_plane.data() + row_offset(y, uv_first_row, uv_stride());
    }
    const std::uint8_t* v_row(std::uint32_t y) const noexcept {
        return v_plane.data() + row_offset(y, uv_first_row, uv_stride());
    }
    static std::size_t row_offset(std::uint32_t y, std::int32_t first, std::size_t stride) noexcept {
        return static_cast<std::size_t>(std::int64_t{y} - first) * stride;
    }

    // Packed R, G, B (width * height * 3 bytes) or the colour bytes of R, G, B, A pixels
    // (width * height * 4 bytes; the fourth byte of each pixel is left alone).
    void fill_rgb(std::span<std::uint8_t> out) const noexcept;
    void fill_rgba(std::span<std::uint8_t> out) const noexcept;
    // Output rows [y0, y1) only, into `out` laid out as for the whole image (bytes_per_pixel
    // 3 or 4): the bytes the whole-image conversion gives those rows. The planes must hold
    // luma rows y0 .. y1 - 1 and the chroma rows from y0 / 2 - 1 to y1 / 2 that exist.
    void fill_rows(std::span<std::uint8_t> out, int bytes_per_pixel, std::uint32_t y0, std::uint32_t y1) const noexcept;
};

// The size a key frame's header declares (low 14 bits of each field), read without decoding;
// absent when the payload is too short or is not a key frame with the start code.
struct FrameSize {
    std::uint16_t width = 0;
    std::uint16_t height = 0;
};
std::optional<FrameSize> peek_frame_size(std::span<const std::uint8_t> payload) noexcept;

// Reads the frame header and first partition of a "VP8 " chunk's payload and sets up its
// token partitions, decoding no macroblock: the error a decode of the payload would end in
// before its first macroblock, or the frame's size. Cheap (the header's own bytes and a few
// rows of state), so a caller can refuse a broken stream before allocating its output.
std::expected<FrameSize, DecodingError> check_frame_header(std::span<const std::uint8_t> payload);

// Decodes the payload of a "VP8 " chunk. The span is the part of the payload that lies in
// the input; reads past its end fail with IoError (the last partition simply takes what is
// there).
std::expected<Frame, DecodingError> decode_frame(std::span<const std::uint8_t> payload);

// Decodes the payload straight into packed R, G, B (bytes_per_pixel 3) or the colour bytes of
// R, G, B, A pixels (4; the fourth byte of each pixel is left alone), with the bytes that
// decode_frame followed by fill_rgb or fill_rgba gives. `out` must hold width * height *
// bytes_per_pixel bytes of the size the frame header declares (InconsistentImageSizes
// otherwise, found before any macroblock is read). Each macroblock row is converted as soon
// as the loop filter is done with it, while it is still in cache, and the planes hold only
// the rows still in use (24 luma and 16 chroma rows). On failure `out` may hold some
// converted rows.
std::expected<FrameSize, DecodingError> decode_frame_into(std::span<const std::uint8_t> payload,
                                                          std::span<std::uint8_t> out, int bytes_per_pixel);

}  // namespace pictor::codecs::webp::native::vp8
