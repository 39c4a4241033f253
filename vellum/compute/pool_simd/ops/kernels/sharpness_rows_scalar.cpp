/*
 * Compiles the shared sharpness row bodies against the scalar vector half and chooses a set on
 * each call: the vector set on vector-enabled targets and, on x86-64, only where the processor
 * reports SSE4.1, else the scalar set.
 */
#include "vellum/compute/pool_simd/ops/kernels/sharpness_rows.hpp"

#include <algorithm>
#include <vector>
#include <atomic>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace sharpness_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/sharpness_rows-inl.hpp"
}  // namespace sharpness_scalar

const SharpnessRows& scalar_sharpness_rows() noexcept { return sharpness_scalar::rows_set; }

const SharpnessRows& sharpness_rows() noexcept {
#if VELLUM_HAS_VECTOR_SHARPNESS_ROWS
#if defined(__x86_64__)
    // The vector half is compiled with -msse4.1, so this check keeps it off older x86-64
    // processors.
    if (pictor::cpu::has_sse41()) return vector_sharpness_rows();
#else
    return vector_sharpness_rows();
#endif
#endif
    return scalar_sharpness_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
