// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// transform_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/transform_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_TRANSFORM_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "transform_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace transform_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/transform_rows-inl.hpp"
}  // namespace transform_vector

const TransformRows& vector_transform_rows() noexcept { return transform_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
