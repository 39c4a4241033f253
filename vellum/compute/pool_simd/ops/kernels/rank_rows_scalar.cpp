/*
 * Compiles the shared row bodies of rank_rows-inl.hpp over vec::scalar into the scalar RankRows
 * set, and rank_rows() chooses between it and the vector set.
 */
#include "vellum/compute/pool_simd/ops/kernels/rank_rows.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>
#include <atomic>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_fixed_pair.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace rank_scalar {
namespace v = vec::scalar;
#define VELLUM_RANK_ROWS_FIXED_PAIRS 0
#include "vellum/compute/pool_simd/ops/kernels/rank_rows-inl.hpp"
}  // namespace rank_scalar

const RankRows& scalar_rank_rows() noexcept { return rank_scalar::rows_set; }

const RankRows& rank_rows() noexcept {
#if VELLUM_HAS_VECTOR_RANK_ROWS
#if defined(__x86_64__)
    // On x86-64 the vector set needs SSE4.1, checked at run time; aarch64 takes it unchecked.
    if (pictor::cpu::has_sse41()) return vector_rank_rows();
#else
    return vector_rank_rows();
#endif
#endif
    return scalar_rank_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
