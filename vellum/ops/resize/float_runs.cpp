// Fixed-shape row kernels of the "F" and "I" resize: see float_runs.hpp.
//
// Parameters of the one body per pass:
//   fixed_run: Kind x (step, taps) for the exact shrinks by 2, 3 and 4 of the
//     filters with supports 0.5, 1, 2 and 3 while the window stays under 16 taps:
//     step 2 with 2, 4, 8 or 12 taps, step 3 with 3, 6 or 12, step 4 with 4 or 8.
//   fused_rows: Kind x taps 1 .. MAX_FUSED_ROWS.
//   halving_rows ("F" only; an AVX-512 body and an AVX2 one): windows of 2, 4, 8
//     or 12 taps two samples apart both ways (the halvings of the box, bilinear,
//     Hamming, bicubic and Lanczos filters).
// Every instance is compiled per processor (pictor/cpu_clones.hpp): IEEE f64 lanes
// without contraction and explicit fused multiply-adds give the same words in every
// clone. The tests compare each instance word for word with the general loops
// (halving_rows also with the plain sums of both passes, and whole halvings with
// the general passes at every level).
#include "vellum/ops/resize/float_runs.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <utility>

#include "pictor/cpu_clones.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/prefetch.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::ops::resize::float_runs {

namespace {

template <Kind K>
[[gnu::always_inline]] inline double sample(const std::uint8_t* p, std::size_t i) {
    std::uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    if constexpr (K == Kind::F)
        return static_cast<double>(std::bit_cast<float>(w));
    else
        return static_cast<double>(std::bit_cast<std::int32_t>(w));
}

template <Kind K>
[[gnu::always_inline]] inline void store(std::uint8_t* p, std::size_t i, double acc) {
    std::uint32_t w;
    if constexpr (K == Kind::F)
        w = std::bit_cast<std::uint32_t>(static_cast<float>(acc));
    else
        w = std::bit_cast<std::uint32_t>(round_to_i32(acc));
    std::memcpy(p + 4 * i, &w, 4);
}

template <Kind K, std::size_t STEP, std::size_t TAPS>
[[gnu::always_inline]] inline void run_body(const double* __restrict w, const std::uint8_t* __restrict src,
                                            std::uint8_t* __restrict out, std::size_t n) {
    double wk[TAPS];
    for (std::size_t t = 0; t < TAPS; ++t) wk[t] = w[t];
    // Blocks of outputs, each asking for the source bytes four blocks ahead
    // (ops/prefetch.hpp): about twice as fast on one thread.
    constexpr std::size_t BLOCK = 64, BLOCK_BYTES = 4 * STEP * BLOCK;
    for (std::size_t j0 = 0; j0 < n; j0 += BLOCK) {
        const std::size_t j1 = std::min(n, j0 + BLOCK);
        prefetch::ahead(src, 4 * STEP * j0 + 4 * BLOCK_BYTES, BLOCK_BYTES);
        for (std::size_t j = j0; j < j1; ++j) {
            const std::uint8_t* s = src + 4 * STEP * j;
            double acc = std::fma(wk[0], sample<K>(s, 0), 0.0);
            for (std::size_t t = 1; t < TAPS; ++t) acc = std::fma(wk[t], sample<K>(s, t), acc);
            store<K>(out, j, acc);
        }
    }
}

#if PICTOR_HAS_CLONES
// How far ahead of the block being summed the halving rows ask for source bytes
// (on a 4000 x 3000 halving, nearer, farther or without the far requests measured
// up to a tenth slower on one core).
inline constexpr std::size_t NEAR_BYTES = 2048, FAR_BYTES = 16384;

// Asks for 256 bytes at `pos` bytes into each of the streams a and b, a stream
// being its line (`span` bytes) followed by the matching line of `next` (none: the
// bytes after the line). Addresses are formed in integers: a hint never faults.
template <int LOCALITY>
[[gnu::always_inline]] inline void stream_ahead(const std::uint8_t* a, const std::uint8_t* b,
                                                const std::uint8_t* const* next, std::size_t pos, std::size_t span) {
    std::uintptr_t at_a = reinterpret_cast<std::uintptr_t>(a) + pos;
    std::uintptr_t at_b = reinterpret_cast<std::uintptr_t>(b) + pos;
    if (next != nullptr && pos >= span) {
        at_a = reinterpret_cast<std::uintptr_t>(next[0]) + (pos - span);
        at_b = reinterpret_cast<std::uintptr_t>(next[1]) + (pos - span);
    }
    for (std::uintptr_t l = 0; l < 256; l += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(at_a + l), 0, LOCALITY);
        __builtin_prefetch(reinterpret_cast<const void*>(at_b + l), 0, LOCALITY);
    }
}

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")

