// The counting steps of rank_bisect_rows.hpp on 256-bit registers, for
// processors with AVX2 but without the 512-bit rows: 32 lanes a compare. AVX2
// compares bytes only as signed numbers, so the window is gathered once with its
// top bits flipped (value - 128 as a signed byte, the order kept) and each trial
// value flipped alike: one compare and one subtract per sample and step, where
// the 128-bit layer spends three operations. Same contract, same bytes.
//
// Compiled with function-level target attributes on x86-64 (GCC and Clang);
// elsewhere the set is the portable one. Callers check the processor and the
// level cap first (wide_cpu_rows_available in wide_rows.hpp).
#pragma once

#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// Only use where the processor runs x86-64-v3 code; elsewhere it is
// rank_bisect_rows().
const RankBisectRows& avx2_rank_bisect_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
