// 256-bit forms of the 2 x 2 boxes of the reduce: see reduce_rows_avx2.hpp.
//
// Every form runs whole steps while a step's bytes are there to read in both
// rows; the last, shorter step is run on copies of what is left, padded with
// zeros, so that nothing past a row is read and nothing past its outputs
// written.
#include "vellum/ops/resize/reduce_rows_avx2.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>

#include <cstring>

namespace vellum::ops::resize::reduce_rows_avx2 {

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

namespace {

// The bytes of each row a step reads, at most (the padded copies of the last step).
constexpr std::size_t STEP_BYTES = 64;

[[gnu::always_inline]] inline __m256i load32(const std::uint8_t* p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
[[gnu::always_inline]] inline __m128i load16(const std::uint8_t* p) noexcept {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
[[gnu::always_inline]] inline void store32(std::uint8_t* p, __m256i v) noexcept {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// The next two source rows (each as long as the rows in work), fetched into the
// cache while these are reduced: the same 64 bytes of each as a step reads of
// these, a row pair ahead of the loads (measured: about a tenth off the halving
// of a large "RGBA" picture, whose rows the processor's own fetching brings in
// too late). Without next rows, the rows in work are named (already cached).
struct Ahead {
    const std::uint8_t* r0;
    const std::uint8_t* r1;
    [[gnu::always_inline]] void fetch(std::size_t at) const noexcept {
        __builtin_prefetch(r0 + at, 0, 3);
        __builtin_prefetch(r1 + at, 0, 3);
    }
};

// Runs `step(a, b, out)` once on copies of the `in` bytes left in each row (the
// rest zero), into a block of 32 bytes, and keeps the first `left` of them.
template <typename Step>
[[gnu::always_inline]] inline void last_step(const std::uint8_t* r0, const std::uint8_t* r1, std::size_t in,
                                             std::uint8_t* out, std::size_t left, Step&& step) noexcept {
    alignas(32) std::uint8_t a[STEP_BYTES] = {}, b[STEP_BYTES] = {}, got[32];
    std::memcpy(a, r0, in);
    std::memcpy(b, r1, in);
    step(a, b, got);
    std::memcpy(out, got, left);
}

// ---------------------------------------------------------------------------
// Plain 8-bit boxes: (p00 + p01 + p10 + p11 + 2) >> 2 for every byte.
//
// A byte shuffle within 128-bit lanes puts the two columns of each output byte
// side by side, and one multiply-add of bytes by 1 sums each pair into a 16-bit
// word (at most 510); the two rows' words are added, rounded and narrowed back.

// The shuffle for pixels of C bytes (one or two pixels per box within four or
// eight bytes; single bytes are already side by side).
template <std::size_t C>
[[gnu::always_inline]] inline __m256i pair_order() noexcept {
    if constexpr (C == 2)
        return _mm256_setr_epi8(0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15,  //
                                0, 2, 1, 3, 4, 6, 5, 7, 8, 10, 9, 11, 12, 14, 13, 15);
    else
        return _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
}

template <std::size_t C>
[[gnu::always_inline]] inline __m256i column_pairs(__m256i bytes, __m256i order) noexcept {
    if constexpr (C != 1) bytes = _mm256_shuffle_epi8(bytes, order);
    return _mm256_maddubs_epi16(bytes, _mm256_set1_epi8(1));
}

// 32 output bytes from 64 bytes of each row (one, two or four bytes a pixel).
template <std::size_t C>
[[gnu::always_inline]] inline void halve_step(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out,
                                              __m256i order) noexcept {
    __m256i half[2];
    for (std::size_t h = 0; h < 2; ++h) {
        const __m256i sum =
            _mm256_add_epi16(column_pairs<C>(load32(r0 + 32 * h), order), column_pairs<C>(load32(r1 + 32 * h), order));
        half[h] = _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
    }
    // Narrowing interleaves the halves' 128-bit lanes; the permute puts them back.
    store32(out, _mm256_permute4x64_epi64(_mm256_packus_epi16(half[0], half[1]), 0xD8));
}

// Three-byte pixels: each 128-bit lane takes four pixels (12 of its 16 bytes) to
// two outputs. The lanes read from bytes 0 and 24 (a) and 12 and 36 (b) of each
// row, so that narrowing a and b together puts outputs 0-11 in the low lane and
// 12-23 in the high one, each followed by the zero words of the unused bytes. 24
// output bytes a step, 52 bytes of each row read.
constexpr std::size_t THREE_IN = 52, THREE_OUT = 24;

[[gnu::always_inline]] inline __m256i two_loads(const std::uint8_t* lo, const std::uint8_t* hi) noexcept {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(lo)), load16(hi), 1);
}

[[gnu::always_inline]] inline void halve3_step(const std::uint8_t* r0, const std::uint8_t* r1,
                                               std::uint8_t* out) noexcept {
    const __m256i order = _mm256_setr_epi8(0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -128, -128, -128, -128,  //
                                           0, 3, 1, 4, 2, 5, 6, 9, 7, 10, 8, 11, -128, -128, -128, -128);
    const __m256i ones = _mm256_set1_epi8(1);
    auto averages = [&](std::size_t lo, std::size_t hi) {
        const __m256i a = _mm256_maddubs_epi16(_mm256_shuffle_epi8(two_loads(r0 + lo, r0 + hi), order), ones);
        const __m256i b = _mm256_maddubs_epi16(_mm256_shuffle_epi8(two_loads(r1 + lo, r1 + hi), order), ones);
        return _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(a, b), _mm256_set1_epi16(2)), 2);
    };
    const __m256i packed = _mm256_packus_epi16(averages(0, 24), averages(12, 36));
    const __m256i tight =
        _mm256_shuffle_epi8(packed, _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -128, -128, -128, -128,  //
                                                     0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13, -128, -128, -128, -128));
    const __m256i v = _mm256_permutevar8x32_epi32(tight, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(v));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 16), _mm256_extracti128_si256(v, 1));
}