// "F" windows two samples apart (the exact halvings), eight outputs at a time on
// processors with AVX-512. Output j's taps read samples 2j .. 2j + TAPS - 1, so tap
// 2i is even sample j + i and tap 2i + 1 odd sample j + i: the samples are split
// into their even and odd halves once (as f64), and each tap is one of those
// halves moved along by i lanes. The compiled loop of run_body instead shuffled
// every window into place tap by tap. Each output takes the same steps as there:
// fma(w[0], s, +0.0), then fma(w[t], s, sum) for t = 1 .. TAPS - 1 in order, then
// one rounding to float; a NaN sample gives its own NaN, as there (the sample is a
// factor of every step's fused multiply-add, the sum its addend).
struct EvenOdd {
    __m512d even, odd;
};

// The conversions and lane moves take the zero-masked intrinsics with every lane
// selected (the same instructions): the plain ones start from an "undefined"
// register that GCC 12 reports as maybe used uninitialised.
[[gnu::always_inline]] inline __m512d widen_8(const std::uint8_t* p) {
    return _mm512_maskz_cvtps_pd(0xFF, _mm256_loadu_ps(reinterpret_cast<const float*>(p)));
}

// Samples 16b .. 16b + 15 as f64, even and odd apart.
[[gnu::always_inline]] inline EvenOdd split_16(const std::uint8_t* src, std::size_t b) {
    const __m512d lo = widen_8(src + 64 * b);
    const __m512d hi = widen_8(src + 64 * b + 32);
    const __m512i evens = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i odds = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    return {_mm512_permutex2var_pd(lo, evens, hi), _mm512_permutex2var_pd(lo, odds, hi)};
}

// Lanes I .. I + 7 of the sixteen in (a, b).
template <int I>
[[gnu::always_inline]] inline __m512d lanes_from(__m512d a, __m512d b) {
    if constexpr (I == 0)
        return a;
    else
        return _mm512_castsi512_pd(
            _mm512_maskz_alignr_epi64(0xFF, _mm512_castpd_si512(b), _mm512_castpd_si512(a), I));
}

template <std::size_t TAPS, std::size_t... I>
[[gnu::always_inline]] inline __m512d halving_sum(const __m512d* wk, const EvenOdd& now, const EvenOdd& next,
                                                  std::index_sequence<I...>) {
    __m512d acc = _mm512_setzero_pd();
    ((acc = _mm512_fmadd_pd(wk[2 * I], lanes_from<I>(now.even, next.even), acc),
      acc = _mm512_fmadd_pd(wk[2 * I + 1], lanes_from<I>(now.odd, next.odd), acc)),
     ...);
    return acc;
}

template <std::size_t TAPS>
void halving_run_f(const double* __restrict w, const std::uint8_t* __restrict src, std::uint8_t* __restrict out,
                   std::size_t n) {
    static_assert(TAPS % 2 == 0 && TAPS / 2 <= 8);
    if (n == 0) return;
    __m512d wk[TAPS];
    for (std::size_t t = 0; t < TAPS; ++t) wk[t] = _mm512_set1_pd(w[t]);
    // Block b (outputs 8b .. 8b + 7) reads samples 16b .. 16b + 31; the samples end
    // at 2 (n - 1) + TAPS.
    const std::size_t len = 2 * (n - 1) + TAPS;
    const std::size_t blocks = std::min(n / 8, len >= 32 ? (len - 32) / 16 + 1 : 0);
    if (blocks > 0) {
        EvenOdd now = split_16(src, 0);
        for (std::size_t b = 0; b < blocks; ++b) {
            if (b % 4 == 0) prefetch::ahead(src, 64 * b + 4096, 256);
            const EvenOdd next = split_16(src, b + 1);
            const __m512d acc = halving_sum<TAPS>(wk, now, next, std::make_index_sequence<TAPS / 2>{});
            _mm256_storeu_ps(reinterpret_cast<float*>(out + 32 * b), _mm512_maskz_cvtpd_ps(0xFF, acc));
            now = next;
        }
    }
    for (std::size_t j = 8 * blocks; j < n; ++j) {
        const std::uint8_t* s = src + 8 * j;
        double acc = std::fma(w[0], sample<Kind::F>(s, 0), 0.0);
        for (std::size_t t = 1; t < TAPS; ++t) acc = std::fma(w[t], sample<Kind::F>(s, t), acc);
        store<Kind::F>(out, j, acc);
    }
}

