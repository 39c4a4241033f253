// GIF LZW decompression and the interlace reordering of image rows.
//
// The decoder is strict about the codes it has to interpret and lenient about what follows
// the last pixel: it stops as soon as the image is full, without requiring the end code.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::gif::lzw_decode {

// Exactly `pixel_count` palette indices in stream order, or Malformed with one of
// "invalid GIF LZW minimum code size", "truncated GIF LZW bitstream",
// "GIF LZW stream ended before filling the frame", "invalid first GIF LZW code",
// "GIF LZW code references a future dictionary entry".
std::expected<types::PixelBytes, error::CodecError> decode_lzw(std::span<const std::uint8_t> data,
                                                                       std::uint8_t min_code_size,
                                                                       std::uint64_t pixel_count);

// The same with a token: its cancelled flag is looked at once before the loop, and one unit
// of work is spent before each code.
std::expected<types::PixelBytes, error::CodecError> decode_lzw_with_token(std::span<const std::uint8_t> data,
                                                                                  std::uint8_t min_code_size,
                                                                                  std::uint64_t pixel_count,
                                                                                  const WorkBudgetToken* token);

// Walks the codes exactly as decode_lzw does and fails with the same errors in the same
// order, but keeps only the lengths of the dictionary strings: a frame that is decoded only to
// be checked costs no pixel memory. (The token behaves as in decode_lzw_with_token.)
std::expected<void, error::CodecError> check_lzw(std::span<const std::uint8_t> data, std::uint8_t min_code_size,
                                                 std::uint64_t pixel_count, const WorkBudgetToken* token);

// The rows of an interlaced image (stored in the passes 0, 8, 16, ...; 4, 12, ...;
// 2, 6, ...; 1, 3, ...) put back into top-down order.
types::PixelBytes deinterlace(std::span<const std::uint8_t> indices, std::uint32_t width,
                                      std::uint32_t height);

// Row r of the interlaced stream order holds image row interlaced_row(r, height).
std::uint32_t interlaced_row(std::uint32_t r, std::uint32_t height) noexcept;

}  // namespace pictor::codecs::gif::lzw_decode
