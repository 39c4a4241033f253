/*
 * Compiles the shared chops row bodies with `v` as the scalar half, and picks the scalar or vector
 * set to match the point rows.
 */
#include "vellum/compute/pool_simd/ops/kernels/chops_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace scalar_chops {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/chops_rows-inl.hpp"
}  // namespace scalar_chops

const ChopsRows& scalar_chops_rows() noexcept { return scalar_chops::rows_set; }

const ChopsRows& chops_rows() noexcept {
#if VELLUM_HAS_VECTOR_POINT_ROWS
    // The point rows' choice decides: any set other than the scalar one means vector chops rows.
    if (&point_rows() != &scalar_point_rows()) return vector_chops_rows();
#endif
    return scalar_chops_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
