/*
 * Builds the shared resample row kernels once over the scalar vector type, in a namespace of their
 * own, and picks between that set and the vector set at run time.
 */
#include "vellum/compute/pool_simd/ops/kernels/resample_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace scalar_resample {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/resample_rows-inl.hpp"
}  // namespace scalar_resample

const ResampleRows& scalar_resample_rows() noexcept { return scalar_resample::rows_set; }

const ResampleRows& resample_rows() noexcept {
#if VELLUM_HAS_VECTOR_POINT_ROWS
    // The vector rows are taken only when the point rows already resolved to something other than
    // the scalar set.
    if (&point_rows() != &scalar_point_rows()) return vector_resample_rows();
#endif
    return scalar_resample_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
