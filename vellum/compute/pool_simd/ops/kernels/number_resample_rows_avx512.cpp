// 512-bit "F" / "I" resample rows: see number_resample_rows_avx512.hpp. Every
// function that uses the instructions carries them as a target attribute, so the
// file builds with the library's baseline flags and runs only after
// avx512_number_rows_supported().
//
// The compiler's own AVX-512 headers start several intrinsics from an undefined
// vector that it then reports as maybe used uninitialized (it is not: the whole
// vector is written); the report is silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "vellum/compute/pool_simd/ops/kernels/number_resample_rows_avx512.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

#include "vellum/ops/prefetch.hpp"

#include <algorithm>

#if defined(__x86_64__) && defined(__GNUC__)

#include <immintrin.h>

#define VELLUM_NUMBER_ROWS __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

// The first k of eight lanes (k <= 8).

// Eight words as f64 lanes (masked lanes read as zero, nothing read there).
VELLUM_NUMBER_ROWS inline __m512d widen(NumberKind kind, const std::uint32_t* p, __mmask8 m) noexcept {
    const __m256i w = _mm256_maskz_loadu_epi32(m, p);
    return kind == NumberKind::I ? _mm512_cvtepi32_pd(w) : _mm512_cvtps_pd(_mm256_castsi256_ps(w));
}

// The stored words of eight sums: "F" narrowed to f32 (nearest, ties to even, as a
// cast does), "FBox" with a zero sum (-0.0 too) stored +0.0, "I" rounded half away
// from zero, truncated and saturated to 32 bits (NaN gives 0).
VELLUM_NUMBER_ROWS inline __m256i number_words(NumberKind kind, __m512d a) noexcept {
    if (kind == NumberKind::FBox) {
        const __m512d z = _mm512_setzero_pd();
        a = _mm512_mask_mov_pd(a, _mm512_cmp_pd_mask(a, z, _CMP_EQ_OQ), z);
    }
    if (kind != NumberKind::I) return _mm256_castps_si256(_mm512_cvtpd_ps(a));
    const __m512d half = _mm512_set1_pd(0.5);
    const __mmask8 negative = _mm512_cmp_pd_mask(a, _mm512_setzero_pd(), _CMP_LT_OQ);
    __m512d r = _mm512_mask_sub_pd(_mm512_add_pd(a, half), negative, a, half);
    const __mmask8 number = _mm512_cmp_pd_mask(r, r, _CMP_ORD_Q);
    r = _mm512_min_pd(_mm512_max_pd(r, _mm512_set1_pd(-2147483648.0)), _mm512_set1_pd(2147483647.0));
    return _mm256_maskz_mov_epi32(number, _mm512_cvttpd_epi32(r));
}

// Eight vectors of eight lanes (vector r = line r, lane j = sample j) turned so
// that vector j holds sample j of the lines 0..7.
VELLUM_NUMBER_ROWS inline void transpose8(__m512d* v) noexcept {
    __m512d t[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm512_unpacklo_pd(v[i], v[i + 1]);      // samples 0, 2, 4, 6 of lines i, i+1
        t[i + 1] = _mm512_unpackhi_pd(v[i], v[i + 1]);  // samples 1, 3, 5, 7
    }
    // 128-bit lanes: u[0] = (0,1)s0 (0,1)s4 (2,3)s0 (2,3)s4 ... per parity pair.
    const __m512d u0 = _mm512_shuffle_f64x2(t[0], t[2], _MM_SHUFFLE(2, 0, 2, 0));  // s0,s4 of lines 0-3
    const __m512d u1 = _mm512_shuffle_f64x2(t[0], t[2], _MM_SHUFFLE(3, 1, 3, 1));  // s2,s6
    const __m512d u2 = _mm512_shuffle_f64x2(t[1], t[3], _MM_SHUFFLE(2, 0, 2, 0));  // s1,s5
    const __m512d u3 = _mm512_shuffle_f64x2(t[1], t[3], _MM_SHUFFLE(3, 1, 3, 1));  // s3,s7
    const __m512d w0 = _mm512_shuffle_f64x2(t[4], t[6], _MM_SHUFFLE(2, 0, 2, 0));  // lines 4-7
    const __m512d w1 = _mm512_shuffle_f64x2(t[4], t[6], _MM_SHUFFLE(3, 1, 3, 1));
    const __m512d w2 = _mm512_shuffle_f64x2(t[5], t[7], _MM_SHUFFLE(2, 0, 2, 0));
    const __m512d w3 = _mm512_shuffle_f64x2(t[5], t[7], _MM_SHUFFLE(3, 1, 3, 1));
    v[0] = _mm512_shuffle_f64x2(u0, w0, _MM_SHUFFLE(2, 0, 2, 0));
    v[4] = _mm512_shuffle_f64x2(u0, w0, _MM_SHUFFLE(3, 1, 3, 1));
    v[2] = _mm512_shuffle_f64x2(u1, w1, _MM_SHUFFLE(2, 0, 2, 0));
    v[6] = _mm512_shuffle_f64x2(u1, w1, _MM_SHUFFLE(3, 1, 3, 1));
    v[1] = _mm512_shuffle_f64x2(u2, w2, _MM_SHUFFLE(2, 0, 2, 0));
    v[5] = _mm512_shuffle_f64x2(u2, w2, _MM_SHUFFLE(3, 1, 3, 1));
    v[3] = _mm512_shuffle_f64x2(u3, w3, _MM_SHUFFLE(2, 0, 2, 0));
    v[7] = _mm512_shuffle_f64x2(u3, w3, _MM_SHUFFLE(3, 1, 3, 1));
}

