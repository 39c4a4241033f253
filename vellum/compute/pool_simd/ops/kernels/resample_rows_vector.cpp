// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// resample_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/resample_rows.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_POINT_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "resample_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace vector_resample {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/resample_rows-inl.hpp"
}  // namespace vector_resample

const ResampleRows& vector_resample_rows() noexcept { return vector_resample::rows_set; }

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