template <std::size_t C>
void halve_fixed(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                 Ahead ahead) noexcept {
    const std::size_t total = n * C;
    std::size_t o = 0;
    if constexpr (C == 3) {
        for (; 2 * o + THREE_IN <= 2 * total; o += THREE_OUT) {
            ahead.fetch(2 * o);
            halve3_step(r0 + 2 * o, r1 + 2 * o, out + o);
        }
        // At most 24 output bytes left (a multiple of three below 26).
        if (o < total)
            last_step(r0 + 2 * o, r1 + 2 * o, 2 * (total - o), out + o, total - o,
                      [](const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* got) { halve3_step(a, b, got); });
    } else {
        const __m256i order = C == 1 ? _mm256_setzero_si256() : pair_order<C>();
        for (; o + 32 <= total; o += 32) {
            ahead.fetch(2 * o);
            halve_step<C>(r0 + 2 * o, r1 + 2 * o, out + o, order);
        }
        if (o < total)
            last_step(r0 + 2 * o, r1 + 2 * o, 2 * (total - o), out + o, total - o,
                      [&](const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* got) {
                          halve_step<C>(a, b, got, order);
                      });
    }
}

// ---------------------------------------------------------------------------
// Premultiplied boxes of grey+alpha (C 2) or RGBA (C 4) pixels, 32 output bytes
// a step (eight RGBA or sixteen grey+alpha pixels) from 64 bytes of each row,
// all in registers:
//  - each source byte is widened to a word; a colour word c of alpha a becomes
//    floor(x / 255) for x = c a + 127, which is ((x + 1) * 257) >> 16 for every x
//    up to 255 * 255 + 127 (with x = 255 k + j, j < 255: (x + 1) 257 is
//    65,536 k + 257 (j + 1) - k, and 0 < 257 (j + 1) - k < 65,536); an alpha
//    word a is multiplied by 256 instead, with nothing added, and (256 a * 257)
//    >> 16 is a;
//  - the two rows' words are added, then each box's two pixels, and the box
//    average is (sum + 2) >> 2 as for any box of four;
//  - an average v of alpha A goes back to straight colour as trunc(v r + 2^-10)
//    with r = 255 / max(A, 1) in single precision (the division rounded once, the
//    product and the margin added in one fused step), the quotient
//    alpha_rows::unpremultiply gives: v is at most A (each premultiplied byte is
//    at most its alpha), so r and the fused step put v r + 2^-10 within 2^-15 of
//    v 255 / A + 2^-10, and v 255 / A is whole or at least 1 / A >= 2^-8 below
//    the next whole number; the margin lifts the first kind and cannot lift the
//    second past its floor. A = 0 has v = 0 and gives 0. The alpha words keep v.
//
// Where every alpha byte of a run of steps (below) is 255 the plain steps run:
// each colour byte premultiplies to itself, the box alpha is 255 and v 255 / 255
// is v.

