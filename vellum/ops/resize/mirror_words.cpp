// Symmetric windows in 16-bit multiply-adds: see mirror_words.hpp.
#include "vellum/ops/resize/mirror_words.hpp"

#include <algorithm>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/word_weights.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::ops::resize::mirror_words {

namespace {

using word_weights::halves;
using word_weights::high_of;
using word_weights::LOW_BITS;
using word_weights::low_of;

// Term j's weight from the split (hi 2^11 + lo, exact).
std::int64_t weight_of(const Weights& w, std::size_t j) { return word_weights::joined(w.hi[j / 2], w.lo[j / 2], j); }

// The sums one at a time, for a call without the vector level.
void sum_rows_scalar(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w, std::size_t len) {
    const std::size_t n = w.taps;
    for (std::size_t i = 0; i < len; ++i) {
        std::int64_t s = 0;
        for (std::size_t t = 0; t < n; ++t) s += weight_of(w, std::min(t, n - 1 - t)) * rows[t][i];
        out[i] = fixed_point::clip8(s);
    }
}

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")

// acc + the word products of a and w summed in pairs, modulo 2^32 in each lane. The
// VNNI form is written as the instruction itself: its intrinsic may only be called
// from code compiled for VNNI, and this body is compiled once for both forms (the
// other must not use VNNI).
template <bool VNNI>
[[gnu::always_inline]] inline __m512i multiply_add(__m512i acc, __m512i a, __m512i w) {
    if constexpr (VNNI) {
        asm("vpdpwssd %2, %1, %0" : "+v"(acc) : "v"(a), "v"(w));
        return acc;
    } else {
        return _mm512_add_epi32(acc, _mm512_madd_epi16(a, w));
    }
}

// 32 samples of a row as words; a tail block reads only its `live` bytes.
template <bool TAIL>
[[gnu::always_inline]] inline __m512i words_of(const std::uint8_t* p, __mmask32 live) {
    if constexpr (TAIL) return _mm512_cvtepu8_epi16(_mm256_maskz_loadu_epi8(live, p));
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// The sums of one block: lanes of `low` are outputs 0-3, 8-11, 16-19, 24-27 of the
// block and lanes of `high` outputs 4-7, 12-15, ... (the order of the 16-bit
// interleave, which the narrowing pack undoes); `.hi` and `.lo` collect the two
// halves of the split weights.
struct Sums {
    __m512i low_hi, low_lo, high_hi, high_lo;
};

template <bool VNNI>
[[gnu::always_inline]] inline void add_terms(Sums& s, __m512i first, __m512i second, std::uint32_t hi,
                                             std::uint32_t lo) {
    const __m512i wh = _mm512_set1_epi32(static_cast<int>(hi));
    const __m512i wl = _mm512_set1_epi32(static_cast<int>(lo));
    const __m512i low = _mm512_unpacklo_epi16(first, second);
    const __m512i high = _mm512_unpackhi_epi16(first, second);
    s.low_hi = multiply_add<VNNI>(s.low_hi, low, wh);
    s.low_lo = multiply_add<VNNI>(s.low_lo, low, wl);
    s.high_hi = multiply_add<VNNI>(s.high_hi, high, wh);
    s.high_lo = multiply_add<VNNI>(s.high_lo, high, wl);
}

// (hi 2^11 + lo + 2^21) >> 22 in every lane, the shift of clip8 (wrapping: the true
// sums fit, see split).
[[gnu::always_inline]] inline __m512i shifted_sums(__m512i hi, __m512i lo) {
    const __m512i s = _mm512_add_epi32(_mm512_add_epi32(_mm512_maskz_slli_epi32(0xFFFF, hi, LOW_BITS), lo),
                                       _mm512_set1_epi32(static_cast<int>(fixed_point::ROUND)));
    return _mm512_maskz_srai_epi32(0xFFFF, s, 22);
}

// The bytes of one sub-block's sums at out.
template <bool TAIL>
[[gnu::always_inline]] inline void store_sums(std::uint8_t* out, const Sums& s, __mmask32 live) {
    // Signed saturation to words (the pack works within 128-bit lanes, so the words
    // come out in the block's order), then the clamp to 0 .. 255: a maximum with 0
    // and the unsigned saturation of the narrowing. The masked forms with every lane
    // selected are the same instructions (the plain ones start from an "undefined"
    // register that GCC 12 reports as used uninitialised).
    const __m512i words = _mm512_packs_epi32(shifted_sums(s.low_hi, s.low_lo), shifted_sums(s.high_hi, s.high_lo));
    const __m256i row = _mm512_maskz_cvtusepi16_epi8(~__mmask32{0}, _mm512_max_epi16(words, _mm512_setzero_si512()));
    if constexpr (TAIL)
        _mm256_mask_storeu_epi8(out, live, row);
    else
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), row);
}

