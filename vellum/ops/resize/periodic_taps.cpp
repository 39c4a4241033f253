// Whole-row taps over a run of equally shaped windows: see periodic_taps.hpp.
#include "vellum/ops/resize/periodic_taps.hpp"

#include <algorithm>
#include <cstring>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/tap_sweeps.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::ops::resize::periodic_taps {

namespace {

using vlm_resize::FilterCoeffs;

PICTOR_CLONED_WIDE(void, first_tap,
              (std::int32_t* __restrict acc, const std::uint8_t* __restrict s, std::int32_t w, std::size_t len),
              (acc, s, w, len)) {
    for (std::size_t i = 0; i < len; ++i) acc[i] = w * s[i];
}
PICTOR_CLONED_WIDE(void, next_tap,
              (std::int32_t* __restrict acc, const std::uint8_t* __restrict s, std::int32_t w, std::size_t len),
              (acc, s, w, len)) {
    for (std::size_t i = 0; i < len; ++i) acc[i] += w * s[i];
}
// Two taps per sweep: the sums are read and written half as often.
PICTOR_CLONED_WIDE(void, next_two_taps,
              (std::int32_t* __restrict acc, const std::uint8_t* __restrict s0, std::int32_t w0,
               const std::uint8_t* __restrict s1, std::int32_t w1, std::size_t len),
              (acc, s0, w0, s1, w1, len)) {
    for (std::size_t i = 0; i < len; ++i) acc[i] += w0 * s0[i] + w1 * s1[i];
}
PICTOR_CLONED_WIDE(void, clip_row, (std::uint8_t* __restrict o, const std::int32_t* __restrict acc, std::size_t len),
              (o, acc, len)) {
    for (std::size_t i = 0; i < len; ++i) o[i] = fixed_point::clip8(acc[i]);
}

// Pixels 0, k, 2k, ... (count of them) of `src` side by side in `dst`. Factors 3
// and 4 get their own loops with constant strides, which the compiler turns into
// byte shuffles.
template <std::size_t CH, std::size_t K>
[[gnu::always_inline]] inline void split_fixed(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst,
                                               std::size_t count) {
    for (std::size_t q = 0; q < count; ++q)
        for (std::size_t c = 0; c < CH; ++c) dst[q * CH + c] = src[q * K * CH + c];
}
PICTOR_CLONED_TEMPLATE((template <std::size_t CH>), (CH), void, split_phase,
                       (const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, std::size_t k,
                        std::size_t count),
                       (src, dst, k, count)) {
    if (k == 3) return split_fixed<CH, 3>(src, dst, count);
    if (k == 4) return split_fixed<CH, 4>(src, dst, count);
    // Otherwise three-byte pixels move as four-byte words, the last as three bytes:
    // the extra byte read is the next source pixel's (inside the row), the extra
    // byte written is the next phase pixel's, written right after.
    if (count == 0) return;
    constexpr std::size_t MOVE = CH == 3 ? 4 : CH;
    for (std::size_t q = 0; q + 1 < count; ++q) std::memcpy(dst + q * CH, src + q * k * CH, MOVE);
    std::memcpy(dst + (count - 1) * CH, src + (count - 1) * k * CH, CH);
}

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v4")

// All four phases of a three-byte row shrunk by 4 in one pass, on processors with
// AVX-512: sixteen source pixels (48 bytes) at a time, each 128-bit lane gets four
// consecutive pixels (one per phase), widened to words, transposed so that lane r
// holds phase r's four pixels, narrowed back to three bytes each, and the lane's
// 12 bytes stored at the phase's next four pixels (a 16-byte store: the 4 bytes
// past them are written again by the next step). The source holds `pixels`
// pixels and the shortest phase `fewest`. Returns how many pixels of every phase
// it wrote (a multiple of 4); the caller copies the rest. The permutes and lane
// extracts take their zero-masked forms with every lane selected (the same
// instructions): the plain ones start from an "undefined" register that GCC 12
// reports as used uninitialised.
std::size_t quarters_rgb(const std::uint8_t* __restrict src, std::size_t pixels, std::uint8_t* const* dst,
                         std::size_t fewest) {
    // Lane i: source dwords 3i .. 3i + 3 (pixels 4i .. 4i + 3 and a spare byte).
    const __m512i spread = _mm512_setr_epi32(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12);
    // In each lane, pixel j's three bytes into word j (a zero fourth byte).
    const int w0 = int(0xFF020100u), w1 = int(0xFF050403u), w2 = int(0xFF080706u), w3 = int(0xFF0B0A09u);
    const __m512i widen = _mm512_setr_epi32(w0, w1, w2, w3, w0, w1, w2, w3, w0, w1, w2, w3, w0, w1, w2, w3);
    // Word j of lane i to word i of lane j.
    const __m512i transpose = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
    const int n0 = 0x04020100, n1 = 0x09080605, n2 = 0x0E0D0C0A, n3 = -1;
    const __m512i narrow = _mm512_setr_epi32(n0, n1, n2, n3, n0, n1, n2, n3, n0, n1, n2, n3, n0, n1, n2, n3);
    std::size_t q = 0;
    // A step reads source bytes 12 q .. 12 q + 63 and writes 3 q .. 3 q + 15 of each
    // phase.
    for (; 4 * q + 22 <= pixels && 3 * q + 16 <= 3 * fewest; q += 4) {
        const __m512i raw = _mm512_loadu_si512(src + 12 * q);
        const __m512i words = _mm512_shuffle_epi8(_mm512_maskz_permutexvar_epi32(0xFFFF, spread, raw), widen);
        const __m512i phases = _mm512_shuffle_epi8(_mm512_maskz_permutexvar_epi32(0xFFFF, transpose, words), narrow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[0] + 3 * q), _mm512_maskz_extracti32x4_epi32(0xF, phases, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[1] + 3 * q), _mm512_maskz_extracti32x4_epi32(0xF, phases, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2] + 3 * q), _mm512_maskz_extracti32x4_epi32(0xF, phases, 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[3] + 3 * q), _mm512_maskz_extracti32x4_epi32(0xF, phases, 3));
    }
    return q;
}