template <std::size_t C>
struct AlphaConstants {
    __m256i alpha_of;     // each colour byte's alpha byte (zero at the alpha bytes), within lanes
    __m256i alpha_high;   // 1 at the alpha bytes: the high bytes of the multipliers
    __m256i rounding;     // 128 in the colour words, 0 in the alpha ones
    __m256i alpha_bytes;  // the alpha bytes of 32 source bytes
    __m256i order;        // pair_order<C>, for the plain steps
};

template <std::size_t C>
[[gnu::always_inline]] inline AlphaConstants<C> alpha_constants() noexcept {
    AlphaConstants<C> k;
    constexpr char Z = -128;  // a shuffle index that gives zero
    if constexpr (C == 4) {
        k.alpha_of = _mm256_setr_epi8(3, 3, 3, Z, 7, 7, 7, Z, 11, 11, 11, Z, 15, 15, 15, Z,  //
                                      3, 3, 3, Z, 7, 7, 7, Z, 11, 11, 11, Z, 15, 15, 15, Z);
        k.alpha_bytes = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
        k.alpha_high = _mm256_set1_epi32(0x01000000);
        k.rounding = _mm256_setr_epi16(128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0, 128, 128, 128, 0);
    } else {
        k.alpha_of = _mm256_setr_epi8(1, Z, 3, Z, 5, Z, 7, Z, 9, Z, 11, Z, 13, Z, 15, Z,  //
                                      1, Z, 3, Z, 5, Z, 7, Z, 9, Z, 11, Z, 13, Z, 15, Z);
        k.alpha_bytes = _mm256_set1_epi16(static_cast<short>(0xFF00));
        k.alpha_high = _mm256_set1_epi16(0x0100);
        k.rounding = _mm256_set1_epi32(128);
    }
    k.order = pair_order<C>();
    return k;
}

// 32 source bytes of one row, widened to words and premultiplied: lo holds bytes
// 0-7 and 16-23, hi bytes 8-15 and 24-31.
template <std::size_t C>
[[gnu::always_inline]] inline void premultiplied(const std::uint8_t* p, const AlphaConstants<C>& k, __m256i& lo,
                                                 __m256i& hi) noexcept {
    const __m256i x = load32(p), zero = _mm256_setzero_si256();
    const __m256i a = _mm256_shuffle_epi8(x, k.alpha_of);
    const __m256i m = _mm256_set1_epi16(257);
    lo = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(x, zero), _mm256_unpacklo_epi8(a, k.alpha_high)),
                         k.rounding),
        m);
    hi = _mm256_mulhi_epu16(
        _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(x, zero), _mm256_unpackhi_epi8(a, k.alpha_high)),
                         k.rounding),
        m);
}

// The box averages of 32 source bytes of each row, as 16 words whose 128-bit
// lanes hold boxes 0 1 | 2 3 (C 4, four words a box) or 0-3 | 4-7 (C 2, two words
// a box) of the eight or sixteen boxes those bytes make.
template <std::size_t C>
[[gnu::always_inline]] inline __m256i box_averages(const std::uint8_t* r0, const std::uint8_t* r1,
                                                   const AlphaConstants<C>& k) noexcept {
    __m256i lo0, hi0, lo1, hi1;
    premultiplied<C>(r0, k, lo0, hi0);
    premultiplied<C>(r1, k, lo1, hi1);
    const __m256i lo = _mm256_add_epi16(lo0, lo1), hi = _mm256_add_epi16(hi0, hi1);
    __m256i sum;
    if constexpr (C == 4) {
        // Two pixels in each 64-bit half: a box is a half of lo and the same half of hi.
        sum = _mm256_add_epi16(_mm256_unpacklo_epi64(lo, hi), _mm256_unpackhi_epi64(lo, hi));
    } else {
        // One pixel a 32-bit word: the even pixels plus the odd ones.
        const __m256 f0 = _mm256_castsi256_ps(lo), f1 = _mm256_castsi256_ps(hi);
        sum = _mm256_add_epi16(_mm256_castps_si256(_mm256_shuffle_ps(f0, f1, _MM_SHUFFLE(2, 0, 2, 0))),
                               _mm256_castps_si256(_mm256_shuffle_ps(f0, f1, _MM_SHUFFLE(3, 1, 3, 1))));
    }
    return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(2)), 2);
}

