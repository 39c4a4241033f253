// The counting steps of rank_bisect_rows.hpp on 512-bit registers: 64 lanes a
// compare instead of 16, each compare straight into a lane mask that adds 1 to
// the lanes' counts. Same contract, same bytes.
//
// Partial registers are loaded and stored under lane masks: nothing outside the
// rows is read or written. Compiled with function-level target attributes on
// x86-64 (GCC and Clang); elsewhere the set is the portable one. Callers check
// the processor and the level cap first (see wide_rows.hpp).
#pragma once

#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// Only use where avx512_vbmi_processor(); elsewhere it is rank_bisect_rows().
const RankBisectRows& avx512_rank_bisect_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