#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

// The same on processors with AVX2 alone, the same pixels at each step: each 128-bit
// half gets four consecutive pixels, as words of three bytes and one spare (two
// halves a register, two registers the 16 pixels), the words are transposed across
// the four halves so that each half holds one phase's four pixels, and narrowed
// back to three bytes each.
// Source bytes p .. p + 11 and p + 12 .. p + 23 in the two halves (each half reads 16).
[[gnu::always_inline]] inline __m256i twelve_twice(const std::uint8_t* p) {
    return _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(p + 12), reinterpret_cast<const __m128i*>(p));
}

std::size_t quarters_rgb_avx2(const std::uint8_t* __restrict src, std::size_t pixels, std::uint8_t* const* dst,
                              std::size_t fewest) {
    // In each half, pixel j's three bytes and the next byte into word j.
    const __m256i words = _mm256_setr_epi8(0, 1, 2, 3, 3, 4, 5, 6, 6, 7, 8, 9, 9, 10, 11, 12, 0, 1, 2, 3, 3, 4, 5, 6,
                                           6, 7, 8, 9, 9, 10, 11, 12);
    // Words 0 4 1 5 | 2 6 3 7: pixels j and j + 4 of a register side by side.
    const __m256i pairs = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    const __m256i narrow = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                            8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    std::size_t q = 0;
    // The steps of quarters_rgb (they read source bytes 12 q .. 12 q + 51 here).
    for (; 4 * q + 22 <= pixels && 3 * q + 16 <= 3 * fewest; q += 4) {
        const std::uint8_t* at = src + 12 * q;
        // Pixels 0-3 | 4-7 and 8-11 | 12-15, then 0 4 1 5 | 2 6 3 7 and 8 12 9 13 | 10 14 11 15.
        const __m256i a = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(twelve_twice(at), words), pairs);
        const __m256i b = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(twelve_twice(at + 24), words), pairs);
        // Phases 0 | 2 and 1 | 3.
        const __m256i even = _mm256_shuffle_epi8(_mm256_unpacklo_epi64(a, b), narrow);
        const __m256i odd = _mm256_shuffle_epi8(_mm256_unpackhi_epi64(a, b), narrow);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[0] + 3 * q), _mm256_castsi256_si128(even));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[1] + 3 * q), _mm256_castsi256_si128(odd));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[2] + 3 * q), _mm256_extracti128_si256(even, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst[3] + 3 * q), _mm256_extracti128_si256(odd, 1));
    }
    return q;
}

#pragma GCC pop_options
#endif

// The longest run of columns with taps, equal weights and windows `step` apart.
template <typename Table>
std::optional<Run> longest_run(const Table& c) {
    const std::size_t n = c.tap_count.size();
    Run best;
    std::size_t x = 0;
    while (x + 1 < n) {
        if (c.tap_count[x] == 0 || c.xmin[x + 1] <= c.xmin[x]) {
            ++x;
            continue;
        }
        const std::uint64_t step = c.xmin[x + 1] - c.xmin[x];
        std::size_t e = x + 1;
        while (e < n && c.xmin[e] == c.xmin[e - 1] + step && same_weights(c, x, e)) ++e;
        if (e - x > best.x1 - best.x0) best = Run{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(e), step};
        x = e;
    }
    if (best.x1 - best.x0 < MIN_RUN) return std::nullopt;
    return best;
}

}  // namespace

std::optional<Run> find_run(const FilterCoeffs& c) { return longest_run(c); }
std::optional<Run> find_run(const vlm_resize::FilterCoeffsF64& c) { return longest_run(c); }

