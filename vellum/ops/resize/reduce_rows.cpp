// Row kernels of the reduce by whole factors: see reduce_rows.hpp.
//
// The compiler's own AVX-512 headers start several intrinsics from an undefined
// vector that it then reports as maybe used uninitialized (it is not: the whole
// vector is written); the report is silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "vellum/ops/resize/reduce_rows.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/numeric.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::ops::resize::reduce_rows {

namespace {

PICTOR_CLONED_TEMPLATE((template <std::size_t C>), (C), void, halve_fixed,
                       (const std::uint8_t* __restrict r0, const std::uint8_t* __restrict r1,
                        std::uint8_t* __restrict out, std::size_t n),
                       (r0, r1, out, n), noexcept) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t k = 0; k < C; ++k) {
            const std::size_t a = 2 * i * C + k, b = a + C;
            const unsigned sum = 2u + r0[a] + r0[b] + r1[a] + r1[b];
            out[i * C + k] = static_cast<std::uint8_t>(sum >> 2);
        }
}

PICTOR_CLONED_WIDE(void, start_sums_cloned,
                   (const std::uint8_t* __restrict row, std::uint32_t* __restrict sums, std::size_t len),
                   (row, sums, len), noexcept) {
    for (std::size_t i = 0; i < len; ++i) sums[i] = row[i];
}

PICTOR_CLONED_WIDE(void, add_sums_cloned,
                   (const std::uint8_t* __restrict row, std::uint32_t* __restrict sums, std::size_t len),
                   (row, sums, len), noexcept) {
    for (std::size_t i = 0; i < len; ++i) sums[i] += row[i];
}

// FX 0: the width is the run-time fx.
template <std::size_t C, std::size_t FX>
[[gnu::always_inline]] inline void boxes_body(const std::uint32_t* __restrict sums, std::size_t fx, std::size_t n,
                                              Average a, std::uint8_t* __restrict out) noexcept {
    const std::size_t f = FX != 0 ? FX : fx;
    for (std::size_t c = 0; c < n; ++c) {
        const std::uint32_t* p = sums + c * f * C;
        for (std::size_t k = 0; k < C; ++k) {
            std::uint32_t s = a.amend;
            for (std::size_t x = 0; x < f; ++x) s += p[x * C + k];
            out[c * C + k] = static_cast<std::uint8_t>((s * a.mult) >> 24);
        }
    }
}

PICTOR_CLONED_TEMPLATE((template <std::size_t C, std::size_t FX>), (C, FX), void, boxes_fixed,
                       (const std::uint32_t* __restrict sums, std::size_t fx, std::size_t n, Average a,
                        std::uint8_t* __restrict out),
                       (sums, fx, n, a, out), noexcept) {
    boxes_body<C, FX>(sums, fx, n, a, out);
}

template <std::size_t C>
void boxes_of(const std::uint32_t* sums, std::size_t fx, std::size_t n, Average a, std::uint8_t* out) noexcept {
    switch (fx) {
        case 1: return boxes_fixed<C, 1>(sums, fx, n, a, out);
        case 2: return boxes_fixed<C, 2>(sums, fx, n, a, out);
        case 3: return boxes_fixed<C, 3>(sums, fx, n, a, out);
        case 4: return boxes_fixed<C, 4>(sums, fx, n, a, out);
        default: return boxes_fixed<C, 0>(sums, fx, n, a, out);
    }
}

// One 2 x 2 box of words, as the general box loop of the reduce sums it (the
// group added in the sample type, then joined to a f64 sum that starts at 0).
[[gnu::always_inline]] inline std::uint32_t halve_word(bool integer, const std::uint8_t* r0,
                                                       const std::uint8_t* r1) noexcept {
    std::uint32_t w[4];
    std::memcpy(&w[0], r0, 8);
    std::memcpy(&w[2], r1, 8);
    if (integer) {
        const std::int32_t g = numeric::wrapping_add(
            numeric::wrapping_add(numeric::wrapping_add(std::bit_cast<std::int32_t>(w[1]), std::bit_cast<std::int32_t>(w[0])),
                                  std::bit_cast<std::int32_t>(w[2])),
            std::bit_cast<std::int32_t>(w[3]));
        const double x = numeric::add_keeping_nan(0.0, static_cast<double>(g)) / 4.0;
        const double r = x < 0.0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5);
        return std::bit_cast<std::uint32_t>(numeric::saturating_cast<std::int32_t>(r));
    }
    const float g = numeric::add_keeping_nan(
        numeric::add_keeping_nan(numeric::add_keeping_nan(std::bit_cast<float>(w[1]), std::bit_cast<float>(w[0])),
                                 std::bit_cast<float>(w[2])),
        std::bit_cast<float>(w[3]));
    return std::bit_cast<std::uint32_t>(
        static_cast<float>((1.0 / 4.0) * numeric::add_keeping_nan(0.0, static_cast<double>(g))));
}

void halve_words_scalar(bool integer, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out,
                        std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t v = halve_word(integer, r0 + 8 * i, r1 + 8 * i);
        std::memcpy(out + 4 * i, &v, 4);
    }
}

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")

// The mask of the first n (at most 32) bytes.
[[gnu::always_inline]] inline __mmask32 first_bytes(std::size_t n) noexcept {
    return n >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((std::uint32_t{1} << n) - 1);
}

