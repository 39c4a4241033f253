// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// blend_rows() after the processor check.
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/blend_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_POINT_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "blend_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace vector_blend {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/blend_rows-inl.hpp"
}  // namespace vector_blend

#if PICTOR_HAS_CLONES && VELLUM_VEC_SSE41
// The same rows in VEX encoding (three-operand forms, no register copies), still
// 128 bits wide, for processors with the x86-64-v3 set.
namespace vector_blend_v3 {
namespace v = vec::native;
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#include "vellum/compute/pool_simd/ops/kernels/blend_rows-inl.hpp"
#pragma GCC pop_options
}  // namespace vector_blend_v3
#endif

const BlendRows& vector_blend_rows() noexcept {
#if PICTOR_HAS_CLONES && VELLUM_VEC_SSE41
    if (pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3)) return vector_blend_v3::blend_rows_set;
#endif
    return vector_blend::blend_rows_set;
}

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
