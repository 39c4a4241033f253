// GIF LZW compression of palette indices, always with a minimum code size of 8: codes start
// 9 bits wide, the clear code is 256 and the end code 257, whatever the palette's size.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::gif::lzw_encode {

inline constexpr std::uint8_t kMinCodeSize = 8;

// The compressed codes (no code-size byte, no sub-block framing), least-significant bit first:
// a clear code, the codes, and the end code. The end code takes the width the decoder has after
// the last data code, one bit wider when that code's dictionary entry brings the next free code
// to 512, 1,024 or 2,048. A full dictionary (next code 4,096) is restarted with a 12-bit clear
// code. With a token, one unit of work is spent before each index after the first.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_lzw_with_token(std::span<const std::uint8_t> indices,
                                                                                  const WorkBudgetToken* token);

// The image data block of a frame appended to `out`: the code-size byte 8, the compressed
// indices (width x height, rows in interlace order when asked) cut into sub-blocks of at most
// 255 bytes, and the zero terminator. The codes are those of encode_lzw_with_token on the
// indices in that row order.
std::expected<void, error::CodecError> append_image_data(std::vector<std::uint8_t>& out,
                                                         std::span<const std::uint8_t> indices, std::uint32_t width,
                                                         std::uint32_t height, bool interlaced,
                                                         const WorkBudgetToken* token);

}  // namespace pictor::codecs::gif::lzw_encode
