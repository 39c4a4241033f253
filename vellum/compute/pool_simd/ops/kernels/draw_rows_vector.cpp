// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// draw_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/draw_rows.hpp"

#include <cstring>

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_DRAW_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "draw_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace draw_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/draw_rows-inl.hpp"
}  // namespace draw_vector

const DrawRows& vector_draw_rows() noexcept { return draw_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
