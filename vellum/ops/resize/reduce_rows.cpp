// Row kernels of the 8-bit reduce by whole factors: see reduce_rows.hpp.
//
// The compiler's own AVX-512 headers start several intrinsics from an undefined
// vector that it then reports as maybe used uninitialized (it is not: the whole
// vector is written); the report is silenced for this file only.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "vellum/ops/resize/reduce_rows.hpp"

#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/alpha_rows.hpp"
#include "vellum/ops/resize/reduce_rows_avx2.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::ops::resize::reduce_rows {

namespace {

// The portable 2 x 2 boxes, for processors below x86-64-v3 (the levels above
// have their own forms) and builds without clones. Four-byte pixels are taken as
// words, their even and odd bytes summed in 16-bit fields (at most 4 * 255 + 2: no
// carry between fields), which the compiler vectorises on whole words; byte by
// byte, that layout took twice the instructions at the baseline level, or three
// times, depending on the code around it.
template <std::size_t C>
void halve_fixed(const std::uint8_t* __restrict r0, const std::uint8_t* __restrict r1, std::uint8_t* __restrict out,
                 std::size_t n) noexcept {
    if constexpr (C == 4) {
        auto word = [](const std::uint8_t* p) {
            std::uint32_t w;
            std::memcpy(&w, p, 4);
            return w;
        };
        constexpr std::uint32_t LOW = 0x00FF00FFu, TWO = 0x00020002u;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t a = word(r0 + 8 * i), b = word(r0 + 8 * i + 4);
            const std::uint32_t c = word(r1 + 8 * i), d = word(r1 + 8 * i + 4);
            const std::uint32_t even = (a & LOW) + (b & LOW) + (c & LOW) + (d & LOW) + TWO;
            const std::uint32_t odd = ((a >> 8) & LOW) + ((b >> 8) & LOW) + ((c >> 8) & LOW) + ((d >> 8) & LOW) + TWO;
            const std::uint32_t w = ((even >> 2) & LOW) | (((odd >> 2) & LOW) << 8);
            std::memcpy(out + 4 * i, &w, 4);
        }
    } else {
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k < C; ++k) {
                const std::size_t a = 2 * i * C + k, b = a + C;
                const unsigned sum = 2u + r0[a] + r0[b] + r1[a] + r1[b];
                out[i * C + k] = static_cast<std::uint8_t>(sum >> 2);
            }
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
        const __m256i v = halve_step(r0 + 2 * o, r1 + 2 * o, fi, se, ~__mmask32{0}, ~__mmask32{0});
        _mm256_mask_storeu_epi8(out + o, first_bytes(STEP), v);
    }
    if (o < total) {
        const std::size_t left = total - o, bytes = 2 * left;  // left <= STEP
        const __m256i v = halve_step(r0 + 2 * o, r1 + 2 * o, fi, se, first_bytes(bytes),
                                        first_bytes(bytes > 32 ? bytes - 32 : 0));
        _mm256_mask_storeu_epi8(out + o, first_bytes(left), v);
    }
}

// 2 x 2 boxes of premultiplied grey+alpha or RGBA pixels given back as straight
// colour, 64 output bytes a step, all in registers:
//  - each colour word c of alpha a becomes floor(x / 255) with x = c a + 127,
//    which is (x * 0x8081) >> 23 for every 16-bit x; alpha itself goes through
//    the same formula with 255 for a (giving a);
//  - the box average v of alpha A is (sum + 2) >> 2 as for any box of four;
//  - v 255 / A truncated is trunc(v r + 2^-10), r = 255 / max(A, 1) in f32 from
//    the 14-bit reciprocal estimate and one Newton step (within 2^-22 of the true
//    r whatever the estimate the processor gives): v is at most A (each
//    premultiplied byte is at most its alpha), so v r + 2^-10 lies within 2^-13 of
//    the true quotient plus the margin, and that quotient is whole or at least
//    1 / A from the next whole number; the margin lifts the first kind and cannot
//    lift the second past its floor. A = 0 has v = 0 and gives 0, as it should;
//    the alpha lanes take r = 1 (v itself).
template <std::size_t C>
struct AlphaSteps {
    __m512i first, second;  // the two pixels of each box among 64 column sums
    __m512i alpha_of;       // the bytes of each pixel's alpha word, by 128-bit lanes
    __m512i gather;         // each output pixel's alpha among the 64 averages
    __m512i quarter[4];     // each output byte's reciprocal (16: the one of alpha)
};

