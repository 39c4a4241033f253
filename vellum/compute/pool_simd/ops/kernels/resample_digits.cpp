// Digit tables of the 512-bit resample rows: see resample_digits.hpp.
#include "vellum/compute/pool_simd/ops/kernels/resample_digits.hpp"

#include <algorithm>
#include <array>

namespace vellum::compute::pool_simd::ops::kernels {

namespace vr = vellum::ops::vlm_resize;

namespace {

// ROUND is the 2^21 added before the CPU's >> 22, LIMIT the int32 maximum; 255 x bound + ROUND
// must stay within it.
constexpr std::int64_t ROUND = std::int64_t{1} << 21;
constexpr std::int64_t LIMIT = (std::int64_t{1} << 31) - 1;

// The digits of output i's taps into `d` (`count` per tap, top digit first), or
// false when a weight is out of range or the output's sums may overflow 32 bits
// (the bounds of resample_digits.hpp).
bool window_digits(const vr::FilterCoeffs& c, std::size_t i, std::uint32_t count,
                   std::vector<std::array<std::int8_t, MAX_DIGITS>>& d) {
    const std::uint64_t n = c.tap_count[i], off = c.weight_offset[i];
    // The weight range is checked as off <= size and then n <= size - off, so off + n is never
    // formed and cannot wrap.
    if (off > c.weights.size() || n > c.weights.size() - off) return false;
    d.clear();
    std::int64_t bound = 0;  // three digits: sum of 2^14 |a| + 2^7 b + c; four: sum of |w| + 2^7
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::int64_t w = c.weights[off + k];
        if (count == 3) {
            const auto dk = digits_of(w);
            if (!dk) return false;
            // Worked case: w = 20000 gives a = 1, b = 28, c = 32 and adds 16384 + 3584 + 32 =
            // 20000; a negative a counts as |a|.
            bound += (std::int64_t{1} << 14) * (dk->a < 0 ? -dk->a : dk->a) + (std::int64_t{1} << 7) * dk->b + dk->c;
            d.push_back({dk->a, dk->b, dk->c, 0});
        } else {
            const auto dk = four_digits_of(w);
            if (!dk) return false;
            bound += (w < 0 ? -w : w) + 128;
            d.push_back(*dk);
        }
        // The bound only grows, so testing after each tap refuses as soon as the total would; `d`
        // is then left holding part of the output's digits.
        if (255 * bound + ROUND > LIMIT) return false;
    }
    return true;
}

}  // namespace

