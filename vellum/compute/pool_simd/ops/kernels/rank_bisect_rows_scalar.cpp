/*
 * Builds the scalar rank-bisect row set from the shared inline bodies with `v` naming the scalar
 * half, and picks between it and the vector set at run time.
 */
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows.hpp"

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace rank_bisect_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows-inl.hpp"
}  // namespace rank_bisect_scalar

const RankBisectRows& scalar_rank_bisect_rows() noexcept { return rank_bisect_scalar::rows_set; }

const RankBisectRows& rank_bisect_rows() noexcept {
#if VELLUM_HAS_VECTOR_RANK_BISECT_ROWS
#if defined(__x86_64__)
    // The vector set is built for SSE4.1 on x86-64, so it is taken only when the processor reports
    // it.
    if (pictor::cpu::has_sse41()) return vector_rank_bisect_rows();
#else
    return vector_rank_bisect_rows();
#endif
#endif
    // Reached when no vector set is built, or the processor lacks SSE4.1.
    return scalar_rank_bisect_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
