// Conversions between single- and double-precision lanes.
//   to_f64_lo/hi(f32x4)        lanes 0-1 / 2-3 widened to doubles (exact)
//   to_f32(f64x2, f64x2)       the first pair's lanes then the second's, each
//                              narrowed as `static_cast<float>` narrows (to the
//                              nearest, ties to even, in the default rounding mode)
//   trunc(f64x2)               each lane rounded toward zero (std::trunc), as a double
#pragma once

#include <cmath>

#include "vellum/compute/pool_simd/vec/memory.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
// ---- to_f64_lo / to_f64_hi / to_f32 / trunc.
[[gnu::always_inline]] inline f64x2 to_f64_lo(f32x4 v) noexcept {
    return f64x2{{static_cast<double>(v.raw[0]), static_cast<double>(v.raw[1])}};
}
[[gnu::always_inline]] inline f64x2 to_f64_hi(f32x4 v) noexcept {
    return f64x2{{static_cast<double>(v.raw[2]), static_cast<double>(v.raw[3])}};
}
[[gnu::always_inline]] inline f32x4 to_f32(f64x2 a, f64x2 b) noexcept {
    return f32x4{{static_cast<float>(a.raw[0]), static_cast<float>(a.raw[1]), static_cast<float>(b.raw[0]),
                  static_cast<float>(b.raw[1])}};
}
[[gnu::always_inline]] inline f64x2 trunc(f64x2 v) noexcept { return f64x2{{std::trunc(v.raw[0]), std::trunc(v.raw[1])}}; }
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
[[gnu::always_inline]] inline f64x2 to_f64_lo(f32x4 v) noexcept { return {_mm_cvtps_pd(v.raw)}; }
[[gnu::always_inline]] inline f64x2 to_f64_hi(f32x4 v) noexcept { return {_mm_cvtps_pd(_mm_movehl_ps(v.raw, v.raw))}; }
// Native: the narrowing follows the rounding-mode register, as the scalar cast does.
[[gnu::always_inline]] inline f32x4 to_f32(f64x2 a, f64x2 b) noexcept { return {_mm_movelh_ps(_mm_cvtpd_ps(a.raw), _mm_cvtpd_ps(b.raw))}; }
[[gnu::always_inline]] inline f64x2 trunc(f64x2 v) noexcept { return {_mm_round_pd(v.raw, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)}; }
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
[[gnu::always_inline]] inline f64x2 to_f64_lo(f32x4 v) noexcept { return {vcvt_f64_f32(vget_low_f32(v.raw))}; }
[[gnu::always_inline]] inline f64x2 to_f64_hi(f32x4 v) noexcept { return {vcvt_high_f64_f32(v.raw)}; }
// Native: FCVTN rounds by the FPCR mode, as the scalar cast does.
[[gnu::always_inline]] inline f32x4 to_f32(f64x2 a, f64x2 b) noexcept { return {vcvt_high_f32_f64(vcvt_f32_f64(a.raw), b.raw)}; }
[[gnu::always_inline]] inline f64x2 trunc(f64x2 v) noexcept { return {vrndq_f64(v.raw)}; }
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
