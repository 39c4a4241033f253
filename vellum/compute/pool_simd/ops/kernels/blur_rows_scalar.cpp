/*
 * Builds the scalar instance of the shared blur-row kernels by including the common body with `v`
 * bound to the scalar vector type, and picks that set or the vector one on each call.
 */
#include "vellum/compute/pool_simd/ops/kernels/blur_rows.hpp"

#include <algorithm>
#include <cstring>
#include <vector>
#include <atomic>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace blur_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/blur_rows-inl.hpp"
}  // namespace blur_scalar

const BlurRows& scalar_blur_rows() noexcept { return blur_scalar::rows_set; }

const BlurRows& blur_rows() noexcept {
#if VELLUM_HAS_VECTOR_BLUR_ROWS
#if defined(__x86_64__)
    // On x86-64 the vector set needs SSE4.1; without it the scalar set is returned.
    if (pictor::cpu::has_sse41()) return vector_blur_rows();
#else
    // On AArch64 the vector set is always taken.
    return vector_blur_rows();
#endif
#endif
    return scalar_blur_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