// Outputs [i, i + 32 NB) in NB sub-blocks of 32 (a tail block: one, its `live`
// outputs). Two sub-blocks give each sum's chain of multiply-adds twice the
// independent work to overlap with.
template <bool VNNI, bool TAIL, std::size_t NB>
[[gnu::always_inline]] inline void block(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w,
                                         std::size_t i, __mmask32 live) {
    static_assert(NB == 1 || (NB == 2 && !TAIL));
    const std::size_t n = w.taps, pairs = n / 2;
    const std::uint32_t* hi = w.hi.data();
    const std::uint32_t* lo = w.lo.data();
    const __m512i zero = _mm512_setzero_si512();
    Sums s[NB];
    for (std::size_t b = 0; b < NB; ++b) s[b] = Sums{zero, zero, zero, zero};
    // The sum of a pair of taps' samples (t and its mirror), and a lone tap's.
    const auto pair = [&](std::size_t t, std::size_t at) {
        return _mm512_add_epi16(words_of<TAIL>(rows[t] + at, live), words_of<TAIL>(rows[n - 1 - t] + at, live));
    };
    std::size_t g = 0;
    for (; 2 * g + 2 <= pairs; ++g)
        for (std::size_t b = 0; b < NB; ++b)
            add_terms<VNNI>(s[b], pair(2 * g, i + 32 * b), pair(2 * g + 1, i + 32 * b), hi[g], lo[g]);
    // A last group of one term (a pair or the middle tap) or two (a pair and the
    // middle tap); the missing one has weight 0.
    for (std::size_t b = 0; b < NB; ++b) {
        const std::size_t at = i + 32 * b;
        if (2 * g < pairs)
            add_terms<VNNI>(s[b], pair(2 * g, at), n % 2 == 1 ? words_of<TAIL>(rows[pairs] + at, live) : zero, hi[g],
                            lo[g]);
        else if (n % 2 == 1)
            add_terms<VNNI>(s[b], words_of<TAIL>(rows[pairs] + at, live), zero, hi[g], lo[g]);
    }
    for (std::size_t b = 0; b < NB; ++b) store_sums<TAIL>(out + i + 32 * b, s[b], live);
}

template <bool VNNI>
[[gnu::always_inline]] inline void sum_rows_vector(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w,
                                                   std::size_t len) {
    std::size_t i = 0;
    for (; i + 64 <= len; i += 64) block<VNNI, false, 2>(out, rows, w, i, 0);
    if (i + 32 <= len) {
        block<VNNI, false, 1>(out, rows, w, i, 0);
        i += 32;
    }
    if (i < len) block<VNNI, true, 1>(out, rows, w, i, static_cast<__mmask32>((std::uint64_t{1} << (len - i)) - 1));
}

void sum_rows_v4(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w, std::size_t len) {
    sum_rows_vector<false>(out, rows, w, len);
}
void sum_rows_vnni(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w, std::size_t len) {
    sum_rows_vector<true>(out, rows, w, len);
}

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

