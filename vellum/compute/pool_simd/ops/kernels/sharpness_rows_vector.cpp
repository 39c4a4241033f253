// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// sharpness_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/sharpness_rows.hpp"

#include <algorithm>
#include <vector>

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_SHARPNESS_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "sharpness_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace sharpness_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/sharpness_rows-inl.hpp"
}  // namespace sharpness_vector

const SharpnessRows& vector_sharpness_rows() noexcept { return sharpness_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
