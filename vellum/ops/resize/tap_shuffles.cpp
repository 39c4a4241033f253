// Repeating windows through byte shuffles and word multiply-adds: see tap_shuffles.hpp.
#include "vellum/ops/resize/tap_shuffles.hpp"

#include <algorithm>
#include <numeric>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/prefetch.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/periodic_taps.hpp"
#include "vellum/ops/resize/word_weights.hpp"

#if PICTOR_HAS_CLONES
#include <immintrin.h>
#endif

namespace vellum::ops::resize::tap_shuffles {

namespace {

using vlm_resize::FilterCoeffs;

using word_weights::halves;
using word_weights::high_of;
using word_weights::LOW_BITS;
using word_weights::low_of;
// A shuffle index that makes its byte 0.
constexpr std::uint8_t ZERO_BYTE = 0x80;

// A run of columns [x0, x1) in which column x + period has the taps and weights of
// column x, its window `advance` pixels further (x + period < x1).
struct Repeat {
    std::uint32_t x0 = 0, x1 = 0;
    std::uint32_t period = 0;
    std::uint64_t advance = 0;
};

// The longest repeating run over all periods up to MAX_PERIOD (the shortest period
// of the longest), columns with taps only.
Repeat longest_repeat(const FilterCoeffs& c) {
    const std::size_t n = c.tap_count.size();
    Repeat best;
    for (std::size_t p = 1; p <= MAX_PERIOD && p < n; ++p) {
        std::size_t x = 0;
        while (x + p < n) {
            const auto repeats = [&](std::size_t y, std::uint64_t q) {
                return c.tap_count[y] != 0 && c.xmin[y + p] >= c.xmin[y] && c.xmin[y + p] - c.xmin[y] == q &&
                       periodic_taps::same_weights(c, y, y + p);
            };
            const std::uint64_t q = c.xmin[x + p] >= c.xmin[x] ? c.xmin[x + p] - c.xmin[x] : 0;
            if (q == 0 || !repeats(x, q)) {
                ++x;
                continue;
            }
            std::size_t e = x + 1;
            while (e + p < n && repeats(e, q)) ++e;
            // Columns [x, e + p) repeat.
            if (e + p - x > best.x1 - best.x0)
                best = Repeat{static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(e + p),
                              static_cast<std::uint32_t>(p), q};
            x = e;
        }
    }
    return best;
}

// The weight of tap k of column x, 0 past its window.
std::int64_t weight(const FilterCoeffs& c, std::size_t x, std::size_t k) {
    return k < c.tap_count[x] ? c.weights[c.weight_offset[x] + k] : 0;
}

void run_row_scalar(const Table& t, const FilterCoeffs& c, const std::uint8_t* row, std::uint8_t* out) {
    const std::size_t ch = t.channels;
    for (std::size_t x = t.x0; x < t.x1; ++x)
        for (std::size_t k = 0; k < ch; ++k) {
            std::int64_t s = 0;
            for (std::size_t j = 0; j < c.tap_count[x]; ++j)
                s += weight(c, x, j) * row[(c.xmin[x] + j) * ch + k];
            out[x * ch + k] = fixed_point::clip8(s);
        }
}

#if PICTOR_HAS_CLONES
#pragma GCC push_options
#pragma GCC target("arch=x86-64-v3")

// The sums of one block: eight output bytes, lanes 0-3 from the 16 source bytes at
// `low`, lanes 4-7 from those at `high`; shifted, not yet clipped.
template <bool TWO, std::size_t PAIRS>
[[gnu::always_inline]] inline __m256i block(const std::uint8_t* low, const std::uint8_t* high,
                                            const std::uint8_t* shuffle, const std::uint32_t* lo,
                                            const std::uint32_t* hi, __m256i round, __m128i count) {
    const __m256i src = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(high),
                                            reinterpret_cast<const __m128i*>(low));
    __m256i sum_lo = _mm256_setzero_si256(), sum_hi = sum_lo;
    for (std::size_t j = 0; j < PAIRS; ++j) {
        const __m256i taps =
            _mm256_shuffle_epi8(src, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(shuffle + 32 * j)));
        sum_lo = _mm256_add_epi32(
            sum_lo, _mm256_madd_epi16(taps, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo + 8 * j))));
        if constexpr (TWO)
            sum_hi = _mm256_add_epi32(
                sum_hi, _mm256_madd_epi16(taps, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi + 8 * j))));
    }
    // Wrapping: the true sums fit (the caller checked the table).
    if constexpr (TWO) sum_lo = _mm256_add_epi32(_mm256_slli_epi32(sum_hi, LOW_BITS), sum_lo);
    return _mm256_sra_epi32(_mm256_add_epi32(sum_lo, round), count);
}

