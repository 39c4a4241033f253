// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// hsv_rows() after the processor check.
#include <algorithm>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/hsv_form.hpp"
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_POINT_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR,
              "hsv_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

namespace vector_hsv {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows-inl.hpp"
}  // namespace vector_hsv

#if PICTOR_HAS_CLONES && VELLUM_VEC_SSE41
// The same rows in VEX encoding (three-operand forms, no register copies), still
// 128 bits wide, for processors with the x86-64-v3 set.
namespace vector_hsv_v3 {
namespace v = vec::native;
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows-inl.hpp"
#pragma GCC pop_options
}  // namespace vector_hsv_v3
#endif

const HsvRows& vector_hsv_rows() noexcept {
#if PICTOR_HAS_CLONES && VELLUM_VEC_SSE41
    if (pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3)) return vector_hsv_v3::hsv_rows_set;
#endif
    return vector_hsv::hsv_rows_set;
}

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
