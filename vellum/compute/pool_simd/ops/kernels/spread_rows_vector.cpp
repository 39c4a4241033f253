// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// spread_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/spread_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_SPREAD_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "spread_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace spread_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/spread_rows-inl.hpp"
}  // namespace spread_vector

const SpreadRows& vector_spread_rows() noexcept { return spread_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