std::optional<DigitRowTable> digit_row_table(const vr::FilterCoeffs& c, std::uint32_t in_w, std::uint32_t digits) {
    const std::size_t out_w = c.tap_count.size();
    if (in_w == 0 || out_w == 0 || c.xmin.size() != out_w || c.weight_offset.size() != out_w) return std::nullopt;
    if (digits != 3 && digits != 4) return std::nullopt;
    std::uint64_t taps = 1;
    for (std::size_t x = 0; x < out_w; ++x) {
        const std::uint64_t n = c.tap_count[x];
        // An output with no taps is exempt; otherwise its taps must lie inside the row, tested
        // without forming xmin + n.
        if (n != 0 && (c.xmin[x] > in_w || n > in_w - c.xmin[x])) return std::nullopt;
        taps = std::max(taps, n);
    }
    if (taps > DIGIT_WINDOW) return std::nullopt;
    DigitRowTable t;
    t.in_w = in_w;
    t.out_w = static_cast<std::uint32_t>(out_w);
    t.groups = static_cast<std::uint32_t>((taps + 3) / 4);
    t.digit_count = digits;
    // Zero fill gives lanes past out_w, outputs without taps and padded taps zero weight; e.g.
    // out_w 40 gives 3 blocks.
    const std::size_t blocks = (out_w + DIGIT_BLOCK - 1) / DIGIT_BLOCK;
    t.base.assign(blocks, 0);
    t.index.assign(blocks * 64, 0);
    t.digits.assign(blocks * t.groups * digits * 64, 0);
    std::uint64_t widest = 0;  // largest lane offset of any block
    std::vector<std::array<std::int8_t, MAX_DIGITS>> d;
    for (std::size_t k = 0; k < blocks; ++k) {
        const std::size_t x0 = k * DIGIT_BLOCK, x1 = std::min(out_w, x0 + DIGIT_BLOCK);
        std::uint64_t base = UINT64_MAX;
        for (std::size_t x = x0; x < x1; ++x)
            if (c.tap_count[x] != 0) base = std::min(base, c.xmin[x]);
        if (base == UINT64_MAX) base = 0;  // a block without taps: every lane 0
        t.base[k] = static_cast<std::uint32_t>(base);
        for (std::size_t x = x0; x < x1; ++x) {
            const std::size_t j = x - x0;
            const std::uint64_t n = c.tap_count[x];
            if (n == 0) continue;
            // base is the least xmin of the block, so off is never negative; the check after it
            // keeps lane j's first group inside one window.
            const std::uint64_t off = c.xmin[x] - base;
            widest = std::max(widest, off);
            if (off + 4 > DIGIT_WINDOW) return std::nullopt;
            for (std::size_t b = 0; b < 4; ++b) t.index[k * 64 + 4 * j + b] = static_cast<std::uint8_t>(off + b);
            if (!window_digits(c, x, digits, d)) return std::nullopt;
            for (std::size_t tap = 0; tap < d.size(); ++tap) {
                // Tap t of lane j lands in group t / 4 at byte 4 j + t % 4, digit q 64 q bytes
                // further; e.g. three digits, two groups, block 0, lane 2, tap 5: byte 201.
                std::int8_t* g = t.digits.data() + ((k * t.groups + tap / 4) * digits) * 64 + 4 * j + tap % 4;
                for (std::size_t q = 0; q < digits; ++q) g[64 * q] = d[tap][q];
            }
        }
    }
    // chunk is as many groups as fit in the window past the widest offset, capped at groups:
    // widest 40 gives (128 - 40) / 4 = 22.
    t.chunk = static_cast<std::uint32_t>(std::min<std::uint64_t>(t.groups, (DIGIT_WINDOW - widest) / 4));
    if (t.chunk == 0) return std::nullopt;
    // The last window of a block starts at its base + 4 x the last chunk's first group.
    const std::uint64_t reach = 4 * std::uint64_t{(t.groups - 1) / t.chunk * t.chunk} + DIGIT_WINDOW;
    while (t.direct < blocks && t.base[t.direct] + reach <= in_w) ++t.direct;
    // direct counts blocks from the front only, stopping at the first whose last window passes
    // in_w; tail stays in_w when every block is direct.
    t.tail = in_w;
    for (std::size_t k = t.direct; k < blocks; ++k) t.tail = std::min(t.tail, t.base[k]);
    return t;
}

std::optional<DigitColumnTable> digit_column_table(const vr::FilterCoeffs& c, std::uint32_t in_h) {
    constexpr std::uint32_t digits = 3;
    const std::size_t out_h = c.tap_count.size();
    if (c.xmin.size() != out_h || c.weight_offset.size() != out_h) return std::nullopt;
    DigitColumnTable t;
    std::vector<std::array<std::int8_t, MAX_DIGITS>> d;
    t.groups.resize(out_h);
    t.offset.resize(out_h);
    for (std::size_t y = 0; y < out_h; ++y) {
        const std::uint64_t n = c.tap_count[y];
        if (n != 0 && (c.xmin[y] > in_h || n > in_h - c.xmin[y])) return std::nullopt;
        if (!window_digits(c, y, digits, d)) return std::nullopt;
        // An output with no taps gets 0 groups and no words, but its offset is still recorded.
        t.groups[y] = static_cast<std::uint32_t>((n + 3) / 4);
        t.offset[y] = t.words.size();
        t.words.resize(t.words.size() + digits * std::size_t{t.groups[y]}, 0);
        std::uint32_t* w = t.words.data() + t.offset[y];
        for (std::size_t tap = 0; tap < d.size(); ++tap) {
            // Each digit goes through uint8_t first so a negative a fills only its own byte; a =
            // -1 sets 0xFF at tap t % 4's byte.
            const unsigned shift = 8 * static_cast<unsigned>(tap % 4);
            std::uint32_t* g = w + digits * (tap / 4);
            for (std::size_t q = 0; q < digits; ++q)
                g[q] |= std::uint32_t{static_cast<std::uint8_t>(d[tap][q])} << shift;
        }
    }
    return t;
}

}  // namespace vellum::compute::pool_simd::ops::kernels
