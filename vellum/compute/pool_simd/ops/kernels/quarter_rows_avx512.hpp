// Axis-swapping moves (transposes, quarter turns) and pixel-reversed rows of the
// vector backend in 512-bit registers, for processors with AVX-512 F, BW, VL and
// VBMI.
//
// A swap reads tiles of source rows and columns and writes each result row of a
// tile as one 64-byte run, so every result cache line is written whole and at
// once: pixels of 1, 2 and 4 bytes go through lane-wise interleaving rounds
// (16, 8 or 4 rows per 128-bit lane, four lanes a register); 3-byte pixels are
// widened to four bytes in the lanes, interleaved the same way and packed back
// by a two-register byte permute into three 64-byte runs of 64 pixels. Tiles at
// the edges of a range load and store under byte masks: nothing outside the
// source and the written range is read or written. Same bytes as the 128-bit
// and scalar row kernels (geometry_rows.hpp); the callers keep those kernels'
// counts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

// The swapped image T of a width x height source (T is `height` wide and
// `width` tall): T(tx, ty) = source(flip_x ? width - 1 - ty : ty,
// flip_y ? height - 1 - tx : tx), written to result pixel (tx + dx, ty + dy).
struct SwapBlockJob {
    const std::uint8_t* src;
    std::uint32_t width, height;
    std::size_t pixel;  // 1 to 4 bytes
    bool flip_x, flip_y;
    std::uint8_t* out;  // the result's pixel (0, 0)
    std::size_t out_row_bytes;
    std::int64_t dx, dy;
};

// Writes T(tx, ty) for ty in [ty0, ty1) and tx in [tx0, tx1) (a range inside T
// whose result pixels lie inside the result).
using SwapBlockFn = void (*)(const SwapBlockJob& job, std::uint32_t ty0, std::uint32_t ty1, std::uint32_t tx0,
                             std::uint32_t tx1);

// The n bytes at `in` (whole pixels of `pixel` bytes, 1 to 4) with their pixels
// in reverse order, written to `out` (which does not overlap `in`).
using ReverseRowFn = void (*)(const std::uint8_t* in, std::uint8_t* out, std::size_t n, std::size_t pixel);

// The same writes pixel by pixel, in tiles of 64 T rows by 64 T columns (the
// CPU backend's quarter-turn walk; quarter_rows_scalar.cpp), for every processor.
SwapBlockFn scalar_swap_block() noexcept;

// nullptr where the file is not built (not x86-64 with GNU extensions) or the
// processor lacks the instructions.
SwapBlockFn avx512_swap_block() noexcept;
ReverseRowFn avx512_reverse_row() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
