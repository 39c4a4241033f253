/*
 * Compiles the shared spread move body against the scalar vector half and picks a set on each
 * call: the vector one where the target has it and, on x86-64, where SSE4.1 is reported, else the
 * scalar one.
 */
#include "vellum/compute/pool_simd/ops/kernels/spread_rows.hpp"

#include <atomic>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace spread_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/spread_rows-inl.hpp"
}  // namespace spread_scalar

const SpreadRows& scalar_spread_rows() noexcept { return spread_scalar::rows_set; }

const SpreadRows& spread_rows() noexcept {
#if VELLUM_HAS_VECTOR_SPREAD_ROWS
#if defined(__x86_64__)
    // The vector file assumes SSE4.1, so the scalar set serves x86-64 processors without it.
    if (pictor::cpu::has_sse41()) return vector_spread_rows();
#else
    return vector_spread_rows();
#endif
#endif
    return scalar_spread_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
