// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// offset_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/offset_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_OFFSET_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "offset_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace offset_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/offset_rows-inl.hpp"
}  // namespace offset_vector

const OffsetRows& vector_offset_rows() noexcept { return offset_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