// Samples 16b .. 16b + 15 of a line of `len` samples as f64, even and odd apart;
// those at or past `len` are never read (their lanes hold +0.0).
[[gnu::always_inline]] inline EvenOdd split_16_upto(const std::uint8_t* src, std::size_t b, std::size_t len) {
    const std::size_t first = 16 * b;
    if (first >= len) return {_mm512_setzero_pd(), _mm512_setzero_pd()};
    const std::size_t have = std::min<std::size_t>(16, len - first);
    const unsigned mask = (1u << have) - 1u;
    const float* p = reinterpret_cast<const float*>(src + 64 * b);
    const __m512d lo = _mm512_maskz_cvtps_pd(0xFF, _mm256_maskz_loadu_ps(static_cast<__mmask8>(mask), p));
    const __m512d hi = _mm512_maskz_cvtps_pd(0xFF, _mm256_maskz_loadu_ps(static_cast<__mmask8>(mask >> 8), p + 8));
    const __m512i evens = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i odds = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    return {_mm512_permutex2var_pd(lo, evens, hi), _mm512_permutex2var_pd(lo, odds, hi)};
}

// One output row of a resize that halves both ways (see halving_rows in the
// header): per block of eight outputs, the two new lines' horizontal sums (the
// steps of halving_run_f, then the rounding to float), then the vertical sum down
// the older lines and the two new ones (the steps of fused_rows: each word widened
// from its float, exactly), without the new words leaving the registers; they then
// replace the two oldest lines' words. MASKED blocks read only the samples of the
// run and write only its outputs.
template <std::size_t TAPS>
struct HalvingRows {
    static constexpr std::size_t OLD = TAPS - 2;
    __m512d hk[TAPS], vk[TAPS];
    const std::uint8_t* a;
    const std::uint8_t* b;
    float* old[OLD > 0 ? OLD : 1];
    std::uint8_t* out;
    std::size_t n, len;
    EvenOdd now_a, now_b;

    template <bool MASKED>
    [[gnu::always_inline]] inline void block(std::size_t k) {
        const EvenOdd next_a = MASKED ? split_16_upto(a, k + 1, len) : split_16(a, k + 1);
        const EvenOdd next_b = MASKED ? split_16_upto(b, k + 1, len) : split_16(b, k + 1);
        constexpr auto pairs = std::make_index_sequence<TAPS / 2>{};
        const __m256 word_a = _mm512_maskz_cvtpd_ps(0xFF, halving_sum<TAPS>(hk, now_a, next_a, pairs));
        const __m256 word_b = _mm512_maskz_cvtpd_ps(0xFF, halving_sum<TAPS>(hk, now_b, next_b, pairs));
        const std::size_t left = n - 8 * k;
        const auto lanes = static_cast<__mmask8>(MASKED && left < 8 ? (1u << left) - 1u : 0xFFu);
        __m512d acc = _mm512_setzero_pd();
        for (std::size_t i = 0; i < OLD; ++i) {
            const __m256 line = MASKED ? _mm256_maskz_loadu_ps(lanes, old[i] + 8 * k) : _mm256_loadu_ps(old[i] + 8 * k);
            acc = _mm512_fmadd_pd(vk[i], _mm512_maskz_cvtps_pd(0xFF, line), acc);
        }
        acc = _mm512_fmadd_pd(vk[OLD], _mm512_maskz_cvtps_pd(0xFF, word_a), acc);
        acc = _mm512_fmadd_pd(vk[OLD + 1], _mm512_maskz_cvtps_pd(0xFF, word_b), acc);
        const __m256 word = _mm512_maskz_cvtpd_ps(0xFF, acc);
        if constexpr (MASKED) {
            _mm256_mask_storeu_ps(reinterpret_cast<float*>(out + 32 * k), lanes, word);
            if constexpr (OLD > 0) {
                _mm256_mask_storeu_ps(old[0] + 8 * k, lanes, word_a);
                _mm256_mask_storeu_ps(old[1] + 8 * k, lanes, word_b);
            }
        } else {
            _mm256_storeu_ps(reinterpret_cast<float*>(out + 32 * k), word);
            if constexpr (OLD > 0) {
                _mm256_storeu_ps(old[0] + 8 * k, word_a);
                _mm256_storeu_ps(old[1] + 8 * k, word_b);
            }
        }
        now_a = next_a;
        now_b = next_b;
    }
};