// The index vectors of AlphaSteps, fixed at compile time (no table built on first
// use, which fork() could leave half built in another thread).
template <std::size_t C>
struct AlphaStepIndices {
    alignas(64) std::uint16_t first[32]{};
    alignas(64) std::uint16_t second[32]{};
    alignas(64) std::uint16_t gather[32]{};
    alignas(64) std::uint8_t alpha_of[64]{};
    alignas(64) std::uint32_t quarter[4][16]{};
};

template <std::size_t C>
constexpr AlphaStepIndices<C> alpha_step_indices() noexcept {
    AlphaStepIndices<C> t;
    for (std::size_t j = 0; j < 32; ++j) {
        t.first[j] = static_cast<std::uint16_t>(2 * (j / C) * C + j % C);
        t.second[j] = static_cast<std::uint16_t>(t.first[j] + C);
        t.gather[j] = static_cast<std::uint16_t>(j < 64 / C ? C * j + C - 1 : 0);
    }
    for (std::size_t b = 0; b < 64; ++b) {
        const std::size_t word = (b % 16) / 2, alpha_word = word - word % C + C - 1;
        t.alpha_of[b] = static_cast<std::uint8_t>(2 * alpha_word + b % 2);
        t.quarter[b / 16][b % 16] = static_cast<std::uint32_t>(b % C == C - 1 ? 16 : (b / C) % 16);
    }
    return t;
}

template <std::size_t C>
constexpr AlphaStepIndices<C> ALPHA_STEP_INDICES = alpha_step_indices<C>();

template <std::size_t C>
AlphaSteps<C> alpha_steps() noexcept {
    const AlphaStepIndices<C>& t = ALPHA_STEP_INDICES<C>;
    AlphaSteps<C> k;
    k.first = _mm512_load_si512(t.first);
    k.second = _mm512_load_si512(t.second);
    k.gather = _mm512_load_si512(t.gather);
    k.alpha_of = _mm512_load_si512(t.alpha_of);
    for (std::size_t q = 0; q < 4; ++q) k.quarter[q] = _mm512_load_si512(t.quarter[q]);
    return k;
}

template <std::size_t C>
[[gnu::always_inline]] inline __m512i premultiply_words(__m512i x, __m512i alpha_of) noexcept {
    constexpr __mmask64 COLOUR = C == 4 ? 0x3F3F3F3F3F3F3F3Full : 0x3333333333333333ull;
    const __m512i a = _mm512_mask_shuffle_epi8(_mm512_set1_epi16(255), COLOUR, x, alpha_of);
    const __m512i p = _mm512_add_epi16(_mm512_mullo_epi16(x, a), _mm512_set1_epi16(127));
    return _mm512_srli_epi16(_mm512_mulhi_epu16(p, _mm512_set1_epi16(static_cast<short>(0x8081))), 7);
}

// 255 / max(a, 1) for sixteen alpha words.
[[gnu::always_inline]] inline __m512 reciprocals(__m256i alpha) noexcept {
    const __m512 a = _mm512_cvtepi32_ps(_mm512_max_epi32(_mm512_cvtepu16_epi32(alpha), _mm512_set1_epi32(1)));
    const __m512 e = _mm512_rcp14_ps(a);
    return _mm512_mul_ps(_mm512_mul_ps(e, _mm512_fnmadd_ps(a, e, _mm512_set1_ps(2.0f))), _mm512_set1_ps(255.0f));
}

