/*
 * Compiles the HSV row bodies against the scalar half in a namespace of their own, and picks the
 * HSV set at run time to match the point-row choice.
 */
#include <algorithm>
#include <cstring>

#include "vellum/compute/pool_simd/ops/kernels/hsv_form.hpp"
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace scalar_hsv {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows-inl.hpp"
}  // namespace scalar_hsv

const HsvRows& scalar_hsv_rows() noexcept { return scalar_hsv::hsv_rows_set; }

const HsvRows& hsv_rows() noexcept {
#if VELLUM_HAS_VECTOR_POINT_ROWS
    // The vector HSV set is used only when point_rows() gave a set other than the scalar one, so
    // the two choices always agree.
    if (&point_rows() != &scalar_point_rows()) return vector_hsv_rows();
#endif
    return scalar_hsv_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
