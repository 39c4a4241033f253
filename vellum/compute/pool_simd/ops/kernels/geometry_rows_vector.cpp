// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// geometry_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/geometry_rows.hpp"

#include <algorithm>
#include <cstring>

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_GEOMETRY_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "geometry_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace geometry_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/geometry_rows-inl.hpp"
}  // namespace geometry_vector

const GeometryRows& vector_geometry_rows() noexcept { return geometry_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
