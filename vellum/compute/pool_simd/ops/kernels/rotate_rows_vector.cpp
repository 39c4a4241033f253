// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// rotate_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_ROTATE_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "rotate_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace rotate_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows-inl.hpp"
}  // namespace rotate_vector

const RotateRows& vector_rotate_rows() noexcept { return rotate_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
