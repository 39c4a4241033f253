// The two `mul_add` halves for row bodies compiled twice. The vector layer's
// `mul_add` asks for FMA3 on every call, which costs a branch per vector and a
// call the row loops cannot inline. Where the instruction-set clones exist, a
// kernel file includes its row bodies twice instead: once inside
// `#pragma GCC target("arch=x86-64-v3")` with `v` aliased to `fused` (the
// instruction inlined), once with `v` aliased to `lanes` (the per-lane
// std::fma). Both round each step once, so they give the same bytes;
// `use_fused()` picks the set once per image.
#pragma once

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/vec/vec.hpp"

#if PICTOR_HAS_CLONES && VELLUM_VEC_SSE41
#define VELLUM_HAS_FMA_CLONES 1
namespace vellum::compute::pool_simd::ops::kernels::fma_clones {

namespace fused {
using namespace vec::native;
[[gnu::target("fma")]] inline f32x4 mul_add(f32x4 a, f32x4 b, f32x4 c) noexcept {
    return {vec::sse41::detail::fma_ps(a.raw, b.raw, c.raw)};
}
[[gnu::target("fma")]] inline f64x2 mul_add(f64x2 a, f64x2 b, f64x2 c) noexcept {
    return {vec::sse41::detail::fma_pd(a.raw, b.raw, c.raw)};
}
}  // namespace fused

namespace lanes {
using namespace vec::native;
inline f32x4 mul_add(f32x4 a, f32x4 b, f32x4 c) noexcept {
    return {vec::sse41::detail::fma_lanes_ps(a.raw, b.raw, c.raw)};
}
inline f64x2 mul_add(f64x2 a, f64x2 b, f64x2 c) noexcept {
    return {vec::sse41::detail::fma_lanes_pd(a.raw, b.raw, c.raw)};
}
}  // namespace lanes

inline bool use_fused() noexcept { return vec::sse41::detail::have_fma(); }

}  // namespace vellum::compute::pool_simd::ops::kernels::fma_clones
#else
#define VELLUM_HAS_FMA_CLONES 0
#endif