template <bool TWO, std::size_t PAIRS>
void run_row_v3(const Table& t, const std::uint8_t* row, std::uint8_t* out) {
    const __m256i round = _mm256_set1_epi32(static_cast<int>(std::int64_t{1} << (t.shift - 1)));
    const __m128i count = _mm_cvtsi32_si128(static_cast<int>(t.shift));
    const std::int32_t* offset = t.offset.data();
    const std::uint8_t* shuffle = t.shuffle.data();
    const std::uint32_t* lo = t.lo.data();
    const std::uint32_t* hi = TWO ? t.hi.data() : lo;
    std::uint8_t* o = out + std::size_t{t.x0} * t.channels;
    for (std::size_t c = 0; c < t.cycles; ++c) {
        const std::uint8_t* src = row + t.origin + c * t.advance;
        // The row streams from memory: ask for the bytes a few hundred ahead
        // (ops/prefetch.hpp).
        prefetch::ahead(src, 512, t.advance);
        for (std::size_t s = 0; s < t.steps; ++s, o += 32) {
            __m256i sums[4];
            for (std::size_t b = 0; b < 4; ++b) {
                const std::size_t k = 4 * s + b;
                sums[b] = block<TWO, PAIRS>(src + offset[2 * k], src + offset[2 * k + 1], shuffle + 32 * PAIRS * k,
                                            lo + 8 * PAIRS * k, hi + 8 * PAIRS * k, round, count);
            }
            // Signed saturation to words, then unsigned to bytes: the clamp to
            // 0 .. 255. Half h of block b holds bytes 16 h + 4 b .. + 3, so the two
            // packs (within 128-bit halves) put the bytes in order.
            const __m256i bytes =
                _mm256_packus_epi16(_mm256_packs_epi32(sums[0], sums[1]), _mm256_packs_epi32(sums[2], sums[3]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), bytes);
        }
    }
}

template <bool TWO>
void run_row_pairs(const Table& t, const std::uint8_t* row, std::uint8_t* out) {
    switch (t.pairs) {
        case 1: return run_row_v3<TWO, 1>(t, row, out);
        case 2: return run_row_v3<TWO, 2>(t, row, out);
        case 3: return run_row_v3<TWO, 3>(t, row, out);
        default: return run_row_v3<TWO, 4>(t, row, out);
    }
}

#pragma GCC pop_options
#endif

}  // namespace

