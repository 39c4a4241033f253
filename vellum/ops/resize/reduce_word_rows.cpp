// Row kernels of the "I" and "F" reduce by whole factors: see reduce_word_rows.hpp.
//
// The compiler's own AVX-512 headers start several intrinsics from an undefined
// vector that it then reports as maybe used uninitialized (it is not: the whole
// vector is written); the report is silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "vellum/ops/resize/reduce_word_rows.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "pictor/cpu_clones.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/resize/reduce_rows.hpp"
#include "vellum/ops/resize/reduce_rows_avx2.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::ops::resize::reduce_word_rows {

namespace {

template <typename S>
[[gnu::always_inline]] inline S sample(const std::uint8_t* p) noexcept {
    S v;
    std::memcpy(&v, p, 4);
    return v;
}

// The sample-type addition of the box sums: f32 keeping keep's NaN where both
// are NaN, wrapping i32.
template <typename S>
[[gnu::always_inline]] inline S add(S keep, S other) noexcept {
    if constexpr (std::is_same_v<S, float>)
        return numeric::add_keeping_nan(keep, other);
    else
        return numeric::wrapping_add(keep, other);
}

// The rows a box sum is made of, for every column x < len at once (the box sums
// read the columns that start their pairs, or end their boxes):
//  - groups: ((a[x + 1] + a[x]) + b[x]) + b[x + 1], the group of the column pair
//    starting at x in rows a and b;
//  - pairs: keep[x] + other[x], which is a column's two rows (keep: the second
//    row) or, with keep one word further on, a pair of columns in one row.
template <typename S>
void groups_scalar(const std::uint8_t* a, const std::uint8_t* b, S* g, std::size_t len) noexcept {
    for (std::size_t x = 0; x < len; ++x)
        g[x] = add(add(add(sample<S>(a + 4 * x + 4), sample<S>(a + 4 * x)), sample<S>(b + 4 * x)),
                   sample<S>(b + 4 * x + 4));
}

template <typename S>
void pairs_scalar(const std::uint8_t* keep, const std::uint8_t* other, S* g, std::size_t len) noexcept {
    for (std::size_t x = 0; x < len; ++x) g[x] = add(sample<S>(keep + 4 * x), sample<S>(other + 4 * x));
}

// The word of a box sum of `area` pixels: "F" (1 / area) x sum narrowed to f32;
// "I" sum / area rounded half away from zero, saturated.
template <typename S>
[[gnu::always_inline]] inline std::uint32_t word_of(double sum, double area) noexcept {
    if constexpr (std::is_same_v<S, float>) {
        return std::bit_cast<std::uint32_t>(static_cast<float>((1.0 / area) * sum));
    } else {
        const double x = sum / area;
        const double r = x < 0.0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5);
        return std::bit_cast<std::uint32_t>(numeric::saturating_cast<std::int32_t>(r));
    }
}

PICTOR_CLONED_TEMPLATE((template <typename S>), (S), void, finish_words,
                       (const double* sums, double area, std::size_t n, std::uint8_t* out), (sums, area, n, out),
                       noexcept) {
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t word = word_of<S>(sums[j], area);
        std::memcpy(out + 4 * j, &word, 4);
    }
}

// sums[j] takes values[j stride] for j < n, each added to the f64 sum as the
// reduce adds it (add_keeping_nan, which is the plain sum unless that is NaN).
template <typename S>
[[gnu::always_inline]] inline void accumulate(double* sums, const S* values, std::size_t stride,
                                              std::size_t n) noexcept {
    for (std::size_t j = 0; j < n; ++j) {
        const double x = static_cast<double>(values[j * stride]);
        double t = sums[j] + x;
        if (t != t) [[unlikely]]
            t = numeric::add_keeping_nan(sums[j], x);
        sums[j] = t;
    }
}

// One 2 x 2 box at a time, as the general box loop sums it (the group added in
// the sample type, then joined to a f64 sum that starts at 0).
template <typename S>
void halve_words_scalar(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* a = r0 + 8 * i;
        const std::uint8_t* b = r1 + 8 * i;
        const S g = add(add(add(sample<S>(a + 4), sample<S>(a)), sample<S>(b)), sample<S>(b + 4));
        const std::uint32_t word = word_of<S>(numeric::add_keeping_nan(0.0, static_cast<double>(g)), 4.0);
        std::memcpy(out + 4 * i, &word, 4);
    }
}
#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")
// keep + other, and where both are NaN keep's NaN made quiet (numeric::add_keeping_nan).
[[gnu::always_inline]] inline __m512 add_keeping_nan(__m512 keep, __m512 other) noexcept {
    const __mmask16 both =
        _mm512_cmp_ps_mask(keep, keep, _CMP_UNORD_Q) & _mm512_cmp_ps_mask(other, other, _CMP_UNORD_Q);
    const __m512 quiet = _mm512_castsi512_ps(_mm512_or_si512(_mm512_castps_si512(keep), _mm512_set1_epi32(0x00400000)));
    return _mm512_mask_mov_ps(_mm512_add_ps(keep, other), both, quiet);
}

