/*
 * Builds the scalar row set from the shared bodies and chooses the row set at run time: the vector
 * one on AArch64, on x86-64 only when the processor has SSE4.1, else the scalar one.
 */
#include "vellum/compute/pool_simd/ops/kernels/transform_rows.hpp"

#include <atomic>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace transform_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/transform_rows-inl.hpp"
}  // namespace transform_scalar

const TransformRows& scalar_transform_rows() noexcept { return transform_scalar::rows_set; }

const TransformRows& transform_rows() noexcept {
#if VELLUM_HAS_VECTOR_TRANSFORM_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) return vector_transform_rows();
#else
    return vector_transform_rows();
#endif
#endif
    // Reached on targets without a vector half and on x86-64 processors lacking SSE4.1; never
    // reached on AArch64.
    return scalar_transform_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