template <std::size_t TAPS>
void halving_rows_f(const double* __restrict hw, const double* __restrict vw, const std::uint8_t* const* src,
                    float* const* older, std::uint8_t* __restrict out, std::size_t n, const std::uint8_t* const* next) {
    static_assert(TAPS % 2 == 0 && TAPS >= 2 && TAPS / 2 <= 8);
    if (n == 0) return;
    HalvingRows<TAPS> r;
    for (std::size_t t = 0; t < TAPS; ++t) {
        r.hk[t] = _mm512_set1_pd(hw[t]);
        r.vk[t] = _mm512_set1_pd(vw[t]);
    }
    r.a = src[0];
    r.b = src[1];
    for (std::size_t i = 0; i < HalvingRows<TAPS>::OLD; ++i) r.old[i] = older[i];
    r.out = out;
    r.n = n;
    // Block k (outputs 8k .. 8k + 7) reads samples 16k .. 16k + 31; the samples end
    // at 2 (n - 1) + TAPS. The blocks before `whole` read and write in range.
    r.len = 2 * (n - 1) + TAPS;
    const std::size_t whole = std::min(n / 8, r.len >= 32 ? (r.len - 32) / 16 + 1 : 0);
    r.now_a = whole > 0 ? split_16(r.a, 0) : split_16_upto(r.a, 0, r.len);
    r.now_b = whole > 0 ? split_16(r.b, 0) : split_16_upto(r.b, 0, r.len);
    // Every fourth block asks for the source bytes of four blocks: near ones into
    // the first-level cache, far ones (about a line ahead) into the second. Past
    // the end of this row's lines the stream goes on in the next row's (`next`), so
    // that a row does not start on lines nobody asked for.
    const std::size_t span = 4 * r.len;
    for (std::size_t k = 0; k < whole; ++k) {
        if (k % 4 == 0) {
            stream_ahead<3>(r.a, r.b, next, 64 * k + NEAR_BYTES, span);
            stream_ahead<1>(r.a, r.b, next, 64 * k + FAR_BYTES, span);
        }
        r.template block<false>(k);
    }
    for (std::size_t k = whole; k < (n + 7) / 8; ++k) r.template block<true>(k);
}

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

// The same halving rows on processors with AVX2 and FMA but no AVX-512: four
// outputs a block, one 256-bit f64 vector. Tap pair i of outputs 4k .. 4k + 3
// reads the even and odd samples of the eight from 8k + 2i on. Those are widened
// four at a time straight from memory (the widening of a register is about twice
// as slow on the processors measured, and moving f64 lanes across the two halves
// of a register slower still), so the halves come apart within each 128-bit half:
// the vector's lanes are outputs 0, 2, 1, 3 of the block. The arithmetic is lane
// for lane that of halving_rows_f: fma(w[0], s, +0.0), fma(w[t], s, sum) in tap
// order, one rounding to float for each new line's word, which is widened back
// (exactly) for the vertical sum down the older words and the two new ones, itself
// rounded once.