// trunc(v r + 2^-10) of eight averages, as 32-bit integers.
[[gnu::always_inline]] inline __m256i divided_back(__m256 v, __m256 r) noexcept {
    return _mm256_cvttps_epi32(_mm256_fmadd_ps(v, r, _mm256_set1_ps(0x1p-10f)));
}

[[gnu::always_inline]] inline __m256 reciprocals(__m256 alpha) noexcept {
    return _mm256_div_ps(_mm256_set1_ps(255.0f), _mm256_max_ps(alpha, _mm256_set1_ps(1.0f)));
}

// Two registers of box averages (box_averages' layout) back to straight colour,
// then to bytes in box order.
template <std::size_t C>
[[gnu::always_inline]] inline __m256i straight_bytes(const __m256i (&v)[2]) noexcept {
    const __m256i zero = _mm256_setzero_si256();
    __m256 lo[2], hi[2];  // words 0-3 (lo) and 4-7 (hi) of each lane, widened
    for (std::size_t i = 0; i < 2; ++i) {
        lo[i] = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(v[i], zero));
        hi[i] = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(v[i], zero));
    }
    __m256 r_lo[2], r_hi[2];
    if constexpr (C == 4) {
        // One box a lane: lo[0] holds boxes 0 | 2, hi[0] 1 | 3, lo[1] 4 | 6, hi[1]
        // 5 | 7. Their alphas in one register of reciprocals: 0 4 1 5 | 2 6 3 7.
        const __m256 a0 = _mm256_shuffle_ps(lo[0], hi[0], _MM_SHUFFLE(3, 3, 3, 3));
        const __m256 a1 = _mm256_shuffle_ps(lo[1], hi[1], _MM_SHUFFLE(3, 3, 3, 3));
        const __m256 r = reciprocals(_mm256_blend_ps(a0, a1, 0xAA));
        r_lo[0] = _mm256_shuffle_ps(r, r, _MM_SHUFFLE(0, 0, 0, 0));
        r_hi[0] = _mm256_shuffle_ps(r, r, _MM_SHUFFLE(2, 2, 2, 2));
        r_lo[1] = _mm256_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 1, 1));
        r_hi[1] = _mm256_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 3, 3));
    } else {
        // Two boxes a lane: lo[i] holds boxes 0 1 | 4 5 of v[i], hi[i] 2 3 | 6 7;
        // their alphas 0 1 2 3 | 4 5 6 7.
        for (std::size_t i = 0; i < 2; ++i) {
            const __m256 r = reciprocals(_mm256_shuffle_ps(lo[i], hi[i], _MM_SHUFFLE(3, 1, 3, 1)));
            r_lo[i] = _mm256_shuffle_ps(r, r, _MM_SHUFFLE(1, 1, 0, 0));
            r_hi[i] = _mm256_shuffle_ps(r, r, _MM_SHUFFLE(3, 3, 2, 2));
        }
    }
    __m256i words[2];
    for (std::size_t i = 0; i < 2; ++i) {
        // Narrowing lo and hi together gives v[i]'s layout again; its alpha words are kept.
        const __m256i back = _mm256_packus_epi32(divided_back(lo[i], r_lo[i]), divided_back(hi[i], r_hi[i]));
        words[i] = _mm256_blend_epi16(back, v[i], C == 4 ? 0x88 : 0xAA);
    }
    // Narrowing interleaves the two registers' lanes; the permute puts them back.
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(words[0], words[1]), 0xD8);
}