std::optional<Table> build(const FilterCoeffs& c, std::uint32_t in_w, std::size_t ch) {
#if PICTOR_HAS_CLONES
    if (pictor::cpu::level() != pictor::cpu::Level::X86_64_V3 || ch < 1 || ch > 4) return std::nullopt;
    // Wide windows (shrinks) first, before the search compares them.
    if (std::any_of(c.tap_count.begin(), c.tap_count.end(), [](std::uint64_t n) { return n > MAX_TAPS; }))
        return std::nullopt;
    const Repeat r = longest_repeat(c);
    if (r.period == 0) return std::nullopt;
    // One cycle: the fewest whole periods that fill whole 32-byte stores.
    const std::size_t period_bytes = r.period * ch;
    const std::size_t cycle_bytes = std::lcm(period_bytes, std::size_t{32});
    const std::size_t blocks = cycle_bytes / 8;
    const std::size_t cycle_cols = cycle_bytes / ch;
    if (blocks > MAX_BLOCKS || r.x1 - r.x0 < cycle_cols) return std::nullopt;
    // The widest window of a period, and the weights' form.
    std::size_t taps = 0;
    std::uint64_t bits = 0;
    for (std::size_t x = r.x0; x < r.x0 + r.period; ++x) {
        taps = std::max<std::size_t>(taps, static_cast<std::size_t>(c.tap_count[x]));
        for (std::size_t k = 0; k < c.tap_count[x]; ++k) {
            const std::int64_t w = weight(c, x, k);
            if (w < -(std::int64_t{1} << 23) || w >= (std::int64_t{1} << 23)) return std::nullopt;
            bits |= static_cast<std::uint64_t>(w);
        }
    }
    const int e = word_weights::common_exponent(bits);
    bool one = true;
    for (std::size_t x = r.x0; x < r.x0 + r.period && one; ++x)
        for (std::size_t k = 0; k < c.tap_count[x] && one; ++k) one = word_weights::one_word(weight(c, x, k), e);

    Table t;
    t.channels = ch;
    t.x0 = r.x0;
    t.steps = cycle_bytes / 32;
    t.pairs = (taps + 1) / 2;
    t.two_words = !one;
    t.shift = one ? static_cast<unsigned>(22 - e) : 22;
    t.advance = static_cast<std::size_t>(cycle_bytes / period_bytes * r.advance * ch);
    t.origin = static_cast<std::size_t>(c.xmin[r.x0] * ch);
    t.offset.resize(2 * blocks);
    t.shuffle.assign(32 * t.pairs * blocks, ZERO_BYTE);
    t.lo.assign(8 * t.pairs * blocks, 0);
    if (t.two_words) t.hi.assign(8 * t.pairs * blocks, 0);
    // Byte i of half h of block k: output byte o of the cycle, column x, channel q.
    std::int32_t reach = 0;  // the furthest source byte cycle 0 reads, from the origin
    for (std::size_t k = 0; k < blocks; ++k)
        for (std::size_t h = 0; h < 2; ++h) {
            const std::size_t first = 32 * (k / 4) + 16 * h + 4 * (k % 4);
            std::uint64_t lowest = UINT64_MAX, highest = 0;
            for (std::size_t i = 0; i < 4; ++i) {
                const std::size_t x = r.x0 + (first + i) / ch, q = (first + i) % ch;
                lowest = std::min(lowest, c.xmin[x] * ch + q);
                highest = std::max(highest, (c.xmin[x] + c.tap_count[x] - 1) * ch + q);
            }
            if (lowest < t.origin || highest - lowest >= 16) return std::nullopt;
            const auto from = static_cast<std::int32_t>(lowest - t.origin);
            t.offset[2 * k + h] = from;
            reach = std::max(reach, from + 16);
            for (std::size_t i = 0; i < 4; ++i) {
                const std::size_t x = r.x0 + (first + i) / ch, q = (first + i) % ch;
                for (std::size_t j = 0; j < t.pairs; ++j) {
                    std::uint8_t* sh = t.shuffle.data() + (k * t.pairs + j) * 32 + 16 * h + 4 * i;
                    for (std::size_t u = 0; u < 2; ++u)
                        if (2 * j + u < c.tap_count[x])
                            sh[2 * u] = static_cast<std::uint8_t>((c.xmin[x] + 2 * j + u) * ch + q - lowest);
                    const std::size_t at = (k * t.pairs + j) * 8 + 4 * h + i;
                    const std::int64_t a = weight(c, x, 2 * j), b = weight(c, x, 2 * j + 1);
                    if (one) {
                        t.lo[at] = halves(a / (std::int64_t{1} << e), b / (std::int64_t{1} << e));
                    } else {
                        t.hi[at] = halves(high_of(a), high_of(b));
                        t.lo[at] = halves(low_of(a), low_of(b));
                    }
                }
            }
        }
    // Whole cycles whose columns lie in the run and whose reads stay in the row.
    const std::size_t row_bytes = std::size_t{in_w} * ch;
    std::size_t cycles = (r.x1 - r.x0) / cycle_cols;
    while (cycles > 0 && t.origin + (cycles - 1) * t.advance + static_cast<std::size_t>(reach) > row_bytes) --cycles;
    // The columns outside the cycles go one at a time (the caller's loop): only a
    // few at the ends of the row are worth it.
    const std::size_t outside = c.tap_count.size() - cycles * cycle_cols;
    if (cycles == 0 || outside > 2 * (cycle_cols + MAX_TAPS)) return std::nullopt;
    t.cycles = cycles;
    t.x1 = static_cast<std::uint32_t>(r.x0 + cycles * cycle_cols);
    return t;
#else
    (void)c;
    (void)in_w;
    (void)ch;
    return std::nullopt;
#endif
}

void run_row(const Table& t, const FilterCoeffs& c, const std::uint8_t* row, std::uint8_t* out) {
#if PICTOR_HAS_CLONES
    if (pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3))
        return t.two_words ? run_row_pairs<true>(t, row, out) : run_row_pairs<false>(t, row, out);
#endif
    run_row_scalar(t, c, row, out);
}

}  // namespace vellum::ops::resize::tap_shuffles