// The horizontal sums of outputs 4k .. 4k + 3 of the line at `s` (the samples of
// output 4k from s[0] on), rounded to float, in the lanes' order: 0, 2, 1, 3.
template <std::size_t TAPS>
[[gnu::always_inline]] inline __m128 halving_sums_4(const __m256d* hk, const float* s) {
    __m256d acc = _mm256_setzero_pd();
    for (std::size_t i = 0; i < TAPS / 2; ++i) {
        const __m256d lo = _mm256_cvtps_pd(_mm_loadu_ps(s + 2 * i));      // samples 0 1 | 2 3 of the pair
        const __m256d hi = _mm256_cvtps_pd(_mm_loadu_ps(s + 2 * i + 4));  // 4 5 | 6 7
        acc = _mm256_fmadd_pd(hk[2 * i], _mm256_unpacklo_pd(lo, hi), acc);      // 0 4 | 2 6
        acc = _mm256_fmadd_pd(hk[2 * i + 1], _mm256_unpackhi_pd(lo, hi), acc);  // 1 5 | 3 7
    }
    return _mm256_cvtpd_ps(acc);
}

// Four words in the lanes' order (0, 2, 1, 3) put in order, and back: the same
// exchange of the middle two.
[[gnu::always_inline]] inline __m128 lanes_in_order(__m128 words) {
    return _mm_shuffle_ps(words, words, _MM_SHUFFLE(3, 1, 2, 0));
}

// The same sums, in order.
template <std::size_t TAPS>
[[gnu::always_inline]] inline __m128 halving_words_4(const __m256d* hk, const float* s) {
    return lanes_in_order(halving_sums_4<TAPS>(hk, s));
}

// The horizontal pass alone over a run of halving windows (halving_run_f's AVX2
// twin): blocks of four outputs, the rest one by one with the same steps.
template <std::size_t TAPS>
void halving_run_f3(const double* __restrict w, const std::uint8_t* __restrict src, std::uint8_t* __restrict out,
                    std::size_t n) {
    __m256d wk[TAPS];
    for (std::size_t t = 0; t < TAPS; ++t) wk[t] = _mm256_set1_pd(w[t]);
    const float* s = reinterpret_cast<const float*>(src);
    float* o = reinterpret_cast<float*>(out);
    // Block k reads samples 8k .. 8k + TAPS + 5, within the run's 2 (n - 1) + TAPS
    // while its four outputs are.
    const std::size_t whole = n / 4;
    for (std::size_t k = 0; k < whole; ++k) {
        if (k % 16 == 0) prefetch::ahead(src, 32 * k + 2048, 512);
        _mm_storeu_ps(o + 4 * k, halving_words_4<TAPS>(wk, s + 8 * k));
    }
    for (std::size_t j = 4 * whole; j < n; ++j) {
        const std::uint8_t* p = src + 8 * j;
        double acc = std::fma(w[0], sample<Kind::F>(p, 0), 0.0);
        for (std::size_t t = 1; t < TAPS; ++t) acc = std::fma(w[t], sample<Kind::F>(p, t), acc);
        store<Kind::F>(out, j, acc);
    }
}

// Blocks per stretch of halving_rows_f3. A stretch runs in two passes: first, block
// by block, the sum down the older words (the first taps - 2 steps of each vertical
// sum, kept as f64) and the two new lines' words, written over the two oldest
// lines' words once those are summed; then the rest of each vertical sum, down the
// new words. The new words stay in the lanes' order in the older lines (they are
// the next rows' older words), so only the outputs are put in order. On one core of
// an AMD EPYC (Zen 3) the block is bounded by its widenings, lane exchanges and
// roundings to float, not by its fused multiply-adds (12 a block, 6 cycles of the
// two units that take them, out of about 15): one loop doing both passes per block
// measured about a tenth slower; the new words put in order before going down (an
// exchange per line), or summed in a buffer of the stretch and copied into the older
// lines afterwards, each about a twentieth slower.
inline constexpr std::size_t HALVING_STRETCH = 32;

