// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// composite_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/composite_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_POINT_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "composite_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace vector_composite {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/composite_rows-inl.hpp"
}  // namespace vector_composite

const CompositeRows& vector_composite_rows() noexcept { return vector_composite::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