// Steps are taken in runs of eight: the plain steps where the run is opaque,
// else first every step's box averages, then every step's division back. A step
// of the two together is one long chain of dependent operations, and the
// processor keeps too few of them in flight to overlap one step's chain with the
// next; taken apart, the steps of each half are short and independent (measured:
// a fifth less time an RGBA pixel, a third less a grey+alpha one). One test of
// the alpha bytes a run, not a step, measured a tenth less again.
constexpr std::size_t RUN = 8;

template <std::size_t C>
[[gnu::always_inline]] inline void halve_alpha_run(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out,
                                                   std::size_t steps, const AlphaConstants<C>& k,
                                                   Ahead ahead) noexcept {
    for (std::size_t at = 0; at < 64 * steps; at += 64) ahead.fetch(at);
    __m256i alphas = _mm256_set1_epi8(-1);
    for (std::size_t at = 0; at < 64 * steps; at += 32)
        alphas = _mm256_and_si256(alphas, _mm256_and_si256(load32(r0 + at), load32(r1 + at)));
    if (_mm256_testc_si256(alphas, k.alpha_bytes)) {
        for (std::size_t s = 0; s < steps; ++s) halve_step<C>(r0 + 64 * s, r1 + 64 * s, out + 32 * s, k.order);
        return;
    }
    __m256i v[RUN][2];
    for (std::size_t s = 0; s < steps; ++s) {
        v[s][0] = box_averages<C>(r0 + 64 * s, r1 + 64 * s, k);
        v[s][1] = box_averages<C>(r0 + 64 * s + 32, r1 + 64 * s + 32, k);
    }
    for (std::size_t s = 0; s < steps; ++s) store32(out + 32 * s, straight_bytes<C>(v[s]));
}

template <std::size_t C>
void halve_alpha_fixed(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                       Ahead ahead) noexcept {
    const AlphaConstants<C> k = alpha_constants<C>();
    const std::size_t total = n * C;
    std::size_t o = 0;
    auto at = [&](std::size_t o) { return Ahead{ahead.r0 + 2 * o, ahead.r1 + 2 * o}; };
    for (; o + 32 * RUN <= total; o += 32 * RUN) halve_alpha_run<C>(r0 + 2 * o, r1 + 2 * o, out + o, RUN, k, at(o));
    if (const std::size_t steps = (total - o) / 32; steps != 0) {
        halve_alpha_run<C>(r0 + 2 * o, r1 + 2 * o, out + o, steps, k, at(o));
        o += 32 * steps;
    }
    if (o < total)
        last_step(r0 + 2 * o, r1 + 2 * o, 2 * (total - o), out + o, total - o,
                  [&](const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* got) {
                      halve_alpha_run<C>(a, b, got, 1, k, Ahead{a, b});
                  });
}

// ---------------------------------------------------------------------------
// 2 x 2 boxes of words, eight a step from sixteen words of each row, as the
// 512-bit form computes them (reduce_word_rows.cpp): "F" adds the group
// ((p01 + p00) + p10) + p11 in f32, keeping the running sum's NaN made quiet
// where two meet (plainly when no sample of the step is NaN: no addition meets
// two NaNs then), and gives (g + 0) x 0.25; "I" adds the group wrapping and gives
// (|g| + 2) >> 2 with g's sign.

// keep + other, and where both are NaN keep's NaN made quiet (numeric::add_keeping_nan).
[[gnu::always_inline]] inline __m256 add_keeping_nan(__m256 keep, __m256 other) noexcept {
    const __m256 both =
        _mm256_and_ps(_mm256_cmp_ps(keep, keep, _CMP_UNORD_Q), _mm256_cmp_ps(other, other, _CMP_UNORD_Q));
    const __m256 quiet = _mm256_or_ps(keep, _mm256_castsi256_ps(_mm256_set1_epi32(0x00400000)));
    return _mm256_blendv_ps(_mm256_add_ps(keep, other), quiet, both);
}

