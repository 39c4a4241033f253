// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// number_resample_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "vellum/compute/pool_simd/ops/kernels/fma_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_NUMBER_RESAMPLE_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "number_resample_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

#if VELLUM_HAS_FMA_CLONES
// The row bodies twice, fused and per-lane (fma_clones.hpp).
namespace number_fused {
namespace v = fma_clones::fused;
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows-inl.hpp"
#pragma GCC pop_options
}  // namespace number_fused

namespace number_vector {
namespace v = fma_clones::lanes;
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows-inl.hpp"
}  // namespace number_vector

const NumberResampleRows& vector_number_resample_rows() noexcept {
    return fma_clones::use_fused() ? number_fused::rows_set : number_vector::rows_set;
}
#else
namespace number_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows-inl.hpp"
}  // namespace number_vector

const NumberResampleRows& vector_number_resample_rows() noexcept { return number_vector::rows_set; }
#endif

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
