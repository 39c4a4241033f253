// Separable line work on gathered blocks (vellum::ops::line_blocks). A kernel that
// treats every row (or every column) as an independent line hands a function that
// processes a block of lines laid out side by side: pixel p of all lines of the
// block is `lanes` contiguous bytes at offset p * lanes. Rows are gathered
// ROW_BLOCK at a time by transposition, columns as strips of STRIP_BYTES bytes, so
// the innermost loop of the line function runs across the lines and vectorises.
// Lines never see each other, so the bytes do not depend on the blocking or on the
// number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace vellum::ops::line_blocks {

inline constexpr std::size_t ROW_BLOCK = 16;
inline constexpr std::size_t STRIP_BYTES = 256;

// (block a, scratch b, pixels per line n, lanes) -> the buffer (a or b) holding the
// processed block. Called once per block, possibly from several threads at once.
using BlockFn = std::function<const std::uint8_t*(std::uint8_t* a, std::uint8_t* b, std::size_t n, std::size_t lanes)>;

// Every row of the w x h image of `channels`-byte pixels in `img`, processed in
// place along the row (n = w, lanes = rows in block x channels).
void along_rows(std::span<std::uint8_t> img, std::uint32_t w, std::uint32_t h, std::size_t channels, bool parallel,
                const BlockFn& fn);
// The same with the rows read from `src` (an image of the same size) and the
// results written to `img`, whose bytes are never read (it may be uninitialised).
void along_rows_from(const std::uint8_t* src, std::span<std::uint8_t> img, std::uint32_t w, std::uint32_t h,
                     std::size_t channels, bool parallel, const BlockFn& fn);
// Every column, processed in place down the column (n = h, lanes = strip bytes).
void along_columns(std::span<std::uint8_t> img, std::uint32_t w, std::uint32_t h, std::size_t channels,
                   bool parallel, const BlockFn& fn);

}  // namespace vellum::ops::line_blocks
