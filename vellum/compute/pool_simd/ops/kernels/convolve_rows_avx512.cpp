// 512-bit convolution rows: see convolve_rows_avx512.hpp.
#include "vellum/compute/pool_simd/ops/kernels/convolve_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#include <cmath>
#include <cstring>

#include "vellum/compute/pool_simd/ops/kernels/convolve_rows.hpp"

#if defined(__x86_64__) && defined(__GNUC__)
// GCC 12's AVX-512 intrinsics pass a deliberately undefined register as the merge
// operand of their unmasked forms, which -Wmaybe-uninitialized (optimised builds)
// and -Wuninitialized (-Og) report wherever they are inlined: false reports, off
// for this file only.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>

#define VELLUM_AVX512_CONV __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
// The same for the lambdas that feed taps to the sums, inlined into them.
#define VELLUM_AVX512_TAP __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi"), always_inline))

namespace vellum::compute::pool_simd::ops::kernels {

bool avx512_convolve_rows_supported() noexcept {
    return avx512_vbmi_processor();
}

namespace {

// Lanes [0, n) of 16.

// One weight row's sum over the taps t(dx), in the CPU's order: the centre
// product (rounded), then each neighbour from the left fused in with one rounding.
template <int S, typename Tap>
[[gnu::always_inline]] VELLUM_AVX512_CONV inline __m512 row_sum(const __m512* k, Tap t) {
    if constexpr (S == 3) {
        __m512 r = _mm512_mul_ps(t(0), k[1]);
        r = _mm512_fmadd_ps(t(-1), k[0], r);
        return _mm512_fmadd_ps(t(1), k[2], r);
    } else {
        __m512 r = _mm512_mul_ps(t(-1), k[1]);
        r = _mm512_fmadd_ps(t(-2), k[0], r);
        r = _mm512_fmadd_ps(t(0), k[2], r);
        r = _mm512_fmadd_ps(t(1), k[3], r);
        return _mm512_fmadd_ps(t(2), k[4], r);
    }
}

// The bias plus the S row sums in weight-row order; load(r, dx) gives the 16 taps
// of weight row r at column offset dx.
template <int S, typename Load>
[[gnu::always_inline]] VELLUM_AVX512_CONV inline __m512 sample_sum(const __m512* k, __m512 bias, Load load) {
    __m512 sums[S];
#pragma GCC unroll 5
    for (int r = 0; r < S; ++r) sums[r] = row_sum<S>(k + S * r, [&](int dx) VELLUM_AVX512_TAP { return load(r, dx); });
    __m512 ss = bias;
#pragma GCC unroll 5
    for (int r = 0; r < S; ++r) ss = _mm512_add_ps(ss, sums[r]);
    return ss;
}

// NaN and sums <= 0 give 0, sums >= 255 give 255 (max and min return their second
// operand when unordered or equal), then truncation.
[[gnu::always_inline]] VELLUM_AVX512_CONV inline __m512i clip_bytes(__m512 ss, __m512 top) {
    const __m512 v = _mm512_min_ps(_mm512_max_ps(ss, _mm512_setzero_ps()), top);
    return _mm512_cvttps_epi32(v);
}

template <int S>
VELLUM_AVX512_CONV void conv_floats(const float* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                                    std::size_t step, const float* weights, float bias_value) {
    constexpr int d = S / 2;
    if (end <= begin) return;
    __m512 k[S * S];
    for (int i = 0; i < S * S; ++i) k[i] = _mm512_set1_ps(weights[i]);
    const __m512 bias = _mm512_set1_ps(bias_value), top = _mm512_set1_ps(255.0f);
    // One pointer per weight, shifted to its column, so every tap is a load at the
    // same index t.
    const float* q[S * S];
    for (int r = 0; r < S; ++r)
        for (int j = 0; j < S; ++j) q[r * S + j] = rows[r] + begin + static_cast<std::ptrdiff_t>(j - d) * static_cast<std::ptrdiff_t>(step);
    const std::size_t n = end - begin;
    std::uint8_t* o = out + begin;
    // The four 16-lane groups of 64 outputs, packed back in order: the two packs
    // interleave the groups by 128-bit lane, the permute puts each group's four
    // dwords together.
    const __m512i order = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    std::size_t t = 0;
    for (; t + 64 <= n; t += 64) {
        __m512i v[4];
#pragma GCC unroll 4
        for (int g = 0; g < 4; ++g) {
            const std::size_t at = t + 16 * static_cast<std::size_t>(g);
            v[g] = clip_bytes(sample_sum<S>(k, bias,
                                            [&](int r, int dx) VELLUM_AVX512_TAP { return _mm512_loadu_ps(q[r * S + d + dx] + at); }),
                              top);
        }
        const __m512i w01 = _mm512_packus_epi32(v[0], v[1]), w23 = _mm512_packus_epi32(v[2], v[3]);
        _mm512_storeu_si512(o + t, _mm512_permutexvar_epi32(order, _mm512_packus_epi16(w01, w23)));
    }
    for (; t < n; t += 16) {
        const std::size_t lanes = n - t < 16 ? n - t : 16;
        const __mmask16 m = first_lanes_of_16(lanes);
        const __m512i v = clip_bytes(
            sample_sum<S>(k, bias, [&](int r, int dx) VELLUM_AVX512_TAP { return _mm512_maskz_loadu_ps(m, q[r * S + d + dx] + t); }),
            top);
        _mm512_mask_cvtepi32_storeu_epi8(o + t, m, v);
    }
}

template <int S>
VELLUM_AVX512_CONV void conv_i32(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t width,
                                 const float* weights, float bias_value) {
    constexpr int d = S / 2;
    if (width < static_cast<std::uint32_t>(S)) return;
    __m512 k[S * S];
    for (int i = 0; i < S * S; ++i) k[i] = _mm512_set1_ps(weights[i]);
    const __m512 bias = _mm512_set1_ps(bias_value), zero = _mm512_setzero_ps();
    const __m512 limit = _mm512_set1_ps(2147483648.0f);
    const __m512i most = _mm512_set1_epi32(2147483647);
    const std::uint32_t end = width - d;
    for (std::uint32_t x = d; x < end; x += 16) {
        const __mmask16 m = first_lanes_of_16(end - x < 16 ? end - x : 16);
        const __m512 ss = sample_sum<S>(k, bias, [&](int r, int dx) VELLUM_AVX512_TAP {
            const std::uint8_t* p = rows[r] + (static_cast<std::ptrdiff_t>(x) + dx) * 4;
            return _mm512_cvtepi32_ps(_mm512_maskz_loadu_epi32(m, p));
        });
        // Negative sums and NaN give 0, sums of 2^31 and more the largest i32.
        const __mmask16 keep = _mm512_cmp_ps_mask(ss, zero, _CMP_GE_OQ);
        const __mmask16 big = _mm512_cmp_ps_mask(ss, limit, _CMP_GE_OQ);
        __m512i v = _mm512_mask_mov_epi32(_mm512_cvttps_epi32(ss), big, most);
        v = _mm512_maskz_mov_epi32(keep, v);
        _mm512_mask_storeu_epi32(out + std::size_t{x} * 4, m, v);
    }
}

}  // namespace

VELLUM_AVX512_CONV void bytes_to_floats_avx512(const std::uint8_t* in, float* out, std::size_t n) {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_ps(out + i, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_loadu_si128(
                                      reinterpret_cast<const __m128i*>(in + i)))));
    if (i < n) {
        const __mmask16 m = first_lanes_of_16(n - i);
        _mm512_mask_storeu_ps(out + i, m, _mm512_cvtepi32_ps(_mm512_cvtepu8_epi32(_mm_maskz_loadu_epi8(m, in + i))));
    }
}

