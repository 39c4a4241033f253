/*
 * Compiles the shared transpose and flip row bodies against the scalar half in a namespace of its
 * own, and picks at run time between that set and the vector set.
 */
#include "vellum/compute/pool_simd/ops/kernels/geometry_rows.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace geometry_scalar {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/geometry_rows-inl.hpp"
}  // namespace geometry_scalar

const GeometryRows& scalar_geometry_rows() noexcept { return geometry_scalar::rows_set; }

const GeometryRows& geometry_rows() noexcept {
#if VELLUM_HAS_VECTOR_GEOMETRY_ROWS
#if defined(__x86_64__)
    // On x86-64 the vector set needs SSE4.1, so it is used only when the processor reports it.
    if (pictor::cpu::has_sse41()) return vector_geometry_rows();
#else
    // On AArch64 the vector set is used without a check.
    return vector_geometry_rows();
#endif
#endif
    // Reached on other targets, or on x86-64 without SSE4.1.
    return scalar_geometry_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