template <std::size_t TAPS>
void halving_rows_f3(const double* __restrict hw, const double* __restrict vw, const std::uint8_t* const* src,
                     float* const* older, std::uint8_t* __restrict out, std::size_t n, const std::uint8_t* const* next) {
    static_assert(TAPS % 2 == 0 && TAPS >= 2 && TAPS <= 12);
    constexpr std::size_t OLD = TAPS - 2;
    if (n == 0) return;
    __m256d hk[TAPS], vk[TAPS];
    for (std::size_t t = 0; t < TAPS; ++t) {
        hk[t] = _mm256_set1_pd(hw[t]);
        vk[t] = _mm256_set1_pd(vw[t]);
    }
    const float* a = reinterpret_cast<const float*>(src[0]);
    const float* b = reinterpret_cast<const float*>(src[1]);
    float* o = reinterpret_cast<float*>(out);
    // Block k reads samples 8k .. 8k + TAPS + 5; the line's samples end at
    // 2 (n - 1) + TAPS, so the blocks of four whole outputs read in range.
    const std::size_t whole = n / 4;
    const std::size_t span = 4 * (2 * (n - 1) + TAPS);
    // The new words go over the two oldest lines' words, or with no older lines
    // into words[] for the stretch.
    alignas(16) float words[2][OLD > 0 ? 1 : 4 * HALVING_STRETCH];
    alignas(32) double upper[OLD > 0 ? 4 * HALVING_STRETCH : 1];
    for (std::size_t k0 = 0; k0 < whole; k0 += HALVING_STRETCH) {
        const std::size_t k1 = std::min(whole, k0 + HALVING_STRETCH);
        const auto new_word = [&](std::size_t r, std::size_t k) {
            if constexpr (OLD > 0)
                return older[r] + 4 * k;
            else
                return words[r] + 4 * (k - k0);
        };
        for (std::size_t k = k0; k < k1; ++k) {
            // Every eighth block asks for the source bytes of eight blocks about a
            // line ahead, into the second-level cache (nearer requests as well, as
            // the AVX-512 rows make, measured slower here: the arithmetic, not
            // memory, bounds these rows).
            if (k % 8 == 0) stream_ahead<1>(src[0], src[1], next, 32 * k + FAR_BYTES, span);
            if constexpr (OLD > 0) {
                __m256d acc = _mm256_setzero_pd();
                for (std::size_t i = 0; i < OLD; ++i)
                    acc = _mm256_fmadd_pd(vk[i], _mm256_cvtps_pd(_mm_loadu_ps(older[i] + 4 * k)), acc);
                _mm256_store_pd(upper + 4 * (k - k0), acc);
            }
            _mm_storeu_ps(new_word(0, k), halving_sums_4<TAPS>(hk, a + 8 * k));
            _mm_storeu_ps(new_word(1, k), halving_sums_4<TAPS>(hk, b + 8 * k));
        }
        for (std::size_t k = k0; k < k1; ++k) {
            __m256d acc = _mm256_setzero_pd();
            if constexpr (OLD > 0) acc = _mm256_load_pd(upper + 4 * (k - k0));
            acc = _mm256_fmadd_pd(vk[OLD], _mm256_cvtps_pd(_mm_loadu_ps(new_word(0, k))), acc);
            acc = _mm256_fmadd_pd(vk[OLD + 1], _mm256_cvtps_pd(_mm_loadu_ps(new_word(1, k))), acc);
            _mm_storeu_ps(o + 4 * k, lanes_in_order(_mm256_cvtpd_ps(acc)));
        }
    }
    // The last outputs (fewer than four), one by one with the same steps; their
    // words in the older lines stay in the plain order.
    for (std::size_t j = 4 * whole; j < n; ++j) {
        float w[2];
        for (std::size_t r = 0; r < 2; ++r) {
            const std::uint8_t* p = src[r] + 8 * j;
            double acc = std::fma(hw[0], sample<Kind::F>(p, 0), 0.0);
            for (std::size_t t = 1; t < TAPS; ++t) acc = std::fma(hw[t], sample<Kind::F>(p, t), acc);
            w[r] = static_cast<float>(acc);
        }
        double acc = 0.0;
        for (std::size_t i = 0; i < OLD; ++i) acc = std::fma(vw[i], static_cast<double>(older[i][j]), acc);
        acc = std::fma(vw[OLD], static_cast<double>(w[0]), acc);
        acc = std::fma(vw[OLD + 1], static_cast<double>(w[1]), acc);
        o[j] = static_cast<float>(acc);
        if constexpr (OLD > 0) {
            older[0][j] = w[0];
            older[1][j] = w[1];
        }
    }
}