// The eight lines as f64 side by side: scratch[8 x + r] is sample x of line r.
VELLUM_NUMBER_ROWS void interleave_lines(NumberKind kind, const std::uint32_t* const* l, std::uint32_t in_w,
                                         double* scratch) {
    for (std::uint32_t x = 0; x < in_w; x += 8) {
        // The lines stream from memory: each asks for its bytes 256 samples ahead
        // (vellum/ops/prefetch.hpp).
        if (x % 16 == 0)
            for (std::size_t r = 0; r < 8; ++r) vellum::ops::prefetch::ahead(l[r], 4 * (std::size_t{x} + 256), 64);
        const std::size_t k = in_w - x < 8 ? in_w - x : 8;
        const __mmask8 m = first_lanes_of_8(k);
        __m512d v[8];
        for (std::size_t r = 0; r < 8; ++r) v[r] = widen(kind, l[r] + x, m);
        transpose8(v);
        double* s = scratch + 8 * std::size_t{x};
        if (k == 8) {
            _mm512_storeu_pd(s, v[0]);
            _mm512_storeu_pd(s + 8, v[1]);
            _mm512_storeu_pd(s + 16, v[2]);
            _mm512_storeu_pd(s + 24, v[3]);
            _mm512_storeu_pd(s + 32, v[4]);
            _mm512_storeu_pd(s + 40, v[5]);
            _mm512_storeu_pd(s + 48, v[6]);
            _mm512_storeu_pd(s + 56, v[7]);
        } else {
            for (std::size_t j = 0; j < k; ++j) _mm512_storeu_pd(s + 8 * j, v[j]);
        }
    }
}

// Taps [from, count) of one output's sum onto `acc`, lanes = lines: split taps
// below `split`, fused ones after.
VELLUM_NUMBER_ROWS inline __m512d tap_sum(__m512d acc, const double* w, const double* s, std::uint64_t from,
                                          std::uint64_t count, std::uint64_t split) noexcept {
    std::uint64_t k = from;
    for (; k < split; ++k) acc = _mm512_add_pd(acc, _mm512_mul_pd(_mm512_set1_pd(w[k]), _mm512_loadu_pd(s + 8 * k)));
    for (; k < count; ++k) acc = _mm512_fmadd_pd(_mm512_set1_pd(w[k]), _mm512_loadu_pd(s + 8 * k), acc);
    return acc;
}

}  // namespace

bool avx512_number_rows_supported() noexcept {
    return avx512_vbmi_processor();
}