void conv_row3f_avx512(const float* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                       std::size_t step, const float* k, float bias) {
    conv_floats<3>(rows, out, begin, end, step, k, bias);
}
void conv_row5f_avx512(const float* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                       std::size_t step, const float* k, float bias) {
    conv_floats<5>(rows, out, begin, end, step, k, bias);
}
void conv_i32_3_avx512(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t width, const float* k,
                       float bias) {
    conv_i32<3>(rows, out, width, k, bias);
}
void conv_i32_5_avx512(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t width, const float* k,
                       float bias) {
    conv_i32<5>(rows, out, width, k, bias);
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

// The same steps one sample at a time, for builds without the 512-bit half (never
// chosen there: avx512_convolve_rows_supported() is false).
template <int S>
void conv_floats(const float* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end, std::size_t step,
                 const float* k, float bias) {
    const auto st = static_cast<std::ptrdiff_t>(step);
    for (std::size_t i = begin; i < end; ++i) {
        float ss = bias;
        for (int r = 0; r < S; ++r) {
            const float* p = rows[r] + i;
            const float* kr = k + S * r;
            float x;
            if constexpr (S == 3) {
                x = p[0] * kr[1];
                x = std::fma(p[-st], kr[0], x);
                x = std::fma(p[st], kr[2], x);
            } else {
                x = p[-st] * kr[1];
                x = std::fma(p[-2 * st], kr[0], x);
                x = std::fma(p[0], kr[2], x);
                x = std::fma(p[st], kr[3], x);
                x = std::fma(p[2 * st], kr[4], x);
            }
            ss = ss + x;
        }
        float v = ss > 0.0f ? ss : 0.0f;
        v = v < 255.0f ? v : 255.0f;
        out[i] = static_cast<std::uint8_t>(static_cast<int>(v));
    }
}

}  // namespace

bool avx512_convolve_rows_supported() noexcept { return false; }

void bytes_to_floats_avx512(const std::uint8_t* in, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}
void conv_row3f_avx512(const float* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                       std::size_t step, const float* k, float bias) {
    conv_floats<3>(rows, out, begin, end, step, k, bias);
}
void conv_row5f_avx512(const float* const* rows, std::uint8_t* out, std::size_t begin, std::size_t end,
                       std::size_t step, const float* k, float bias) {
    conv_floats<5>(rows, out, begin, end, step, k, bias);
}
void conv_i32_3_avx512(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t width, const float* k,
                       float bias) {
    scalar_convolve_rows().i32_3(rows, out, width, k, bias);
}
void conv_i32_5_avx512(const std::uint8_t* const* rows, std::uint8_t* out, std::uint32_t width, const float* k,
                       float bias) {
    scalar_convolve_rows().i32_5(rows, out, width, k, bias);
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
