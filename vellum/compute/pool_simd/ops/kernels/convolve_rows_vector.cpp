// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// convolve_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_CONVOLVE_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "convolve_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace convolve_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows-inl.hpp"
}  // namespace convolve_vector

const ConvolveRows& vector_convolve_rows() noexcept { return convolve_vector::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
