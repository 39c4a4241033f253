/*
 * Builds the scalar blend rows from the shared row body, with `v` naming the scalar half, and
 * picks them or the vector set at run time.
 */
#include <cstring>

#include "vellum/compute/pool_simd/ops/kernels/blend_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace scalar_blend {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/blend_rows-inl.hpp"
}  // namespace scalar_blend

const BlendRows& scalar_blend_rows() noexcept { return scalar_blend::blend_rows_set; }

const BlendRows& blend_rows() noexcept {
#if VELLUM_HAS_VECTOR_POINT_ROWS
    // Same address test as the point rows, so forcing those scalar forces these too.
    if (&point_rows() != &scalar_point_rows()) return vector_blend_rows();
#endif
    return scalar_blend_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