template <bool INTEGER>
[[gnu::always_inline]] inline void halve_words_step(const std::uint8_t* r0, const std::uint8_t* r1,
                                                    std::uint8_t* out) noexcept {
    const __m256 a0 = _mm256_loadu_ps(reinterpret_cast<const float*>(r0));
    const __m256 a1 = _mm256_loadu_ps(reinterpret_cast<const float*>(r0 + 32));
    const __m256 b0 = _mm256_loadu_ps(reinterpret_cast<const float*>(r1));
    const __m256 b1 = _mm256_loadu_ps(reinterpret_cast<const float*>(r1 + 32));
    // The even and odd words: boxes 0 1 4 5 | 2 3 6 7, put in order at the end.
    const __m256 p00 = _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 p01 = _mm256_shuffle_ps(a0, a1, _MM_SHUFFLE(3, 1, 3, 1));
    const __m256 p10 = _mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(2, 0, 2, 0));
    const __m256 p11 = _mm256_shuffle_ps(b0, b1, _MM_SHUFFLE(3, 1, 3, 1));
    __m256i words;
    if constexpr (INTEGER) {
        const __m256i g =
            _mm256_add_epi32(_mm256_add_epi32(_mm256_add_epi32(_mm256_castps_si256(p01), _mm256_castps_si256(p00)),
                                              _mm256_castps_si256(p10)),
                             _mm256_castps_si256(p11));
        const __m256i sign = _mm256_srai_epi32(g, 31);
        const __m256i q = _mm256_srli_epi32(_mm256_add_epi32(_mm256_abs_epi32(g), _mm256_set1_epi32(2)), 2);
        words = _mm256_sub_epi32(_mm256_xor_si256(q, sign), sign);
    } else {
        const __m256 nan = _mm256_or_ps(_mm256_cmp_ps(p00, p01, _CMP_UNORD_Q), _mm256_cmp_ps(p10, p11, _CMP_UNORD_Q));
        const __m256 g = _mm256_testz_ps(nan, nan)
                             ? _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(p01, p00), p10), p11)
                             : add_keeping_nan(add_keeping_nan(add_keeping_nan(p01, p00), p10), p11);
        words = _mm256_castps_si256(_mm256_mul_ps(_mm256_add_ps(g, _mm256_setzero_ps()), _mm256_set1_ps(0.25f)));
    }
    store32(out, _mm256_permute4x64_epi64(words, 0xD8));
}

template <bool INTEGER>
void halve_words_fixed(const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                       Ahead ahead) noexcept {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        ahead.fetch(8 * i);
        halve_words_step<INTEGER>(r0 + 8 * i, r1 + 8 * i, out + 4 * i);
    }
    if (i < n)
        last_step(r0 + 8 * i, r1 + 8 * i, 8 * (n - i), out + 4 * i, 4 * (n - i),
                  [](const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* got) {
                      halve_words_step<INTEGER>(a, b, got);
                  });
}

}  // namespace

void halve(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
           const std::uint8_t* next0, const std::uint8_t* next1) noexcept {
    const Ahead ahead{next0 ? next0 : r0, next1 ? next1 : r1};
    switch (ch) {
        case 1: return halve_fixed<1>(r0, r1, out, n, ahead);
        case 2: return halve_fixed<2>(r0, r1, out, n, ahead);
        case 3: return halve_fixed<3>(r0, r1, out, n, ahead);
        default: return halve_fixed<4>(r0, r1, out, n, ahead);
    }
}

void halve_alpha(std::size_t ch, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                 const std::uint8_t* next0, const std::uint8_t* next1) noexcept {
    const Ahead ahead{next0 ? next0 : r0, next1 ? next1 : r1};
    if (ch == 4) return halve_alpha_fixed<4>(r0, r1, out, n, ahead);
    halve_alpha_fixed<2>(r0, r1, out, n, ahead);
}

void halve_words(bool integer, const std::uint8_t* r0, const std::uint8_t* r1, std::uint8_t* out, std::size_t n,
                 const std::uint8_t* next0, const std::uint8_t* next1) noexcept {
    const Ahead ahead{next0 ? next0 : r0, next1 ? next1 : r1};
    if (integer) return halve_words_fixed<true>(r0, r1, out, n, ahead);
    halve_words_fixed<false>(r0, r1, out, n, ahead);
}

#pragma GCC pop_options

}  // namespace vellum::ops::resize::reduce_rows_avx2
#endif
