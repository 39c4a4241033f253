// Windows of rows in 16-bit pair multiply-adds: see pair_words.hpp.
#include "vellum/ops/resize/pair_words.hpp"

#include <algorithm>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/word_weights.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::ops::resize::pair_words {

namespace {

using word_weights::half_of;
using word_weights::halves;
using word_weights::high_of;
using word_weights::LOW_BITS;
using word_weights::low_of;

// The sums one at a time, for a call without the vector level or a short row: the
// weights put together again from the split (exact), the clip of the form's shift.
void sum_rows_scalar(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w, std::size_t len) {
    const std::size_t n = w.taps;
    const bool two = !w.hi.empty();
    for (std::size_t i = 0; i < len; ++i) {
        std::int64_t s = 0;
        for (std::size_t t = 0; t < n; ++t) {
            const std::int64_t wt =
                two ? word_weights::joined(w.hi[t / 2], w.lo[t / 2], t) : half_of(w.lo[t / 2], t);
            s += wt * rows[t][i];
        }
        const std::int64_t shifted = (s + (std::int64_t{1} << (w.shift - 1))) >> w.shift;  // floor
        out[i] = static_cast<std::uint8_t>(std::clamp<std::int64_t>(shifted, 0, 255));
    }
}

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

// The sums of 32 outputs from byte i of the rows. Lanes of sums[q] are outputs
// 4q .. 4q + 3 and 16 + 4q .. 16 + 4q + 3 (the order of the byte interleaves, which
// the narrowing packs undo); `.hi` collects the high words of the two-word form.
template <bool TWO>
[[gnu::always_inline]] inline void block(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w,
                                         std::size_t i, __m128i count) {
    const std::size_t n = w.taps, pairs = (n + 1) / 2;
    const __m256i zero = _mm256_setzero_si256();
    __m256i lo[4] = {zero, zero, zero, zero};
    __m256i hi[4] = {zero, zero, zero, zero};
    for (std::size_t j = 0; j < pairs; ++j) {
        // A missing last tap reads the last row again, at weight 0.
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[2 * j] + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows[std::min(2 * j + 1, n - 1)] + i));
        const __m256i first = _mm256_unpacklo_epi8(a, b), second = _mm256_unpackhi_epi8(a, b);
        const __m256i q[4] = {_mm256_unpacklo_epi8(first, zero), _mm256_unpackhi_epi8(first, zero),
                              _mm256_unpacklo_epi8(second, zero), _mm256_unpackhi_epi8(second, zero)};
        const __m256i wl = _mm256_set1_epi32(static_cast<int>(w.lo[j]));
        for (std::size_t k = 0; k < 4; ++k) lo[k] = _mm256_add_epi32(lo[k], _mm256_madd_epi16(q[k], wl));
        if constexpr (TWO) {
            const __m256i wh = _mm256_set1_epi32(static_cast<int>(w.hi[j]));
            for (std::size_t k = 0; k < 4; ++k) hi[k] = _mm256_add_epi32(hi[k], _mm256_madd_epi16(q[k], wh));
        }
    }
    // The shifted sums (wrapping: the true sums fit, see split), then signed
    // saturation to words and the unsigned one to bytes: the clamp to 0 .. 255.
    const __m256i round = _mm256_set1_epi32(1 << (w.shift - 1));
    __m256i s[4];
    for (std::size_t k = 0; k < 4; ++k) {
        __m256i total = lo[k];
        if constexpr (TWO) total = _mm256_add_epi32(_mm256_slli_epi32(hi[k], LOW_BITS), total);
        s[k] = _mm256_sra_epi32(_mm256_add_epi32(total, round), count);
    }
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(s[0], s[1]), _mm256_packs_epi32(s[2], s[3]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
}

template <bool TWO>
void sum_rows_v3(std::uint8_t* out, const std::uint8_t* const* rows, const Weights& w, std::size_t len) {
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(w.shift));
    std::size_t i = 0;
    for (; i + 32 <= len; i += 32) block<TWO>(out, rows, w, i, count);
    // The last block again, ending at the row's end (its bytes come out the same).
    if (i < len) block<TWO>(out, rows, w, len - 32, count);
}

#pragma GCC pop_options
#endif

}  // namespace

bool split(const std::int32_t* w, std::size_t n, Weights& into) {
#if PICTOR_HAS_CLONES
    if (n == 0 || pictor::cpu::level() != pictor::cpu::Level::X86_64_V3) return false;
    // The true sums and partial sums fit (fixed_point::fits_i32); the weights are then
    // below 2^23 in magnitude, so hi is a 16-bit number.
    if (!fixed_point::window_fits_i32(w, n)) return false;
    // The one-word form: the largest power of two that divides every weight, when
    // each multiple is a 16-bit number.
    std::uint32_t bits = 0;
    for (std::size_t t = 0; t < n; ++t) bits |= static_cast<std::uint32_t>(w[t]);
    const int e = word_weights::common_exponent(bits);
    bool one = true;
    for (std::size_t t = 0; t < n && one; ++t) one = word_weights::one_word(w[t], e);
    const std::size_t pairs = (n + 1) / 2;
    into.taps = n;
    into.lo.assign(pairs, 0);
    into.hi.clear();
    const auto at = [&](std::size_t t) { return t < n ? w[t] : 0; };
    if (one) {
        into.shift = static_cast<unsigned>(22 - e);
        for (std::size_t j = 0; j < pairs; ++j)
            into.lo[j] = halves(at(2 * j) / (std::int32_t{1} << e), at(2 * j + 1) / (std::int32_t{1} << e));
        return true;
    }
    into.shift = 22;
    into.hi.assign(pairs, 0);
    for (std::size_t j = 0; j < pairs; ++j) {
        into.hi[j] = halves(high_of(at(2 * j)), high_of(at(2 * j + 1)));
        into.lo[j] = halves(low_of(at(2 * j)), low_of(at(2 * j + 1)));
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
    if (len >= 32 && pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3))
        return w.hi.empty() ? sum_rows_v3<false>(out, rows, w, len) : sum_rows_v3<true>(out, rows, w, len);
#endif
    sum_rows_scalar(out, rows, w, len);
}

}  // namespace vellum::ops::resize::pair_words
