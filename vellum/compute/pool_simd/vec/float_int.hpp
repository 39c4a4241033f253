// Conversions between float and integer lanes.
//   to_f32(i32x4)     each lane to the nearest float (ties to even)
//   trunc_i32(f32x4)  toward zero; beyond the int32 range clamps to its limits,
//                     NaN gives 0 (the rule of `numeric::saturating_cast`)
//   round_i32(f32x4)  to the nearest integer, ties to even, then as trunc_i32
//   to_f64_lo/hi(i32x4)        lanes 0-1 / 2-3 to doubles (exact)
//   trunc_i32(f64x2, f64x2)    the first pair's lanes then the second's, as
//                              trunc_i32 of f32x4
// The results never depend on the processor's rounding-mode register.
#pragma once

#include <cmath>

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/vec/memory.hpp"

namespace vellum::compute::pool_simd::vec {

namespace scalar {
// ---- to_f32 / trunc_i32 / round_i32.
[[gnu::always_inline]] inline f32x4 to_f32(i32x4 v) noexcept {
    f32x4 r;
    for (std::size_t i = 0; i < r.lanes; ++i) r.raw[i] = static_cast<float>(v.raw[i]);
    return r;
}
[[gnu::always_inline]] inline i32x4 trunc_i32(f32x4 v) noexcept {
    i32x4 r;
    for (std::size_t i = 0; i < r.lanes; ++i) r.raw[i] = pictor::numeric::saturating_cast<std::int32_t>(v.raw[i]);
    return r;
}
[[gnu::always_inline]] inline i32x4 round_i32(f32x4 v) noexcept {
    for (auto& x : v.raw) x = __builtin_roundevenf(x);
    return trunc_i32(v);
}
[[gnu::always_inline]] inline f64x2 to_f64_lo(i32x4 v) noexcept { return f64x2{{static_cast<double>(v.raw[0]), static_cast<double>(v.raw[1])}}; }
[[gnu::always_inline]] inline f64x2 to_f64_hi(i32x4 v) noexcept { return f64x2{{static_cast<double>(v.raw[2]), static_cast<double>(v.raw[3])}}; }
[[gnu::always_inline]] inline i32x4 trunc_i32(f64x2 a, f64x2 b) noexcept {
    i32x4 r;
    for (std::size_t i = 0; i < 2; ++i) {
        r.raw[i] = pictor::numeric::saturating_cast<std::int32_t>(a.raw[i]);
        r.raw[i + 2] = pictor::numeric::saturating_cast<std::int32_t>(b.raw[i]);
    }
    return r;
}
}  // namespace scalar

#if VELLUM_VEC_SSE41
namespace sse41 {
[[gnu::always_inline]] inline f32x4 to_f32(i32x4 v) noexcept { return {_mm_cvtepi32_ps(v.raw)}; }
// The truncating conversion gives 0x80000000 for NaN and for every lane out of
// range; lanes at or above 2^31 turn it into 0x7fffffff, NaN lanes into 0.
[[gnu::always_inline]] inline i32x4 trunc_i32(f32x4 v) noexcept {
    const __m128i t = _mm_cvttps_epi32(v.raw);
    const __m128i over = _mm_castps_si128(_mm_cmpge_ps(v.raw, _mm_set1_ps(2147483648.0f)));
    const __m128i number = _mm_castps_si128(_mm_cmpord_ps(v.raw, v.raw));
    return {_mm_and_si128(_mm_xor_si128(t, over), number)};
}
[[gnu::always_inline]] inline i32x4 round_i32(f32x4 v) noexcept {
    return trunc_i32(f32x4{_mm_round_ps(v.raw, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC)});
}
[[gnu::always_inline]] inline f64x2 to_f64_lo(i32x4 v) noexcept { return {_mm_cvtepi32_pd(v.raw)}; }
[[gnu::always_inline]] inline f64x2 to_f64_hi(i32x4 v) noexcept { return {_mm_cvtepi32_pd(_mm_unpackhi_epi64(v.raw, v.raw))}; }
// As for f32: 0x80000000 for NaN and out of range, fixed up by the lane masks
// (64-bit masks narrowed to their low 32 bits).
[[gnu::always_inline]] inline i32x4 trunc_i32(f64x2 a, f64x2 b) noexcept {
    auto pair = [](__m128d v) {
        const __m128i t = _mm_cvttpd_epi32(v);
        const __m128i over = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpge_pd(v, _mm_set1_pd(2147483648.0))),
                                               _MM_SHUFFLE(2, 0, 2, 0));
        const __m128i number = _mm_shuffle_epi32(_mm_castpd_si128(_mm_cmpord_pd(v, v)), _MM_SHUFFLE(2, 0, 2, 0));
        return _mm_and_si128(_mm_xor_si128(t, over), number);
    };
    return {_mm_unpacklo_epi64(pair(a.raw), pair(b.raw))};
}
}  // namespace sse41
#endif

#if VELLUM_VEC_NEON
namespace neon {
[[gnu::always_inline]] inline f32x4 to_f32(i32x4 v) noexcept { return {vcvtq_f32_s32(v.raw)}; }
// Native: both conversions saturate and give 0 for NaN.
[[gnu::always_inline]] inline i32x4 trunc_i32(f32x4 v) noexcept { return {vcvtq_s32_f32(v.raw)}; }
[[gnu::always_inline]] inline i32x4 round_i32(f32x4 v) noexcept { return {vcvtnq_s32_f32(v.raw)}; }
[[gnu::always_inline]] inline f64x2 to_f64_lo(i32x4 v) noexcept { return {vcvtq_f64_s64(vmovl_s32(vget_low_s32(v.raw)))}; }
[[gnu::always_inline]] inline f64x2 to_f64_hi(i32x4 v) noexcept { return {vcvtq_f64_s64(vmovl_s32(vget_high_s32(v.raw)))}; }
// Native: the 64-bit conversion saturates (NaN 0), the narrowing saturates again.
[[gnu::always_inline]] inline i32x4 trunc_i32(f64x2 a, f64x2 b) noexcept {
    return {vcombine_s32(vqmovn_s64(vcvtq_s64_f64(a.raw)), vqmovn_s64(vcvtq_s64_f64(b.raw)))};
}
}  // namespace neon
#endif

}  // namespace vellum::compute::pool_simd::vec
