// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// colour_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"

#include <cstring>
#include <type_traits>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_POINT_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "colour_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace vector_colour {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/colour_rows-inl.hpp"
}  // namespace vector_colour

const ColourRows& vector_colour_rows() noexcept { return vector_colour::colour_rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
