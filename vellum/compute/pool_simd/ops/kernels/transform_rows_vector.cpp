// Compiled with -msse4.1 on x86-64 (vellum/CMakeLists.txt); reached only through
// transform_rows() after the processor check.
#include "vellum/compute/pool_simd/ops/kernels/transform_rows.hpp"

#include <cmath>

#include "pictor/cpu_clones.hpp"

#include "vellum/compute/pool_simd/vec/vec.hpp"

#if VELLUM_HAS_VECTOR_TRANSFORM_ROWS
static_assert(vellum::compute::pool_simd::vec::NATIVE_IS_VECTOR, "transform_rows_vector.cpp must be built for the vector half");

namespace vellum::compute::pool_simd::ops::kernels {

#if PICTOR_HAS_CLONES
// As for the rotate rows: the fused multiply-add inlined in an x86-64-v3 copy of
// the row bodies, the per-lane std::fma in the other; both round each step once,
// so they give the same bytes; the set is chosen once per image.
namespace transform_fused {
namespace v {
using namespace vec::native;
[[gnu::target("fma")]] inline f64x2 mul_add(f64x2 a, f64x2 b, f64x2 c) noexcept {
    return {_mm_fmadd_pd(a.raw, b.raw, c.raw)};
}
}  // namespace v
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")
#include "vellum/compute/pool_simd/ops/kernels/transform_rows-inl.hpp"
#pragma GCC pop_options
}  // namespace transform_fused

namespace transform_vector {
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
#include "vellum/compute/pool_simd/ops/kernels/transform_rows-inl.hpp"
}  // namespace transform_vector

const TransformRows& vector_transform_rows() noexcept {
    return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3) ? transform_fused::rows_set
                                                                 : transform_vector::rows_set;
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
