// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// rotate_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows.hpp"

#include <cmath>

#include "pictor/cpu_clones.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_ROTATE_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "rotate_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

#if PICTOR_HAS_CLONES
// The vector layer's `mul_add` asks for FMA3 on every call, which costs a branch
// per pair and a call the bilinear loop cannot inline. Where the
// instruction-set clones exist, the row bodies are compiled twice instead: once
// for x86-64-v3 with the fused instruction inlined, once with the per-lane
// std::fma. Both round each step once, so they give the same bytes; the set is
// chosen once per image by rotate_rows().
namespace rotate_fused {
namespace v {
using namespace vec::native;
[[gnu::target("fma")]] inline f64x2 mul_add(f64x2 a, f64x2 b, f64x2 c) noexcept {
    return {_mm_fmadd_pd(a.raw, b.raw, c.raw)};
}
}  // namespace v
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows-inl.hpp"
#pragma GCC pop_options
}  // namespace rotate_fused

namespace rotate_vector {
namespace v {
using namespace vec::native;
inline f64x2 mul_add(f64x2 a, f64x2 b, f64x2 c) noexcept {
    alignas(16) double x[2], y[2], z[2];
    _mm_store_pd(x, a.raw);
    _mm_store_pd(y, b.raw);
    _mm_store_pd(z, c.raw);
    for (int i = 0; i < 2; ++i) x[i] = std::fma(x[i], y[i], z[i]);
    return {_mm_load_pd(x)};
}
}  // namespace v
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows-inl.hpp"
}  // namespace rotate_vector

const RotateRows& vector_rotate_rows() noexcept {
    return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3) ? rotate_fused::rows_set : rotate_vector::rows_set;
}
#else
namespace rotate_vector {
namespace v = vec::native;
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows-inl.hpp"
}  // namespace rotate_vector

const RotateRows& vector_rotate_rows() noexcept { return rotate_vector::rows_set; }
#endif

}  // namespace vellum::compute::pool_simd::ops::kernels
#endif
