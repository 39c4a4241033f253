/*
 * Compiles the shared noise body with the scalar half and picks a set on each call: the vector one
 * where it is built and, on x86-64, SSE4.1 is present; otherwise the scalar one.
 */
#include "vellum/compute/pool_simd/ops/kernels/noise_rows.hpp"

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace noise_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/noise_rows-inl.hpp"
}  // namespace noise_scalar

const NoiseRows& scalar_noise_rows() noexcept { return noise_scalar::rows_set; }

const NoiseRows& noise_rows() noexcept {
#if VELLUM_HAS_VECTOR_NOISE_ROWS
#if defined(__x86_64__)
    // Guards the vector set, which is compiled with SSE4.1.
    if (pictor::cpu::has_sse41()) return vector_noise_rows();
#else
    return vector_noise_rows();
#endif
#endif
    return scalar_noise_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
