/*
 * Instantiates the shared composite row bodies with `v` naming the scalar half, exposes that set,
 * and picks between the scalar and vector sets at run time.
 */
#include "vellum/compute/pool_simd/ops/kernels/composite_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace scalar_composite {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/composite_rows-inl.hpp"
}  // namespace scalar_composite

const CompositeRows& scalar_composite_rows() noexcept { return scalar_composite::rows_set; }

const CompositeRows& composite_rows() noexcept {
#if VELLUM_HAS_VECTOR_POINT_ROWS
    // Comparing set addresses makes composite rows follow whichever set point_rows() already
    // chose.
    if (&point_rows() != &scalar_point_rows()) return vector_composite_rows();
#endif
    return scalar_composite_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
