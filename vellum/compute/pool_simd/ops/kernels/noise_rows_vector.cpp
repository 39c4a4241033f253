// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// noise_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/noise_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_NOISE_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "noise_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace noise_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/noise_rows-inl.hpp"
}  // namespace noise_vector

const NoiseRows& vector_noise_rows() noexcept { return noise_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