// The same sums in 256-bit registers on processors with AVX2 alone: word
// multiply-adds (vpmaddwd) added to the sums (vpaddd), 16 outputs a register of
// words, two of them a block of 32.
namespace avx2 {

// 16 samples of a row as words (lanes 0-7 outputs 0-7, lanes 8-15 outputs 8-15).
[[gnu::always_inline]] inline __m256i words_of(const std::uint8_t* p) {
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Lanes of `low` are outputs 0-3 and 8-11 of the 16, lanes of `high` 4-7 and 12-15
// (the order of the 16-bit interleave, which the narrowing pack undoes).
struct Sums {
    __m256i low_hi, low_lo, high_hi, high_lo;
};

[[gnu::always_inline]] inline void add_terms(Sums& s, __m256i first, __m256i second, std::uint32_t hi,
                                             std::uint32_t lo) {
    const __m256i wh = _mm256_set1_epi32(static_cast<int>(hi));
    const __m256i wl = _mm256_set1_epi32(static_cast<int>(lo));
    const __m256i low = _mm256_unpacklo_epi16(first, second);
    const __m256i high = _mm256_unpackhi_epi16(first, second);
    s.low_hi = _mm256_add_epi32(s.low_hi, _mm256_madd_epi16(low, wh));
    s.low_lo = _mm256_add_epi32(s.low_lo, _mm256_madd_epi16(low, wl));
    s.high_hi = _mm256_add_epi32(s.high_hi, _mm256_madd_epi16(high, wh));
    s.high_lo = _mm256_add_epi32(s.high_lo, _mm256_madd_epi16(high, wl));
}

// (hi 2^11 + lo + 2^21) >> 22 in every lane (wrapping: the true sums fit, see split).
[[gnu::always_inline]] inline __m256i shifted_sums(__m256i hi, __m256i lo) {
    const __m256i s = _mm256_add_epi32(_mm256_add_epi32(_mm256_slli_epi32(hi, LOW_BITS), lo),
                                       _mm256_set1_epi32(static_cast<int>(fixed_point::ROUND)));
    return _mm256_srai_epi32(s, 22);
}

// Outputs [i, i + 32): two registers of 16 each.
[[gnu::always_inline]] inline void block(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w,
                                         std::size_t i) {
    const std::size_t n = w.taps, pairs = n / 2;
    const std::uint32_t* hi = w.hi.data();
    const std::uint32_t* lo = w.lo.data();
    const __m256i zero = _mm256_setzero_si256();
    Sums s[2];
    for (Sums& b : s) b = Sums{zero, zero, zero, zero};
    // The sum of a pair of taps' samples (t and its mirror), and a lone tap's.
    const auto pair = [&](std::size_t t, std::size_t at) {
        return _mm256_add_epi16(words_of(rows[t] + at), words_of(rows[n - 1 - t] + at));
    };
    std::size_t g = 0;
    for (; 2 * g + 2 <= pairs; ++g)
        for (std::size_t b = 0; b < 2; ++b)
            add_terms(s[b], pair(2 * g, i + 16 * b), pair(2 * g + 1, i + 16 * b), hi[g], lo[g]);
    // A last group of one term (a pair or the middle tap) or two (a pair and the
    // middle tap); the missing one has weight 0.
    for (std::size_t b = 0; b < 2; ++b) {
        const std::size_t at = i + 16 * b;
        if (2 * g < pairs)
            add_terms(s[b], pair(2 * g, at), n % 2 == 1 ? words_of(rows[pairs] + at) : zero, hi[g], lo[g]);
        else if (n % 2 == 1)
            add_terms(s[b], words_of(rows[pairs] + at), zero, hi[g], lo[g]);
    }
    // Signed saturation to words (within 128-bit halves: outputs 0-7 | 8-15 of each
    // register), then the unsigned one to bytes, the clamp to 0 .. 255; the last
    // pack interleaves the registers' halves, which the permute puts back.
    __m256i words[2];
    for (std::size_t b = 0; b < 2; ++b)
        words[b] = _mm256_packs_epi32(shifted_sums(s[b].low_hi, s[b].low_lo), shifted_sums(s[b].high_hi, s[b].high_lo));
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words[0], words[1]), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
}

void sum_rows(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w, std::size_t len) {
    std::size_t i = 0;
    for (; i + 32 <= len; i += 32) block(out, rows, w, i);
    // The last block again, ending at the row's end (its bytes come out the same).
    if (i < len) block(out, rows, w, len - 32);
}

}  // namespace avx2

#pragma GCC pop_options
#endif

}  // namespace

bool split(const std::int32_t* w, std::size_t n, Weights& into) {
#if PICTOR_HAS_CLONES
    if (n < 2 || !pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3)) return false;
    for (std::size_t t = 0; t < n; ++t)
        if (w[t] != w[n - 1 - t]) return false;
    // The true sums and partial sums fit (fixed_point::fits_i32); the weights are then
    // below 2^23 in magnitude, so hi is a 16-bit number.
    if (!fixed_point::window_fits_i32(w, n)) return false;
    const std::size_t terms = n / 2 + n % 2, groups = (terms + 1) / 2;
    into.taps = n;
    into.hi.assign(groups, 0);
    into.lo.assign(groups, 0);
    for (std::size_t g = 0; g < groups; ++g) {
        const std::int32_t first = w[2 * g];
        const std::int32_t second = 2 * g + 1 < terms ? w[2 * g + 1] : 0;
        into.hi[g] = halves(high_of(first), high_of(second));
        into.lo[g] = halves(low_of(first), low_of(second));
    }
    return true;
#else
    (void)w;
    (void)n;
    (void)into;
    return false;
#endif
}

void sum_rows(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w, std::size_t len) noexcept {
#if PICTOR_HAS_CLONES
    if (pictor::cpu::has_avx512_vnni()) return sum_rows_vnni(out, rows, w, len);
    if (pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4)) return sum_rows_v4(out, rows, w, len);
    if (len >= 32 && pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3)) return avx2::sum_rows(out, rows, w, len);
#endif
    sum_rows_scalar(out, rows, w, len);
}

}  // namespace vellum::ops::resize::mirror_words
