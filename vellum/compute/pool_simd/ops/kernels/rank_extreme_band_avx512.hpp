// The minimum or maximum of small square windows over a band of output rows on
// 512-bit registers, each source row read from memory once.
//
// extreme_band_avx512 writes rows y0 .. y1 - 1 of the size x size minimum (or
// maximum, with `max`) of an image of `height` rows of `row_bytes` bytes at `src`
// (pixels of `ch` bytes, 1 to 4; size 1, 3, 5 or 7) to the rows of `out` (same
// layout). Rows and pixels past the image's edges repeat its edge ones, as the CPU
// kernel clamps them; a repeated sample is already in the window, so positions
// past a row's ends simply take the neutral value.
//
// Each source row is loaded once: its extreme along the row (the neighbouring
// pixels of a block from it and the blocks beside it by two-register byte
// permutes) goes into a ring of `size` scratch rows, and each output row is the
// extreme down the ring rows of its window, the newest one computed in the same
// pass. Output rows are written in whole 64-byte lines of the
// destination (a partial line only at either end of a row); with `stream` those
// whole lines bypass the caches (no read of the destination's old lines; for
// images far larger than the caches, whose source is then also asked for a few
// lines ahead of the walk), ended by a store fence before returning.
//
// Nothing outside the source or output rows is read or written (partial registers
// under lane masks). Compiled with function-level target attributes on x86-64
// (GCC and Clang; AVX-512 F, BW, VL and VBMI); elsewhere a plain byte loop stands
// in. Callers check the processor first (avx512_rank_rows_supported()).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::compute::pool_simd::ops::kernels {

void extreme_band_avx512(const std::uint8_t* src, std::size_t height, std::size_t row_bytes, std::size_t ch,
                         std::uint32_t size, bool max, std::size_t y0, std::size_t y1, std::uint8_t* out,
                         bool stream);

}  // namespace vellum::compute::pool_simd::ops::kernels
