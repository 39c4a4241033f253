// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// convolve_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows.hpp"

#include <cmath>

#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_CONVOLVE_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "convolve_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

#if PICTOR_HAS_CLONES
// The vector layer's `mul_add` asks for FMA3 on every call, which costs a branch
// per vector and keeps the row loops from being inlined and scheduled as one.
// Where the instruction-set clones exist, the row bodies are compiled twice
// instead, as cloned kernels are: once for x86-64-v3 with the fused instruction
// inlined, once with the per-lane std::fma. Both round each step once, so they
// give the same bytes; the set is chosen once per image by convolve_rows().
namespace convolve_fused {
namespace v {
using namespace vec::native;
[[gnu::target("fma")]] inline f32x4 mul_add(f32x4 a, f32x4 b, f32x4 c) noexcept {
    return {_mm_fmadd_ps(a.raw, b.raw, c.raw)};
}
}  // namespace v
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows-inl.hpp"
#pragma GCC pop_options
}  // namespace convolve_fused

namespace convolve_vector {
namespace v {
using namespace vec::native;
inline f32x4 mul_add(f32x4 a, f32x4 b, f32x4 c) noexcept {
    alignas(16) float x[4], y[4], z[4];
    _mm_store_ps(x, a.raw);
    _mm_store_ps(y, b.raw);
    _mm_store_ps(z, c.raw);
    for (int i = 0; i < 4; ++i) x[i] = std::fma(x[i], y[i], z[i]);
    return {_mm_load_ps(x)};
}
}  // namespace v
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows-inl.hpp"
}  // namespace convolve_vector

const ConvolveRows& vector_convolve_rows() noexcept {
    return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3) ? convolve_fused::rows_set : convolve_vector::rows_set;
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