// The order halving_rows_f3 keeps the older words in: each whole block of four in
// the lanes' order.
void halving_order_f3(std::size_t lines, float* const* older, std::size_t n) {
    for (std::size_t i = 0; i < lines; ++i)
        for (std::size_t k = 0; k < n / 4; ++k)
            _mm_storeu_ps(older[i] + 4 * k, lanes_in_order(_mm_loadu_ps(older[i] + 4 * k)));
}

#pragma GCC pop_options

// Whether halving_run_f (or its AVX2 twin) takes this shape, and then runs it.
bool halving_run(std::uint64_t step, std::size_t taps, const double* w, const std::uint8_t* src, std::uint8_t* out,
                 std::size_t n) {
    if (step != 2 || !pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3)) return false;
    if (!pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4)) {
        switch (taps) {
            case 2: halving_run_f3<2>(w, src, out, n); return true;
            case 4: halving_run_f3<4>(w, src, out, n); return true;
            case 8: halving_run_f3<8>(w, src, out, n); return true;
            case 12: halving_run_f3<12>(w, src, out, n); return true;
            default: return false;
        }
    }
    switch (taps) {
        case 2: halving_run_f<2>(w, src, out, n); return true;
        case 4: halving_run_f<4>(w, src, out, n); return true;
        case 8: halving_run_f<8>(w, src, out, n); return true;
        case 12: halving_run_f<12>(w, src, out, n); return true;
        default: return false;
    }
}

bool rows_available(std::size_t taps) noexcept {
    return pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3) &&
           (taps == 2 || taps == 4 || taps == 8 || taps == 12);
}

void rows_order(std::size_t taps, float* const* older, std::size_t n) noexcept {
    // Only the AVX2 rows keep their own order (see halving_rows_f3).
    if (taps >= 2 && rows_available(taps) && !pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4))
        halving_order_f3(taps - 2, older, n);
}

void rows_run(std::size_t taps, const double* hw, const double* vw, const std::uint8_t* const* src,
              float* const* older, std::uint8_t* out, std::size_t n, const std::uint8_t* const* next) {
    if (!pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4)) {
        switch (taps) {
            case 2: return halving_rows_f3<2>(hw, vw, src, older, out, n, next);
            case 4: return halving_rows_f3<4>(hw, vw, src, older, out, n, next);
            case 8: return halving_rows_f3<8>(hw, vw, src, older, out, n, next);
            case 12: return halving_rows_f3<12>(hw, vw, src, older, out, n, next);
            default: assert(false && "no halving rows for this window");
        }
        return;
    }
    switch (taps) {
        case 2: return halving_rows_f<2>(hw, vw, src, older, out, n, next);
        case 4: return halving_rows_f<4>(hw, vw, src, older, out, n, next);
        case 8: return halving_rows_f<8>(hw, vw, src, older, out, n, next);
        case 12: return halving_rows_f<12>(hw, vw, src, older, out, n, next);
        default: assert(false && "no halving rows for this window");
    }
}
#else
bool halving_run(std::uint64_t, std::size_t, const double*, const std::uint8_t*, std::uint8_t*, std::size_t) {
    return false;
}
bool rows_available(std::size_t) noexcept { return false; }
void rows_order(std::size_t, float* const*, std::size_t) noexcept {}
void rows_run(std::size_t, const double*, const double*, const std::uint8_t* const*, float* const*, std::uint8_t*,
              std::size_t, const std::uint8_t* const*) {
    assert(false && "no halving rows on this processor");
}
#endif

template <Kind K>
[[gnu::always_inline]] inline void run_shapes(std::uint64_t step, std::size_t taps, const double* w,
                                              const std::uint8_t* src, std::uint8_t* out, std::size_t n) {
    [[maybe_unused]] const bool known = with_fixed_shape(
        step, taps, [&]<std::uint64_t STEP, std::size_t TAPS>() { run_body<K, STEP, TAPS>(w, src, out, n); });
    assert(known && "no fixed kernel for this shape");
}

PICTOR_CLONED_WIDE(void, fixed_run_f,
                   (std::uint64_t step, std::size_t taps, const double* w, const std::uint8_t* src, std::uint8_t* out,
                    std::size_t n),
                   (step, taps, w, src, out, n)) {
    run_shapes<Kind::F>(step, taps, w, src, out, n);
}
PICTOR_CLONED_WIDE(void, fixed_run_i,
                   (std::uint64_t step, std::size_t taps, const double* w, const std::uint8_t* src, std::uint8_t* out,
                    std::size_t n),
                   (step, taps, w, src, out, n)) {
    run_shapes<Kind::I>(step, taps, w, src, out, n);
}

