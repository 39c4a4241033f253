// How the 512-bit "I" rows store a sum: rounded half away from zero, truncated
// and saturated to 32 bits, NaN giving 0 (the CPU backend's rule). Included only
// inside the x86-64 parts of the kernel files, which call it from functions
// carrying the same target attribute.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace vellum::compute::pool_simd::ops::kernels {

__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"))) inline __m256i i32_half_away_saturated(
    __m512d a) noexcept {
    const __m512d half = _mm512_set1_pd(0.5);
    const __mmask8 negative = _mm512_cmp_pd_mask(a, _mm512_setzero_pd(), _CMP_LT_OQ);
    __m512d r = _mm512_mask_sub_pd(_mm512_add_pd(a, half), negative, a, half);
    const __mmask8 number = _mm512_cmp_pd_mask(r, r, _CMP_ORD_Q);
    r = _mm512_min_pd(_mm512_max_pd(r, _mm512_set1_pd(-2147483648.0)), _mm512_set1_pd(2147483647.0));
    return _mm256_maskz_mov_epi32(number, _mm512_cvttpd_epi32(r));
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
