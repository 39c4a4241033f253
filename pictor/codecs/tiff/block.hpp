// TIFF block decompression and prediction: one strip or tile of compressed
// bytes becomes its uncompressed bytes (LZW, Deflate, PackBits), and horizontal
// differencing (Predictor 2) is undone in place.
//
// Every routine takes the optional work-budget token as a pointer (nullptr: no checks);
// the results are the same with or without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"
#include "pictor/work_budget_token.hpp"

namespace pictor::codecs::tiff::block {

using error::CodecError;
using error::CodecResult;

// Compression codes (tag 259) that reach decode_block.
inline constexpr std::uint64_t kCompressionNone = 1;
inline constexpr std::uint64_t kCompressionLzw = 5;
inline constexpr std::uint64_t kCompressionDeflate = 8;
inline constexpr std::uint64_t kCompressionAdobeDeflate = 32946;
inline constexpr std::uint64_t kCompressionPackBits = 32773;

// LZW dictionary size and the two control codes.
inline constexpr std::size_t kLzwTableSize = 4096;
inline constexpr std::uint16_t kLzwClear = 256;
inline constexpr std::uint16_t kLzwEndOfInformation = 257;

// Decompresses one block. `expected` bounds the output: LZW and PackBits return exactly
// `expected` bytes (or fail), Deflate at most `expected` bytes.
CodecResult<std::vector<std::uint8_t>> decode_block(std::uint64_t compression,
                                                    std::span<const std::uint8_t> block,
                                                    std::uint64_t expected,
                                                    const WorkBudgetToken* token = nullptr);

// The same decompression appended to the end of `out`, which keeps what it held: a caller
// that reserved room for a whole image decodes each block in place there, with no vector
// of its own. On failure `out` may hold part of the block. `Out` is a std::vector of bytes or
// the pixel bytes of a decoded image (types::PixelBytes); only appends are made to it.
template <class Out>
CodecResult<void> append_block(std::uint64_t compression, std::span<const std::uint8_t> block,
                               std::uint64_t expected, Out& out,
                               const WorkBudgetToken* token = nullptr);

// Appends the string of LZW code `code` to `out`, never letting `out` grow past
// `expected` bytes; returns the string's first byte. `prefix`/`suffix` are the
// 4096-entry dictionary, `stack` 4096 bytes of scratch space.
template <class Out>
std::uint8_t append_lzw(std::uint16_t code, const std::uint16_t* prefix, const std::uint8_t* suffix,
                        std::uint8_t* stack, Out& out, std::size_t expected);
// Same, checking one unit of work after every 1024 bytes appended.
template <class Out>
CodecResult<std::uint8_t> append_lzw_with_token(std::uint16_t code, const std::uint16_t* prefix,
                                                const std::uint8_t* suffix, std::uint8_t* stack,
                                                Out& out, std::size_t expected,
                                                const WorkBudgetToken* token);

// Undoes Predictor 2 over every whole row of `buffer` (a partial last row is left alone).
// bits_per_sample is 8, 16 or 32; 16- and 32-bit values are in the file's byte order.
void reverse_horizontal_predictor(std::span<std::uint8_t> buffer, std::size_t row_bytes,
                                  std::size_t samples, unsigned bits_per_sample, bool big_endian);
// Same, with one unit of work per row and one per 1024 values restored.
CodecResult<void> reverse_horizontal_predictor_with_token(std::span<std::uint8_t> buffer,
                                                          std::size_t row_bytes, std::size_t samples,
                                                          unsigned bits_per_sample, bool big_endian,
                                                          const WorkBudgetToken* token);

// The individual decoders (decode_block dispatches to them); exposed for tests.
CodecResult<std::vector<std::uint8_t>> decode_lzw(std::span<const std::uint8_t> block, std::size_t expected,
                                                  const WorkBudgetToken* token = nullptr);
CodecResult<std::vector<std::uint8_t>> decode_packbits(std::span<const std::uint8_t> block,
                                                       std::size_t expected,
                                                       const WorkBudgetToken* token = nullptr);
CodecResult<std::vector<std::uint8_t>> decode_deflate(std::span<const std::uint8_t> block, std::uint64_t expected,
                                                      const WorkBudgetToken* token = nullptr);

// Their append forms (append_block dispatches to them).
template <class Out>
CodecResult<void> append_lzw_block(std::span<const std::uint8_t> block, std::size_t expected,
                                   Out& out, const WorkBudgetToken* token = nullptr);
template <class Out>
CodecResult<void> append_packbits_block(std::span<const std::uint8_t> block, std::size_t expected,
                                        Out& out, const WorkBudgetToken* token = nullptr);
template <class Out>
CodecResult<void> append_deflate_block(std::span<const std::uint8_t> block, std::uint64_t expected,
                                       Out& out, const WorkBudgetToken* token = nullptr);

// True when an LZW block is in the early variant of the format (codes least significant
// bit first, widths growing one code late); recognised, as writers of that variant
// always begin with a Clear code, by the first two bytes 00 01.
bool lzw_block_is_lsb_first(std::span<const std::uint8_t> block) noexcept;

}  // namespace pictor::codecs::tiff::block