void run_row(const Run& run, const FilterCoeffs& c, const std::int32_t* w32, const std::uint8_t* row,
             std::size_t ch, std::uint8_t* out, Scratch& scratch) {
    const std::size_t k = static_cast<std::size_t>(run.step);
    const std::size_t cols = run.x1 - run.x0;
    const std::size_t taps = static_cast<std::size_t>(c.tap_count[run.x0]);
    const std::uint64_t first = c.xmin[run.x0];
    // Tap t of column x0 + j reads pixel first + t + j k = first + r + (q + j) k with
    // r = t mod k, q = t div k: phase r holds, at index i, pixel first + r + i k.
    // Every pixel read lies inside the run's windows.
    const std::size_t per_phase = (taps - 1) / k + cols;
    const std::size_t phase_bytes = per_phase * ch;
    const std::size_t len = cols * ch;
    scratch.phases.resize(k * phase_bytes);
    const std::uint8_t* src = row + first * ch;
    // Phase r is read up to index (taps - 1 - r) / k + cols - 1 (its last tap in
    // the run's last column); phases r >= taps are never read.
    std::size_t done = 0;  // pixels of every phase already written
#if PICTOR_HAS_CLONES
    if (ch == 3 && k == 4 && taps >= 4 && pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3)) {
        std::uint8_t* dst[4];
        for (std::size_t r = 0; r < 4; ++r) dst[r] = scratch.phases.data() + r * phase_bytes;
        // Phase 3 has the fewest pixels; the source pixels are those of the run's windows.
        const std::size_t pixels = (cols - 1) * k + taps, fewest = (taps - 4) / k + cols;
        done = pictor::cpu::at_least(pictor::cpu::Level::X86_64_V4) ? quarters_rgb(src, pixels, dst, fewest)
                                                                    : quarters_rgb_avx2(src, pixels, dst, fewest);
    }
#endif
    for (std::size_t r = 0; r < std::min(k, taps); ++r) {
        const std::size_t count = (taps - 1 - r) / k + cols - done;
        std::uint8_t* dst = scratch.phases.data() + r * phase_bytes + done * ch;
        const std::uint8_t* from = src + done * k * ch;
        switch (ch) {
            case 1: split_phase<1>(from + r, dst, k, count); break;
            case 2: split_phase<2>(from + r * 2, dst, k, count); break;
            case 3: split_phase<3>(from + r * 3, dst, k, count); break;
            default: split_phase<4>(from + r * 4, dst, k, count); break;
        }
    }
    const std::int32_t* w = w32 + c.weight_offset[run.x0];
    const auto tap = [&](std::size_t t) { return scratch.phases.data() + (t % k) * phase_bytes + (t / k) * ch; };
    if (mirror_words::split(w, taps, scratch.mirrored)) {
        scratch.rows.resize(taps);
        for (std::size_t t = 0; t < taps; ++t) scratch.rows[t] = tap(t);
        mirror_words::sum_rows(out, scratch.rows.data(), scratch.mirrored, len);
        return;
    }
    scratch.acc.resize(len);
    std::int32_t* acc = scratch.acc.data();
    bool symmetric = taps >= 8;
    for (std::size_t t = 0; symmetric && t < taps / 2; ++t) symmetric = w[t] == w[taps - 1 - t];
    if (symmetric) {
        // Pairs (t, taps - 1 - t), four per sweep, then the pairs and the middle
        // tap left over.
        const std::size_t pairs = taps / 2;
        std::size_t t = 0;
        for (; t + 4 <= pairs; t += 4) {
            const std::uint8_t* s[8];
            for (std::size_t u = 0; u < 4; ++u) {
                s[2 * u] = tap(t + u);
                s[2 * u + 1] = tap(taps - 1 - t - u);
            }
            tap_sweeps::four_pairs(acc, s, w + t, len, t == 0);
        }
        for (; t < pairs; ++t) next_two_taps(acc, tap(t), w[t], tap(taps - 1 - t), w[t], len);
        if (taps % 2 == 1) next_tap(acc, tap(pairs), w[pairs], len);
        clip_row(out, acc, len);
        return;
    }
    first_tap(scratch.acc.data(), tap(0), w[0], len);
    std::size_t t = 1;
    for (; t + 3 < taps; t += 4) {
        const std::uint8_t* s[4] = {tap(t), tap(t + 1), tap(t + 2), tap(t + 3)};
        tap_sweeps::four_taps(scratch.acc.data(), s, w + t, len);
    }
    for (; t + 1 < taps; t += 2) next_two_taps(scratch.acc.data(), tap(t), w[t], tap(t + 1), w[t + 1], len);
    if (t < taps) next_tap(scratch.acc.data(), tap(t), w[t], len);
    clip_row(out, scratch.acc.data(), len);
}

}  // namespace vellum::ops::resize::periodic_taps