template <Kind K, std::size_t TAPS>
[[gnu::always_inline]] inline void rows_body(const double* __restrict w, const std::uint8_t* __restrict base,
                                             std::size_t stride, std::uint8_t* __restrict out, std::size_t width) {
    double wk[TAPS];
    const std::uint8_t* rows[TAPS];
    for (std::size_t k = 0; k < TAPS; ++k) {
        wk[k] = w[k];
        rows[k] = base + k * stride;
    }
    for (std::size_t x = 0; x < width; ++x) {
        double acc = std::fma(wk[0], sample<K>(rows[0], x), 0.0);
        for (std::size_t k = 1; k < TAPS; ++k) acc = std::fma(wk[k], sample<K>(rows[k], x), acc);
        store<K>(out, x, acc);
    }
}

template <Kind K>
[[gnu::always_inline]] inline void rows_taps(std::size_t taps, const double* w, const std::uint8_t* base,
                                             std::size_t stride, std::uint8_t* out, std::size_t width) {
    switch (taps) {
        case 1: return rows_body<K, 1>(w, base, stride, out, width);
        case 2: return rows_body<K, 2>(w, base, stride, out, width);
        case 3: return rows_body<K, 3>(w, base, stride, out, width);
        case 4: return rows_body<K, 4>(w, base, stride, out, width);
        case 5: return rows_body<K, 5>(w, base, stride, out, width);
        case 6: return rows_body<K, 6>(w, base, stride, out, width);
        case 7: return rows_body<K, 7>(w, base, stride, out, width);
        case 8: return rows_body<K, 8>(w, base, stride, out, width);
        default: assert(false && "too many taps for one sweep");
    }
}

PICTOR_CLONED_WIDE(void, fused_rows_f,
                   (std::size_t taps, const double* w, const std::uint8_t* base, std::size_t stride,
                    std::uint8_t* out, std::size_t width),
                   (taps, w, base, stride, out, width)) {
    rows_taps<Kind::F>(taps, w, base, stride, out, width);
}
PICTOR_CLONED_WIDE(void, fused_rows_i,
                   (std::size_t taps, const double* w, const std::uint8_t* base, std::size_t stride,
                    std::uint8_t* out, std::size_t width),
                   (taps, w, base, stride, out, width)) {
    rows_taps<Kind::I>(taps, w, base, stride, out, width);
}

}  // namespace

std::int32_t round_to_i32(double acc) noexcept {
    const double r = acc < 0.0 ? std::trunc(acc - 0.5) : std::trunc(acc + 0.5);
    return numeric::saturating_cast<std::int32_t>(r);
}

bool has_fixed_run(std::uint64_t step, std::size_t taps) noexcept {
    return with_fixed_shape(step, taps, []<std::uint64_t, std::size_t>() {});
}

void fixed_run(Kind kind, std::uint64_t step, std::size_t taps, const double* w, const std::uint8_t* src,
               std::uint8_t* out, std::size_t n) {
    if (kind == Kind::I)
        fixed_run_i(step, taps, w, src, out, n);
    else if (!halving_run(step, taps, w, src, out, n))
        fixed_run_f(step, taps, w, src, out, n);
}

bool has_halving_rows(std::size_t taps) noexcept { return rows_available(taps); }

void halving_rows(std::size_t taps, const double* hw, const double* vw, const std::uint8_t* const* src,
                  float* const* older, std::uint8_t* out, std::size_t n, const std::uint8_t* const* next) {
    rows_run(taps, hw, vw, src, older, out, n, next);
}

void halving_rows_order(std::size_t taps, float* const* older, std::size_t n) noexcept { rows_order(taps, older, n); }

void fused_rows(Kind kind, std::size_t taps, const double* w, const std::uint8_t* base, std::size_t stride,
                std::uint8_t* out, std::size_t width) {
    if (kind == Kind::F)
        fused_rows_f(taps, w, base, stride, out, width);
    else
        fused_rows_i(taps, w, base, stride, out, width);
}

}  // namespace vellum::ops::resize::float_runs
