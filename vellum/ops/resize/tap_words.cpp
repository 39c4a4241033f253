#include "vellum/ops/resize/tap_words.hpp"

#include <algorithm>
#include <cassert>
#include <bit>
#include <cstring>
#include <utility>

#include "pictor/cpu_clones.hpp"
#include "vellum/ops/prefetch.hpp"
#include "vellum/ops/resize/fixed_point.hpp"

namespace vellum::ops::resize::tap_words {

namespace {

using fixed_point::clip8;

// The window of one output pixel: K taps of CH bytes, BYTES in all, read as WORDS
// 32-bit words. Word q starts at byte min(4q, BYTES - 4), so the last word ends
// on the window's last byte (words may overlap; none reads past the window, so
// no read leaves the row). Byte i (tap i / CH, channel i % CH) is taken from the
// last word that holds it.
template <std::size_t CH, std::size_t K>
struct Window {
    static constexpr std::size_t BYTES = CH * K;
    static_assert(BYTES >= 4);
    static constexpr std::size_t WORDS = (BYTES + 3) / 4;
    static constexpr std::size_t word_at(std::size_t q) { return std::min(4 * q, BYTES - 4); }
    static constexpr std::size_t word_of(std::size_t i) { return std::min(i / 4, WORDS - 1); }
    static constexpr std::uint32_t shift_of(std::size_t i) {
        return static_cast<std::uint32_t>(8 * (i - word_at(word_of(i))));
    }
};

// The smallest window of CH channels that fills a word.
constexpr std::size_t min_taps(std::size_t ch) { return (4 + ch - 1) / ch; }

template <std::size_t CH, std::size_t K, std::size_t... I>
[[gnu::always_inline]] inline void weigh(std::int32_t (&acc)[CH], const std::uint32_t (&word)[Window<CH, K>::WORDS],
                                         const std::int32_t* __restrict weights, std::size_t n, std::size_t x,
                                         std::index_sequence<I...>) {
    using Wd = Window<CH, K>;
    ((acc[I % CH] += weights[(I / CH) * n + x] *
                     static_cast<std::int32_t>((word[Wd::word_of(I)] >> Wd::shift_of(I)) & 0xFF)),
     ...);
}

// Output pixels [0, n): one lane per pixel. Its clipped channels are packed into
// one word (channel c in byte c) and stored; 3-channel pixels go to `words` first,
// as whole words, and are packed to 3 bytes afterwards (pack3).
template <std::size_t CH, std::size_t K>
[[gnu::always_inline]] inline void pixels_row(const std::uint8_t* __restrict row, std::size_t n,
                                              const std::int32_t* __restrict start,
                                              const std::int32_t* __restrict weights, std::uint8_t* __restrict out,
                                              std::uint32_t* __restrict words) {
    using Wd = Window<CH, K>;
    // One base pointer per word: the vectoriser turns each load into a gather.
    const std::uint8_t* base[Wd::WORDS];
    for (std::size_t q = 0; q < Wd::WORDS; ++q) base[q] = row + Wd::word_at(q);
    // Blocks of pixels, each asking for the source bytes of the block four blocks
    // ahead (ops/prefetch.hpp).
    constexpr std::size_t BLOCK = 64;
    for (std::size_t x0 = 0; x0 < n; x0 += BLOCK) {
        const std::size_t a = std::min(n - 1, x0 + 4 * BLOCK), b = std::min(n - 1, x0 + 5 * BLOCK);
        if (start[b] > start[a])
            prefetch::ahead(row, static_cast<std::size_t>(start[a]), static_cast<std::size_t>(start[b] - start[a]));
        const std::size_t x1 = std::min(n, x0 + BLOCK);
        for (std::size_t x = x0; x < x1; ++x) {
            const std::int32_t o = start[x];
            std::uint32_t word[Wd::WORDS];
            for (std::size_t q = 0; q < Wd::WORDS; ++q) std::memcpy(&word[q], base[q] + o, 4);
            std::int32_t acc[CH] = {};
            weigh<CH, K>(acc, word, weights, n, x, std::make_index_sequence<Wd::BYTES>{});
            std::uint32_t px = 0;
            for (std::size_t c = 0; c < CH; ++c) px |= std::uint32_t{clip8(acc[c])} << (8 * c);
            if constexpr (CH == 1) {
                out[x] = static_cast<std::uint8_t>(px);
            } else if constexpr (CH == 2) {
                const auto two = static_cast<std::uint16_t>(px);
                std::memcpy(out + 2 * x, &two, 2);
            } else if constexpr (CH == 3) {
                words[x] = px;
            } else {
                std::memcpy(out + 4 * x, &px, 4);
            }
        }
    }
}

// The low three bytes of n words as n 3-byte pixels: one 4-byte store each (its
// fourth byte is overwritten by the next pixel), the last one exact.
[[gnu::always_inline]] inline void pack3(const std::uint32_t* __restrict words, std::size_t n,
                                         std::uint8_t* __restrict out) {
    if (n == 0) return;
    std::size_t x = 0;
    for (; x + 4 < n; x += 4) {
        std::memcpy(out + 3 * x, words + x, 4);
        std::memcpy(out + 3 * x + 3, words + x + 1, 4);
        std::memcpy(out + 3 * x + 6, words + x + 2, 4);
        std::memcpy(out + 3 * x + 9, words + x + 3, 4);
    }
    for (; x + 1 < n; ++x) std::memcpy(out + 3 * x, words + x, 4);
    std::memcpy(out + 3 * x, words + x, 3);
}

template <std::size_t CH, std::size_t K>
[[gnu::always_inline]] inline void row_of(const TapWords& t, const std::uint8_t* row, std::uint8_t* out,
                                          std::uint32_t* words) {
    if constexpr (CH * K >= 4) {
        pixels_row<CH, K>(row, t.pixels, t.start.data(), t.weights.data(), out, words);
        if constexpr (CH == 3) pack3(words, t.pixels, out);
    } else {
        assert(!"build() pads every window to a whole word");
    }
}

template <std::size_t CH>
[[gnu::always_inline]] inline void row_any(const TapWords& t, const std::uint8_t* row, std::uint8_t* out,
                                           std::uint32_t* words) {
    switch (t.taps) {
        case 1: row_of<CH, 1>(t, row, out, words); break;
        case 2: row_of<CH, 2>(t, row, out, words); break;
        case 3: row_of<CH, 3>(t, row, out, words); break;
        case 4: row_of<CH, 4>(t, row, out, words); break;
        case 5: row_of<CH, 5>(t, row, out, words); break;
        case 6: row_of<CH, 6>(t, row, out, words); break;
        case 7: row_of<CH, 7>(t, row, out, words); break;
        default: row_of<CH, 8>(t, row, out, words); break;
    }
}

// One function per channel count, compiled once per instruction set (see
// pictor/cpu_clones.hpp); the window is a constant inside each.
PICTOR_CLONED(void, row_1, (const TapWords& t, const std::uint8_t* row, std::uint8_t* out, std::uint32_t* w),
              (t, row, out, w)) {
    row_any<1>(t, row, out, w);
}
PICTOR_CLONED(void, row_2, (const TapWords& t, const std::uint8_t* row, std::uint8_t* out, std::uint32_t* w),
              (t, row, out, w)) {
    row_any<2>(t, row, out, w);
}
PICTOR_CLONED(void, row_3, (const TapWords& t, const std::uint8_t* row, std::uint8_t* out, std::uint32_t* w),
              (t, row, out, w)) {
    row_any<3>(t, row, out, w);
}
PICTOR_CLONED(void, row_4, (const TapWords& t, const std::uint8_t* row, std::uint8_t* out, std::uint32_t* w),
              (t, row, out, w)) {
    row_any<4>(t, row, out, w);
}

}  // namespace

std::optional<TapWords> build(const vlm_resize::FilterCoeffs& coeffs, std::uint32_t in_w, std::size_t channels) {
    if constexpr (std::endian::native != std::endian::little) return std::nullopt;
    if (channels < 1 || channels > 4) return std::nullopt;
    std::uint64_t taps = min_taps(channels);
    for (std::uint64_t n : coeffs.tap_count) taps = std::max(taps, n);
    if (taps > MAX_TAPS || taps > in_w) return std::nullopt;

    const std::size_t out_w = coeffs.tap_count.size();
    TapWords t;
    t.channels = channels;
    t.taps = static_cast<std::size_t>(taps);
    t.pixels = out_w;
    t.start.resize(out_w);
    t.weights.assign(t.taps * out_w, 0);
    for (std::size_t x = 0; x < out_w; ++x) {
        const std::uint64_t n = coeffs.tap_count[x];
        // The padded window [first, first + taps) holds the column's taps and ends
        // inside the row; a column without taps keeps all weights zero (its bytes
        // come out 0, as the per-column loop writes them).
        const std::uint64_t first = n == 0 ? 0 : std::min<std::uint64_t>(coeffs.xmin[x], in_w - taps);
        const std::uint64_t lead = n == 0 ? 0 : coeffs.xmin[x] - first;
        t.start[x] = static_cast<std::int32_t>(first * channels);
        for (std::uint64_t k = 0; k < n; ++k)
            t.weights[(lead + k) * out_w + x] = static_cast<std::int32_t>(coeffs.weights[coeffs.weight_offset[x] + k]);
    }
    return t;
}

void run_row(const TapWords& table, const std::uint8_t* row, std::uint8_t* out, std::uint32_t* scratch) {
    switch (table.channels) {
        case 1: row_1(table, row, out, scratch); break;
        case 2: row_2(table, row, out, scratch); break;
        case 3: row_3(table, row, out, scratch); break;
        default: row_4(table, row, out, scratch); break;
    }
}

}  // namespace vellum::ops::resize::tap_words
