// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// hsv_rows() after the processor check.
#include <algorithm>

#include "vellum/compute/pool_simd/ops/kernels/hsv_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_POINT_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "hsv_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace vector_hsv {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows-inl.hpp"
}  // namespace vector_hsv

const HsvRows& vector_hsv_rows() noexcept { return vector_hsv::hsv_rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
