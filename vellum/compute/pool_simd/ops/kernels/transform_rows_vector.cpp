// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// transform_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/transform_rows.hpp"

#include <cmath>

#include "vellum/compute/pool_simd/ops/kernels/fma_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_TRANSFORM_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "transform_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

#if VELLUM_HAS_FMA_CLONES
// The row bodies twice, fused and per-lane (fma_clones.hpp).
namespace transform_fused {
namespace v = fma_clones::fused;
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#include "vellum/compute/pool_simd/ops/kernels/transform_rows-inl.hpp"
#pragma GCC pop_options
}  // namespace transform_fused

namespace transform_vector {
namespace v = fma_clones::lanes;
#include "vellum/compute/pool_simd/ops/kernels/transform_rows-inl.hpp"
}  // namespace transform_vector

const TransformRows& vector_transform_rows() noexcept {
    return fma_clones::use_fused() ? transform_fused::rows_set : transform_vector::rows_set;
}
#else
namespace transform_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/transform_rows-inl.hpp"
}  // namespace transform_vector

const TransformRows& vector_transform_rows() noexcept { return transform_vector::rows_set; }
#endif

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