// 2 x 2 boxes of C-byte pixels, 32 output bytes a step (30 for three-byte pixels,
// ten whole pixels): the two rows' bytes are widened to 16 bits and added, and
// the two pixels of each box picked out of the 64 column sums by word permutes.
template <std::size_t C>
[[gnu::always_inline]] inline __m256i halve_step(const std::uint8_t* r0, const std::uint8_t* r1, __m512i first,
                                                 __m512i second, __mmask32 lo, __mmask32 hi) noexcept {
    const __m512i s_lo = _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lo, r0)),
                                          _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(lo, r1)));
    const __m512i s_hi = _mm512_add_epi16(_mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(hi, r0 + 32)),
                                          _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(hi, r1 + 32)));
    const __m512i a = _mm512_permutex2var_epi16(s_lo, first, s_hi);
    const __m512i b = _mm512_permutex2var_epi16(s_lo, second, s_hi);
    const __m512i sum = _mm512_add_epi16(_mm512_add_epi16(a, b), _mm512_set1_epi16(2));
    return _mm512_cvtepi16_epi8(_mm512_srli_epi16(sum, 2));
}

template <std::size_t C>
void halve_v4(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n) noexcept {
    constexpr std::size_t STEP = C == 3 ? 30 : 32;  // output bytes a step
    alignas(64) std::uint16_t first[32], second[32];
    for (std::size_t j = 0; j < 32; ++j) {
        const std::size_t at = j < STEP ? 2 * (j / C) * C + j % C : 0;
        first[j] = static_cast<std::uint16_t>(at);
        second[j] = static_cast<std::uint16_t>(at + (j < STEP ? C : 0));
    }
    const __m512i fi = _mm512_load_si512(first), se = _mm512_load_si512(second);
    const std::size_t total = n * C;
    std::size_t o = 0;
    // Whole steps while 64 bytes of each row are there to read.
    for (; o + 32 <= total; o += STEP) {
        const __m256i v = halve_step<C>(r0 + 2 * o, r1 + 2 * o, fi, se, ~__mmask32{0}, ~__mmask32{0});
        _mm256_mask_storeu_epi8(out + o, first_bytes(STEP), v);
    }
    if (o < total) {
        const std::size_t left = total - o, bytes = 2 * left;  // left <= STEP
        const __m256i v = halve_step<C>(r0 + 2 * o, r1 + 2 * o, fi, se, first_bytes(bytes),
                                        first_bytes(bytes > 32 ? bytes - 32 : 0));
        _mm256_mask_storeu_epi8(out + o, first_bytes(left), v);
    }
}

// keep + other, and where both are NaN keep's NaN made quiet (numeric::add_keeping_nan).
[[gnu::always_inline]] inline __m512 add_keeping_nan(__m512 keep, __m512 other) noexcept {
    const __mmask16 both = _mm512_cmp_ps_mask(keep, keep, _CMP_UNORD_Q) & _mm512_cmp_ps_mask(other, other, _CMP_UNORD_Q);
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
        const __m512 g = add_keeping_nan(
            add_keeping_nan(add_keeping_nan(_mm512_castsi512_ps(p01), _mm512_castsi512_ps(p00)), _mm512_castsi512_ps(p10)),
            _mm512_castsi512_ps(p11));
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

#pragma GCC pop_options
#endif

bool v4() noexcept {
#if PICTOR_HAS_CLONES
    return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4);
#else
    return false;
#endif
}

}  // namespace

void halve(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n) noexcept {
#if PICTOR_HAS_CLONES
    if (v4()) {
        switch (ch) {
            case 1: return halve_v4<1>(r0, r1, out, n);
            case 2: return halve_v4<2>(r0, r1, out, n);
            case 3: return halve_v4<3>(r0, r1, out, n);
            default: return halve_v4<4>(r0, r1, out, n);
        }
    }
#endif
    switch (ch) {
        case 1: return halve_fixed<1>(r0, r1, out, n);
        case 2: return halve_fixed<2>(r0, r1, out, n);
        case 3: return halve_fixed<3>(r0, r1, out, n);
        default: return halve_fixed<4>(r0, r1, out, n);
    }
}

void start_sums(const std::uint8_t* row, std::uint32_t* sums, std::size_t len) noexcept {
    start_sums_cloned(row, sums, len);
}

void add_sums(const std::uint8_t* row, std::uint32_t* sums, std::size_t len) noexcept {
    add_sums_cloned(row, sums, len);
}

void box_averages(std::size_t ch, const std::uint32_t* sums, std::size_t fx, std::size_t n, Average a,
                  std::uint8_t* out) noexcept {
    switch (ch) {
        case 1: return boxes_of<1>(sums, fx, n, a, out);
        case 2: return boxes_of<2>(sums, fx, n, a, out);
        case 3: return boxes_of<3>(sums, fx, n, a, out);
        default: return boxes_of<4>(sums, fx, n, a, out);
    }
}

void halve_words(bool integer, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out,
                 std::size_t n) noexcept {
#if PICTOR_HAS_CLONES
    if (v4()) return integer ? halve_words_v4<true>(r0, r1, out, n) : halve_words_v4<false>(r0, r1, out, n);
#endif
    halve_words_scalar(integer, r0, r1, out, n);
}

}  // namespace vellum::ops::resize::reduce_rows