// One step of `left` output bytes (64 unless TAIL).
template <std::size_t C, bool TAIL>
[[gnu::always_inline]] inline void halve_alpha_step(const AlphaSteps<C>& k, const std::uint8_t* r0,
                                                    const std::uint8_t* r1, std::uint8_t* out,
                                                    std::size_t left) noexcept {
    auto clip = [](std::size_t have, std::size_t at, std::size_t most) {
        return have <= at ? 0 : have - at < most ? have - at : most;
    };
    __m512i v[2];
    for (std::size_t h = 0; h < 2; ++h) {
        __m512i s[2];
        for (std::size_t i = 0; i < 2; ++i) {
            const std::size_t at = 64 * h + 32 * i;
            const __mmask32 m = TAIL ? first_bytes(clip(2 * left, at, 32)) : ~__mmask32{0};
            const __m512i a = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m, r0 + at));
            const __m512i b = _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(m, r1 + at));
            s[i] = _mm512_add_epi16(premultiply_words<C>(a, k.alpha_of), premultiply_words<C>(b, k.alpha_of));
        }
        const __m512i a = _mm512_permutex2var_epi16(s[0], k.first, s[1]);
        const __m512i b = _mm512_permutex2var_epi16(s[0], k.second, s[1]);
        v[h] = _mm512_srli_epi16(_mm512_add_epi16(_mm512_add_epi16(a, b), _mm512_set1_epi16(2)), 2);
    }
    const __m512i alphas = _mm512_permutex2var_epi16(v[0], k.gather, v[1]);
    const __m512 rec0 = reciprocals(_mm512_castsi512_si256(alphas));
    const __m512 rec1 = C == 2 ? reciprocals(_mm512_extracti64x4_epi64(alphas, 1)) : rec0;
    for (std::size_t q = 0; q < 4; ++q) {
        const __m256i half = q % 2 == 0 ? _mm512_castsi512_si256(v[q / 2]) : _mm512_extracti64x4_epi64(v[q / 2], 1);
        const __m512 r = _mm512_permutex2var_ps(C == 2 && q >= 2 ? rec1 : rec0, k.quarter[q], _mm512_set1_ps(1.0f));
        const __m512 x = _mm512_fmadd_ps(_mm512_cvtepi32_ps(_mm512_cvtepu16_epi32(half)), r, _mm512_set1_ps(0x1p-10f));
        const __m128i bytes = _mm512_cvtepi32_epi8(_mm512_cvttps_epi32(x));
        if constexpr (TAIL)
            _mm_mask_storeu_epi8(out + 16 * q, static_cast<__mmask16>(first_bytes(clip(left, 16 * q, 16))), bytes);
        else
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * q), bytes);
    }
}

template <std::size_t C>
void halve_alpha_v4(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n) noexcept {
    const AlphaSteps<C> k = alpha_steps<C>();
    const std::size_t total = n * C;
    std::size_t o = 0;
    for (; o + 64 <= total; o += 64) halve_alpha_step<C, false>(k, r0 + 2 * o, r1 + 2 * o, out + o, 64);
    if (o < total) halve_alpha_step<C, true>(k, r0 + 2 * o, r1 + 2 * o, out + o, total - o);
}

#pragma GCC pop_options
#endif

}  // namespace

bool wide_registers() noexcept {
#if PICTOR_HAS_CLONES
    return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4);
#else
    return false;
#endif
}

void halve(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
           [[maybe_unused]] const std::uint8_t* next0, [[maybe_unused]] const std::uint8_t* next1) noexcept {
#if PICTOR_HAS_CLONES
    if (wide_registers()) {
        switch (ch) {
            case 1: return halve_v4<1>(r0, r1, out, n);
            case 2: return halve_v4<2>(r0, r1, out, n);
            case 3: return halve_v4<3>(r0, r1, out, n);
            default: return halve_v4<4>(r0, r1, out, n);
        }
    }
    if (pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3))
        return reduce_rows_avx2::halve(ch, r0, r1, out, n, next0, next1);
#endif
    halve_portable(ch, r0, r1, out, n);
}

void halve_portable(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out,
                    std::size_t n) noexcept {
    switch (ch) {
        case 1: return halve_fixed<1>(r0, r1, out, n);
        case 2: return halve_fixed<2>(r0, r1, out, n);
        case 3: return halve_fixed<3>(r0, r1, out, n);
        default: return halve_fixed<4>(r0, r1, out, n);
    }
}

void halve_alpha(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                 std::uint8_t* scratch, [[maybe_unused]] const std::uint8_t* next0,
                 [[maybe_unused]] const std::uint8_t* next1) noexcept {
#if PICTOR_HAS_CLONES
    if (wide_registers()) return ch == 4 ? halve_alpha_v4<4>(r0, r1, out, n) : halve_alpha_v4<2>(r0, r1, out, n);
    if (pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3))
        return reduce_rows_avx2::halve_alpha(ch, r0, r1, out, n, next0, next1);
#endif
    const std::size_t len = 2 * n * ch;
    const std::uint8_t* p0 = alpha_rows::premultiplied(r0, 2 * n, ch, scratch, r1);
    const std::uint8_t* p1 = alpha_rows::premultiplied(r1, 2 * n, ch, scratch + len);
    halve(ch, p0, p1, out, n);
    alpha_rows::unpremultiply(out, n, ch);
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
}  // namespace vellum::ops::resize::reduce_rows
