// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// chops_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/chops_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_POINT_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "chops_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace vector_chops {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/chops_rows-inl.hpp"
}  // namespace vector_chops

const ChopsRows& vector_chops_rows() noexcept { return vector_chops::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
