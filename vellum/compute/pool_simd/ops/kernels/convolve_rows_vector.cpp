// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// convolve_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows.hpp"

#include <cmath>

#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/fma_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_CONVOLVE_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "convolve_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

#if VELLUM_HAS_FMA_CLONES
// The row bodies twice, fused and per-lane (fma_clones.hpp).
namespace convolve_fused {
namespace v = fma_clones::fused;
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows-inl.hpp"
#pragma GCC pop_options
}  // namespace convolve_fused

namespace convolve_vector {
namespace v = fma_clones::lanes;
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows-inl.hpp"
}  // namespace convolve_vector

const ConvolveRows& vector_convolve_rows() noexcept {
    return fma_clones::use_fused() ? convolve_fused::rows_set : convolve_vector::rows_set;
}
#else
namespace convolve_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows-inl.hpp"
}  // namespace convolve_vector

const ConvolveRows& vector_convolve_rows() noexcept { return convolve_vector::rows_set; }
#endif

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
