// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// bilinear_halving_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/bilinear_halving_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_POINT_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "bilinear_halving_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace vector_bilinear_halving {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/bilinear_halving_rows-inl.hpp"
}  // namespace vector_bilinear_halving

const BilinearHalvingRows& vector_bilinear_halving_rows() noexcept { return vector_bilinear_halving::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
