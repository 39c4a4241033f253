// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// blur_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/blur_rows.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/fma_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_BLUR_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "blur_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

#if VELLUM_HAS_FMA_CLONES
// The same bodies with VEX encoding where the processor has it (three-operand
// forms spare the register copies of the 16-bit weighing); integer lanes only,
// so both give the same bytes.
namespace blur_v3 {
namespace v = vec::native;
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#include "vellum/compute/pool_simd/ops/kernels/blur_rows-inl.hpp"
#pragma GCC pop_options
}  // namespace blur_v3
#endif

namespace blur_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/blur_rows-inl.hpp"
}  // namespace blur_vector

const BlurRows& vector_blur_rows() noexcept {
#if VELLUM_HAS_FMA_CLONES
    if (fma_clones::use_fused()) return blur_v3::rows_set;
#endif
    return blur_vector::rows_set;
}

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