// Sixteen 2 x 2 boxes of words from 32 words of each row. "F": the group as the
// scalar form adds it, then (g + 0) x 0.25 in f32, which is the scalar
// (1/4) x (0 + g) in f64 narrowed: adding zero only turns -0 into +0 (and keeps a
// quiet NaN), and a quarter of a float is exact in f64, so the one rounding to f32
// is the same. "I": the wrapping sum g; g / 4 rounded half away from zero is
// (|g| + 2) >> 2 (|g| as an unsigned word) with g's sign, exactly, and never
// saturates.
template <bool INTEGER>
[[gnu::always_inline]] inline __m512i halve_words_step(const std::uint8_t* r0, const std::uint8_t* r1, __mmask16 lo,
                                                       __mmask16 hi) noexcept {
    const __m512i evens = _mm512_set_epi32(30, 28, 26, 24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
    const __m512i odds = _mm512_set_epi32(31, 29, 27, 25, 23, 21, 19, 17, 15, 13, 11, 9, 7, 5, 3, 1);
    const __m512i a0 = _mm512_maskz_loadu_epi32(lo, r0), a1 = _mm512_maskz_loadu_epi32(hi, r0 + 64);
    const __m512i b0 = _mm512_maskz_loadu_epi32(lo, r1), b1 = _mm512_maskz_loadu_epi32(hi, r1 + 64);
    const __m512i p00 = _mm512_permutex2var_epi32(a0, evens, a1), p01 = _mm512_permutex2var_epi32(a0, odds, a1);
    const __m512i p10 = _mm512_permutex2var_epi32(b0, evens, b1), p11 = _mm512_permutex2var_epi32(b0, odds, b1);
    if constexpr (INTEGER) {
        const __m512i g = _mm512_add_epi32(_mm512_add_epi32(_mm512_add_epi32(p01, p00), p10), p11);
        const __m512i sign = _mm512_srai_epi32(g, 31);
        const __m512i q = _mm512_srli_epi32(_mm512_add_epi32(_mm512_abs_epi32(g), _mm512_set1_epi32(2)), 2);
        return _mm512_sub_epi32(_mm512_xor_si512(q, sign), sign);
    } else {
        const __m512 f00 = _mm512_castsi512_ps(p00), f01 = _mm512_castsi512_ps(p01);
        const __m512 f10 = _mm512_castsi512_ps(p10), f11 = _mm512_castsi512_ps(p11);
        // Without a NaN among the samples no addition meets two NaNs: plain sums.
        const __mmask16 nan = _mm512_cmp_ps_mask(f00, f01, _CMP_UNORD_Q) | _mm512_cmp_ps_mask(f10, f11, _CMP_UNORD_Q);
        const __m512 g = nan == 0 ? _mm512_add_ps(_mm512_add_ps(_mm512_add_ps(f01, f00), f10), f11)
                                  : add_keeping_nan(add_keeping_nan(add_keeping_nan(f01, f00), f10), f11);
        return _mm512_castps_si512(_mm512_mul_ps(_mm512_add_ps(g, _mm512_setzero_ps()), _mm512_set1_ps(0.25f)));
    }
}

template <bool INTEGER>
void halve_words_v4(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n) noexcept {
    std::size_t i = 0;
    for (; i + 16 <= n; i += 16)
        _mm512_storeu_si512(out + 4 * i,
                            halve_words_step<INTEGER>(r0 + 8 * i, r1 + 8 * i, __mmask16(0xFFFF), __mmask16(0xFFFF)));
    if (i < n) {
        const std::size_t left = n - i, words = 2 * left;  // left < 16
        const auto mask = [](std::size_t k) { return static_cast<__mmask16>(k >= 16 ? 0xFFFFu : (1u << k) - 1); };
        _mm512_mask_storeu_epi32(out + 4 * i, mask(left),
                                 halve_words_step<INTEGER>(r0 + 8 * i, r1 + 8 * i, mask(words),
                                                           mask(words > 16 ? words - 16 : 0)));
    }
}


// The group and pair rows of the box sums, sixteen columns a step. "F" without a
// NaN among a step's samples adds plainly (no addition meets two NaNs then).
template <bool INTEGER>
[[gnu::always_inline]] inline __m512i add_words(__m512i keep, __m512i other) noexcept {
    if constexpr (INTEGER) return _mm512_add_epi32(keep, other);
    return _mm512_castps_si512(add_keeping_nan(_mm512_castsi512_ps(keep), _mm512_castsi512_ps(other)));
}

template <bool INTEGER>
[[gnu::always_inline]] inline bool any_nan(__m512i x, __m512i y) noexcept {
    if constexpr (INTEGER) return false;
    return _mm512_cmp_ps_mask(_mm512_castsi512_ps(x), _mm512_castsi512_ps(y), _CMP_UNORD_Q) != 0;
}

template <bool INTEGER>
[[gnu::always_inline]] inline __m512i plain_add(__m512i x, __m512i y) noexcept {
    if constexpr (INTEGER) return _mm512_add_epi32(x, y);
    return _mm512_castps_si512(_mm512_add_ps(_mm512_castsi512_ps(x), _mm512_castsi512_ps(y)));
}

template <bool INTEGER>
void groups_v4(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* g, std::size_t len) noexcept {
    auto step = [&](std::size_t x, __mmask16 m) {
        const __m512i a0 = _mm512_maskz_loadu_epi32(m, a + 4 * x), a1 = _mm512_maskz_loadu_epi32(m, a + 4 * x + 4);
        const __m512i b0 = _mm512_maskz_loadu_epi32(m, b + 4 * x), b1 = _mm512_maskz_loadu_epi32(m, b + 4 * x + 4);
        const __m512i sum =
            any_nan<INTEGER>(a0, a1) || any_nan<INTEGER>(b0, b1)
                ? add_words<INTEGER>(add_words<INTEGER>(add_words<INTEGER>(a1, a0), b0), b1)
                : plain_add<INTEGER>(plain_add<INTEGER>(plain_add<INTEGER>(a1, a0), b0), b1);
        _mm512_mask_storeu_epi32(g + 4 * x, m, sum);
    };
    std::size_t x = 0;
    for (; x + 16 <= len; x += 16) step(x, __mmask16(0xFFFF));
    if (x < len) step(x, static_cast<__mmask16>((1u << (len - x)) - 1));
}

template <bool INTEGER>
void pairs_v4(const std::uint8_t* keep, const std::uint8_t* other, std::uint8_t* g, std::size_t len) noexcept {
    auto step = [&](std::size_t x, __mmask16 m) {
        const __m512i k = _mm512_maskz_loadu_epi32(m, keep + 4 * x), o = _mm512_maskz_loadu_epi32(m, other + 4 * x);
        const __m512i sum = any_nan<INTEGER>(k, o) ? add_words<INTEGER>(k, o) : plain_add<INTEGER>(k, o);
        _mm512_mask_storeu_epi32(g + 4 * x, m, sum);
    };
    std::size_t x = 0;
    for (; x + 16 <= len; x += 16) step(x, __mmask16(0xFFFF));
    if (x < len) step(x, static_cast<__mmask16>((1u << (len - x)) - 1));
}


// accumulate() for values one or two words apart, eight boxes a step.
[[gnu::always_inline]] inline __m512d add_keeping_nan(__m512d keep, __m512d other) noexcept {
    const __mmask8 both = _mm512_cmp_pd_mask(keep, keep, _CMP_UNORD_Q) & _mm512_cmp_pd_mask(other, other, _CMP_UNORD_Q);
    const __m512d quiet =
        _mm512_castsi512_pd(_mm512_or_si512(_mm512_castpd_si512(keep), _mm512_set1_epi64(0x0008000000000000ll)));
    return _mm512_mask_mov_pd(_mm512_add_pd(keep, other), both, quiet);
}

template <bool INTEGER, std::size_t STRIDE>
void accumulate_v4(double* sums, const std::uint8_t* values, std::size_t n) noexcept {
    auto step = [&](std::size_t j, __mmask8 m) {
        // Two apart: the even words of sixteen, the low halves of eight 64-bit lanes.
        const __m256i picked =
            STRIDE == 1 ? _mm256_maskz_loadu_epi32(m, values + 4 * j)
                        : _mm512_cvtepi64_epi32(_mm512_maskz_loadu_epi32(
                              static_cast<__mmask16>(_pdep_u32(m, 0x5555)), values + 8 * j));
        const __m512d x = INTEGER ? _mm512_cvtepi32_pd(picked) : _mm512_cvtps_pd(_mm256_castsi256_ps(picked));
        _mm512_mask_storeu_pd(sums + j, m, add_keeping_nan(_mm512_maskz_loadu_pd(m, sums + j), x));
    };
    std::size_t j = 0;
    for (; j + 8 <= n; j += 8) step(j, __mmask8(0xFF));
    if (j < n) step(j, static_cast<__mmask8>((1u << (n - j)) - 1));
}

#pragma GCC pop_options
#endif

#if PICTOR_HAS_CLONES
bool v4() noexcept { return reduce_rows::wide_registers(); }
#endif

template <typename S>
void accumulate_row(double* sums, const S* values, std::size_t stride, std::size_t n) noexcept {
#if PICTOR_HAS_CLONES
    constexpr bool INTEGER = std::is_same_v<S, std::int32_t>;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(values);
    if (stride == 1 && v4()) return accumulate_v4<INTEGER, 1>(sums, bytes, n);
    if (stride == 2 && v4()) return accumulate_v4<INTEGER, 2>(sums, bytes, n);
#endif
    accumulate<S>(sums, values, stride, n);
}

template <typename S>
void groups_row(const std::uint8_t* a, const std::uint8_t* b, S* g, std::size_t len) noexcept {
#if PICTOR_HAS_CLONES
    if (v4()) return groups_v4<std::is_same_v<S, std::int32_t>>(a, b, reinterpret_cast<std::uint8_t*>(g), len);
#endif
    groups_scalar<S>(a, b, g, len);
}

template <typename S>
void pairs_row(const std::uint8_t* keep, const std::uint8_t* other, S* g, std::size_t len) noexcept {
#if PICTOR_HAS_CLONES
    if (v4()) return pairs_v4<std::is_same_v<S, std::int32_t>>(keep, other, reinterpret_cast<std::uint8_t*>(g), len);
#endif
    pairs_scalar<S>(keep, other, g, len);
}

// A row of whole boxes: every pair of rows adds its column pairs' groups to the
// boxes' sums, in order, then (odd widths) each box's last column; an odd last
// row its column pairs, then each box's last sample. `g` holds a row of values.
template <typename S>
void box_words_of(const std::uint8_t* row0, std::size_t stride, std::uint32_t fx, std::uint32_t fy, std::size_t n,
                  S* g, double* sums, std::uint8_t* out) noexcept {
    const std::size_t len = n * fx, pairs = fx / 2;
    std::fill(sums, sums + n, 0.0);
    std::uint32_t yy = 0;
    for (; yy + 1 < fy; yy += 2) {
        const std::uint8_t* a = row0 + yy * stride;
        const std::uint8_t* b = a + stride;
        if (pairs != 0) {
            groups_row<S>(a, b, g, len - 1);
            for (std::size_t m = 0; m < pairs; ++m) accumulate_row<S>(sums, g + 2 * m, fx, n);
        }
        if (fx % 2 != 0) {
            pairs_row<S>(b, a, g, len);
            accumulate_row<S>(sums, g + fx - 1, fx, n);
        }
    }
    if (yy < fy) {
        const std::uint8_t* a = row0 + yy * stride;
        if (pairs != 0) {
            pairs_row<S>(a + 4, a, g, len - 1);
            for (std::size_t m = 0; m < pairs; ++m) accumulate_row<S>(sums, g + 2 * m, fx, n);
        }
        if (fx % 2 != 0) {
            for (std::size_t j = 0; j < n; ++j) g[j] = sample<S>(a + 4 * (j * fx + fx - 1));
            accumulate_row<S>(sums, g, 1, n);
        }
    }
    finish_words<S>(sums, static_cast<double>(std::uint64_t{fx} * fy), n, out);
}
}  // namespace

void box_words(bool integer, const std::uint8_t* row0, std::size_t stride, std::uint32_t fx, std::uint32_t fy,
               std::size_t n, void* groups, double* sums, std::uint8_t* out) noexcept {
    if (n == 0) return;
    if (integer)
        box_words_of<std::int32_t>(row0, stride, fx, fy, n, static_cast<std::int32_t*>(groups), sums, out);
    else
        box_words_of<float>(row0, stride, fx, fy, n, static_cast<float*>(groups), sums, out);
}

void halve_words(bool integer, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                 [[maybe_unused]] const std::uint8_t* next0, [[maybe_unused]] const std::uint8_t* next1) noexcept {
#if PICTOR_HAS_CLONES
    if (v4()) return integer ? halve_words_v4<true>(r0, r1, out, n) : halve_words_v4<false>(r0, r1, out, n);
    if (pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3))
        return reduce_rows_avx2::halve_words(integer, r0, r1, out, n, next0, next1);
#endif
    if (integer)
        halve_words_scalar<std::int32_t>(r0, r1, out, n);
    else
        halve_words_scalar<float>(r0, r1, out, n);
}
}  // namespace vellum::ops::resize::reduce_word_rows
