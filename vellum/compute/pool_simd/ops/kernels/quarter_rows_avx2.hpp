// The CPU backend's 256-bit axis-swapping tiles (vellum/raster/swap_tiles_avx2.hpp)
// as a swap block of the vector backend (quarter_rows_avx512.hpp has the contract):
// for processors at the x86-64-v3 level, where the 512-bit tiles are not run. Same
// bytes as the scalar and 128-bit row kernels; nothing outside the source and the
// written range is read or written.
#pragma once

#include "vellum/compute/pool_simd/ops/kernels/quarter_rows_avx512.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// nullptr where the tiles are not built (not x86-64 with GNU extensions) or the
// cloned kernels run below the x86-64-v3 level (the processor, or a test's cap).
SwapBlockFn avx2_swap_block() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
