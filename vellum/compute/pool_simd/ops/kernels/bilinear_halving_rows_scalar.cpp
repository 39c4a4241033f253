/*
 * Builds the scalar halving rows from the shared row body, with `v` as the scalar half, and picks
 * them or the vector rows at run time.
 */
#include "vellum/compute/pool_simd/ops/kernels/bilinear_halving_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace scalar_bilinear_halving {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/bilinear_halving_rows-inl.hpp"
}  // namespace scalar_bilinear_halving

const BilinearHalvingRows& scalar_bilinear_halving_rows() noexcept { return scalar_bilinear_halving::rows_set; }

const BilinearHalvingRows& bilinear_halving_rows() noexcept {
#if VELLUM_HAS_VECTOR_POINT_ROWS
    // Compares addresses: any point-row set but the scalar one means vectors run here.
    if (&point_rows() != &scalar_point_rows()) return vector_bilinear_halving_rows();
#endif
    return scalar_bilinear_halving_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
