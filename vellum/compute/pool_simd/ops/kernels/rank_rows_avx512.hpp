// The byte rank rows of rank_rows.hpp on 512-bit registers: 64 samples per
// minimum or maximum instead of 16. Every selection is exact, so the bytes are
// those of the 128-bit rows and of the CPU kernel.
//
//  - avx512_rank_rows(): the RankRows set with sort_columns, select_bytes, median3
//    and select_pair_fixed (every rank of windows 3, 5 and 7, networks fixed while
//    compiling) on 64-byte registers; select_pair and the "F" rows are the 128-bit
//    ones.
//  - median3_rows_avx512: one or two output rows of the 3 x 3 median straight from
//    the source rows (no padded copies): rows[0 .. 3] are the rows y - 1, y, y + 1
//    and y + 2 (edge rows repeated, as the caller clamps them), each row_bytes
//    long, `ch` bytes a pixel (1 to 4). out[0] gets row y; out[1], when not null,
//    row y + 1, the two sharing the sort of their two common rows. Each window
//    column is sorted once; the neighbouring columns a window takes come from the
//    sorted columns of the block and its neighbours by two-register byte permutes,
//    the pixel before the first and after the last repeating the end pixels.
//
// Partial registers are loaded and stored under lane masks: nothing outside the
// rows is read or written. Compiled with function-level target attributes on
// x86-64 (GCC and Clang); elsewhere `avx512_rank_rows_supported()` is false and
// the functions forward to the portable rows. Callers check the processor first
// (see wide_rows.hpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/compute/pool_simd/ops/kernels/rank_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// Whether this processor has AVX-512 F, BW, VL and VBMI (no level cap applied).
bool avx512_rank_rows_supported() noexcept;

// Only use where avx512_rank_rows_supported(); elsewhere it is rank_rows().
const RankRows& avx512_rank_rows() noexcept;

void median3_rows_avx512(const std::uint8_t* const* rows, std::uint8_t* const* out, std::size_t row_bytes,
                         std::size_t ch);

}  // namespace vellum::compute::pool_simd::ops::kernels