VELLUM_NUMBER_ROWS void avx512_number_horizontal(NumberKind kind, const std::uint32_t* const* lines, std::size_t n,
                                                 std::uint32_t in_w, const NumberTaps& taps, std::uint32_t out_w,
                                                 std::uint32_t* const* outs, double* scratch) {
    // Missing lines repeat the last one (read, never stored).
    const std::uint32_t* l[8];
    for (std::size_t r = 0; r < 8; ++r) l[r] = lines[r < n ? r : n - 1];
    interleave_lines(kind, l, in_w, scratch);
    const bool split_taps = kind != NumberKind::I;
    auto split_of = [&](std::uint64_t c) { return split_taps ? 16 * (c / 16) : std::uint64_t{0}; };
    alignas(32) std::uint32_t words[4][8];
    std::uint32_t i = 0;
    // Four outputs at a time: their split taps up to the shortest split run side by
    // side (four independent chains of additions), then each output finishes alone.
    for (; i + 4 <= out_w; i += 4) {
        const double* w[4];
        const double* s[4];
        std::uint64_t c[4], sp[4];
        for (std::size_t j = 0; j < 4; ++j) {
            c[j] = taps.count[i + j];
            sp[j] = split_of(c[j]);
            w[j] = taps.weights + taps.offset[i + j];
            s[j] = scratch + 8 * taps.first[i + j];
        }
        const std::uint64_t common = std::min(std::min(sp[0], sp[1]), std::min(sp[2], sp[3]));
        __m512d acc[4] = {_mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd(), _mm512_setzero_pd()};
        for (std::uint64_t k = 0; k < common; ++k)
            for (std::size_t j = 0; j < 4; ++j)
                acc[j] = _mm512_add_pd(acc[j], _mm512_mul_pd(_mm512_set1_pd(w[j][k]), _mm512_loadu_pd(s[j] + 8 * k)));
        for (std::size_t j = 0; j < 4; ++j) {
            acc[j] = tap_sum(acc[j], w[j], s[j], common, c[j], sp[j]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(words[j]), number_words(kind, acc[j]));
        }
        for (std::size_t r = 0; r < n; ++r)
            for (std::size_t j = 0; j < 4; ++j) outs[r][i + j] = words[j][r];
    }
    for (; i < out_w; ++i) {
        const std::uint64_t c = taps.count[i];
        const __m512d acc = tap_sum(_mm512_setzero_pd(), taps.weights + taps.offset[i], scratch + 8 * taps.first[i],
                                    0, c, split_of(c));
        _mm256_store_si256(reinterpret_cast<__m256i*>(words[0]), number_words(kind, acc));
        for (std::size_t r = 0; r < n; ++r) outs[r][i] = words[0][r];
    }
}

VELLUM_NUMBER_ROWS void avx512_number_vertical(NumberKind kind, const std::uint32_t* const* rows,
                                               const double* weights, std::uint64_t n, std::uint32_t width,
                                               std::uint32_t* out) {
    std::size_t x = 0;
    // 32 columns per block: four sums in flight per tap.
    for (; x + 32 <= width; x += 32) {
        __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        for (std::uint64_t k = 0; k < n; ++k) {
            const std::uint32_t* p = rows[k] + x;
            const __m512d wk = _mm512_set1_pd(weights[k]);
            a0 = _mm512_fmadd_pd(wk, widen(kind, p, 0xff), a0);
            a1 = _mm512_fmadd_pd(wk, widen(kind, p + 8, 0xff), a1);
            a2 = _mm512_fmadd_pd(wk, widen(kind, p + 16, 0xff), a2);
            a3 = _mm512_fmadd_pd(wk, widen(kind, p + 24, 0xff), a3);
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), number_words(kind, a0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 8), number_words(kind, a1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 16), number_words(kind, a2));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x + 24), number_words(kind, a3));
    }
    for (; x < width; x += 8) {
        const __mmask8 m = first_lanes_of_8(width - x);
        __m512d a = _mm512_setzero_pd();
        for (std::uint64_t k = 0; k < n; ++k)
            a = _mm512_fmadd_pd(_mm512_set1_pd(weights[k]), widen(kind, rows[k] + x, m), a);
        _mm256_mask_storeu_epi32(out + x, m, number_words(kind, a));
    }
}

}  // namespace vellum::compute::pool_simd::ops::kernels

#else  // no AVX-512 rows on this target: never called (avx512_number_rows_supported() is false)

namespace vellum::compute::pool_simd::ops::kernels {

bool avx512_number_rows_supported() noexcept { return false; }

void avx512_number_horizontal(NumberKind, const std::uint32_t* const*, std::size_t, std::uint32_t, const NumberTaps&,
                              std::uint32_t, std::uint32_t* const*, double*) {}

void avx512_number_vertical(NumberKind, const std::uint32_t* const*, const double*, std::uint64_t, std::uint32_t,
                            std::uint32_t*) {}

}  // namespace vellum::compute::pool_simd::ops::kernels

#endif
