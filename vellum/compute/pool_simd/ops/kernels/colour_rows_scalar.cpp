/*
 * Builds the scalar set of colour row functions by including the shared row bodies with the scalar
 * half named as `v`, and hands out the vector set instead when point rows were chosen vectorised.
 */
#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"

#include <cstring>
#include <type_traits>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace scalar_colour {
namespace v = vec::scalar;
#include "vellum/compute/pool_simd/ops/kernels/colour_rows-inl.hpp"
}  // namespace scalar_colour

const ColourRows& scalar_colour_rows() noexcept { return scalar_colour::colour_rows_set; }

const ColourRows& colour_rows() noexcept {
#if VELLUM_HAS_VECTOR_POINT_ROWS
    // The colour rows follow whichever set point_rows() returned, so colour and point rows always
    // come from the same half.
    if (&point_rows() != &scalar_point_rows()) return vector_colour_rows();
#endif
    return scalar_colour_rows();
}

}  // namespace vellum::compute::pool_simd::ops::kernels
