/*
 * Compiles the shared convolution row bodies with the scalar vector half as `v` to form the scalar
 * set, and picks a set at run time: the vector set on x86-64 only with SSE4.1, unconditionally on
 * other vector targets.
 */
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows.hpp"

#include <atomic>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace convolve_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows-inl.hpp"
}  // namespace convolve_scalar

const ConvolveRows& scalar_convolve_rows() noexcept { return convolve_scalar::rows_set; }

const ConvolveRows& convolve_rows() noexcept {
#if VELLUM_HAS_VECTOR_CONVOLVE_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) return vector_convolve_rows();
#else
    return vector_convolve_rows();
#endif
#endif
    // Reached when no vector set is built, or on x86-64 without SSE4.1.
    return scalar_convolve_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
