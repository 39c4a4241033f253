// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// blur_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/blur_rows.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_BLUR_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "blur_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace blur_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/blur_rows-inl.hpp"
}  // namespace blur_vector

const BlurRows& vector_blur_rows() noexcept { return blur_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
