// The direct paths of the baseline driver: the common layouts (grey, CMYK, 4:2:0, 4:2:2,
// 4:4:4 in one interleaved scan) decoded straight into the output through strip buffers one
// MCU row high, without whole component planes. Each path takes only its exact layout,
// answers with the image, an error, or a decline (nullopt), and declines as well when the
// entropy data runs out: padded zero bits never reach a direct path's output, so the generic
// path decides what a short file gives. Every image a path completes equals the generic
// path's bit for bit.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"
#include "pictor/types.hpp"

namespace pictor::codecs::jpeg::decode::implementation {

using DirectResult = std::expected<std::optional<types::DecodedImage>, error::CodecError>;

DirectResult reconstruct_baseline_grayscale_direct_safe(const BaselineJob& job);
DirectResult reconstruct_baseline_cmyk_direct_safe(const BaselineJob& job);
DirectResult reconstruct_baseline_420_direct_safe(const BaselineJob& job);
DirectResult reconstruct_baseline_422_direct_safe(const BaselineJob& job);
DirectResult reconstruct_baseline_444_direct_safe(const BaselineJob& job);

// Padded chroma rows: sample x of a row at index x + 1, its edge samples copied into index 0
// and past the last sample. Both variants work in groups of 8 input samples, G = ceil(width
// / 8) groups, and write 16 * G outputs per row; a row must hold 8 * G + 2 bytes.

// Row `row` of `buffer` (rows `stride` bytes apart) doubled horizontally into out[0, 16G).
void fancy_upsample_h2v1_row_safe(std::span<const std::uint8_t> buffer, std::size_t width, std::size_t stride,
                                  std::size_t row, std::span<std::uint8_t> out) noexcept;

// The two output rows of chroma row `row` of the current strip: the upper one leans on the
// row above (row 7 of the previous strip for row 0), the lower one on the row below (row 0
// of the next strip once `valid_rows` rows of the current strip are used up). The upper row
// goes to out[0, 16G), the lower one to out[split, split + 16G).
void fancy_upsample_h2v2_row_pair_safe(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> current,
                                       std::span<const std::uint8_t> next, std::size_t width, std::size_t stride,
                                       std::size_t row, std::size_t valid_rows, std::span<std::uint8_t> out,
                                       std::size_t split) noexcept;

// Converts one row of full-resolution samples: YCbCr to RGB, or, for a frame that stores RGB
// (JpegInfo::stored_rgb), the three samples as they are. n pixels.
void colour_row(bool stored_rgb, const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr,
                std::uint8_t* out, std::size_t n) noexcept;

}  // namespace pictor::codecs::jpeg::decode::implementation
