// Rates (in 1/256 bit) of quantised coefficient blocks under the token probabilities, and the
// plain quantiser. `residual_cost` counts exactly the booleans the token writer codes.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

#include "pictor/codecs/webp/encode/vp8/matrices.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::encode::vp8 {

using native::vp8_tables::CoeffProbs;
using Levels = std::array<std::int16_t, 16>;   // zigzag order, magnitudes up to 2047
using Coeffs = std::array<std::int16_t, 16>;   // raster order of frequencies

// The cost of a 0 coded with probability p; a 1 costs BIT_COST[255 - p].
extern const std::array<std::uint16_t, 256> BIT_COST;
// The part of a level's cost the adaptive probabilities do not change: the sign and the
// category's extra bits.
extern const std::array<std::uint16_t, 2048> LEVEL_FIXED_COST;

inline std::uint32_t bit_cost(bool bit, std::uint8_t prob) noexcept {
    return BIT_COST[bit ? 255 - prob : prob];
}

// The cost of one level from tree node 1 on, with the 11 node probabilities of its position.
std::uint32_t level_cost(std::uint32_t magnitude, const std::array<std::uint8_t, 11>& p) noexcept;

// The rate of a block from position `first` (0 or 1), of block type `type` (0..3), whose first
// position has context `ctx` (0..2). Sums saturate at 2^32 - 1.
std::uint32_t residual_cost(const Levels& levels, int first, int type, int ctx, const CoeffProbs& probs) noexcept;

// residual_cost and level_cost from tables built once for one set of probabilities: the mode
// searches price every candidate block under the same probabilities, so the walk down the
// token tree (and the end-of-block decision after a level) is done once per (type, position,
// context, level) instead of per coefficient. The table refers to `probs`, which must outlive
// it. Gives exactly what the functions above give.
class RateTable {
public:
    // Levels from this one on share their path down the tree (they differ by extra bits only).
    static constexpr std::uint32_t kLastTreeLevel = 67;

    explicit RateTable(const CoeffProbs& probs) noexcept;

    const CoeffProbs& probs() const noexcept { return *probs_; }

    // level_cost(magnitude, probs[type][band of position][ctx]).
    std::uint32_t level(int type, int position, int ctx, std::uint32_t magnitude) const noexcept {
        return entry(level_, type, position, ctx, magnitude);
    }

    // residual_cost(levels, first, type, ctx, probs()). Inline: the searches price every
    // candidate block with it.
    std::uint32_t residual(const Levels& levels, int first, int type, int ctx) const noexcept;

    // The terms `residual` adds up, for callers that walk the levels themselves: the decision
    // at the first position (`any`: some level of the block is non-zero), and a level of
    // `magnitude` at `position` with context `ctx` together with the decision after it (the
    // end of the block when `last`, else more levels; nothing after position 15).
    std::uint32_t start(int first, int type, int ctx, bool any) const noexcept {
        const std::uint8_t p0 =
            (*probs_)[static_cast<std::size_t>(type)][native::vp8_tables::kCoeffBands[static_cast<std::size_t>(first)]]
                     [static_cast<std::size_t>(ctx)][0];
        return BIT_COST[any ? 255 - p0 : p0];
    }
    std::uint32_t term(int type, int position, int ctx, std::uint32_t magnitude, bool last) const noexcept {
        return entry(last ? last_ : more_, type, position, ctx, magnitude);
    }

    // For vector lookups: the "more levels" terms of levels up to kLastTreeLevel as one flat
    // array, entry ((type * 16 + position) * 3 + ctx) * kTreeLevels + magnitude, followed by
    // two spare entries so that a gather of 32 bits at the last entry stays inside.
    static constexpr int kTreeLevels = kLastTreeLevel + 1;
    const std::uint16_t* flat_more() const noexcept { return more_.front().front().front().data(); }
    // The end-of-block term minus the "more levels" one after a last level at `position` (0 at
    // position 15) whose context after it is `ctx_after` (1 or 2): entry
    // (type * 2 + ctx_after - 1) * 16 + position, each type's 32 entries 64-byte aligned.
    const std::int32_t* flat_end_deltas() const noexcept { return end_delta_.front().data(); }

private:
    using Table = std::array<std::array<std::array<std::array<std::uint16_t, kLastTreeLevel + 1>, 3>, 16>, 4>;

    // The entry of `magnitude`; past kLastTreeLevel the extra bits' cost of the magnitude
    // itself replaces that of kLastTreeLevel.
    static std::uint32_t entry(const Table& t, int type, int position, int ctx, std::uint32_t magnitude) noexcept {
        const auto& row = t[static_cast<std::size_t>(type)][static_cast<std::size_t>(position)][static_cast<std::size_t>(ctx)];
        if (magnitude <= kLastTreeLevel) return row[magnitude];
        return row[kLastTreeLevel] - LEVEL_FIXED_COST[kLastTreeLevel] + LEVEL_FIXED_COST[std::min<std::uint32_t>(magnitude, 2047)];
    }

    const CoeffProbs* probs_;
    Table level_{};  // level_cost
    Table last_{};   // level_cost, then "end of block" at the next position (non-zero levels only)
    Table more_{};   // level_cost, then (a non-zero level) "more levels follow" at the next position
    [[maybe_unused]] std::array<std::uint16_t, 2> more_spare_{};  // read, never used, by the gathers of flat_more
    alignas(64) std::array<std::array<std::int32_t, 16>, 8> end_delta_{};
};
static_assert(sizeof(std::array<std::array<std::array<std::array<std::uint16_t, RateTable::kTreeLevels>, 3>, 16>, 4>) ==
                  4 * 16 * 3 * RateTable::kTreeLevels * sizeof(std::uint16_t),
              "the rate tables are read as flat arrays");

inline std::uint32_t RateTable::residual(const Levels& levels, int first, int type, int ctx) const noexcept {
    int last = -1;
    for (int n = 15; n >= first; --n) {
        if (levels[static_cast<std::size_t>(n)] != 0) {
            last = n;
            break;
        }
    }
    const std::uint8_t p0 = (*probs_)[static_cast<std::size_t>(type)][native::vp8_tables::kCoeffBands[static_cast<std::size_t>(first)]]
                                     [static_cast<std::size_t>(ctx)][0];
    if (last < 0) return BIT_COST[p0];
    // Each position adds under 2^17: sixteen of them stay far below the saturation of
    // residual_cost.
    std::uint32_t rate = BIT_COST[255 - p0];
    for (int n = first; n < last; ++n) {
        const std::uint32_t v = static_cast<std::uint32_t>(std::abs(levels[static_cast<std::size_t>(n)]));
        rate += entry(more_, type, n, ctx, v);
        ctx = v == 0 ? 0 : (v == 1 ? 1 : 2);
    }
    const std::uint32_t v = static_cast<std::uint32_t>(std::abs(levels[static_cast<std::size_t>(last)]));
    return rate + entry(last_, type, last, ctx, v);
}

// Quantises `coeffs` (raster) into `levels` (zigzag), replacing each coefficient by its
// dequantised value; true when some level is non-zero. Inline: every candidate block of the
// mode searches goes through it.
inline bool quantize_block(Coeffs& coeffs, Levels& levels, const QuantMatrix& m) noexcept {
    bool nonzero = false;
    for (std::size_t n = 0; n < 16; ++n) {
        const std::size_t j = native::vp8_tables::kZigzag[n];
        const std::int32_t c = coeffs[j];
        const std::uint32_t magnitude = static_cast<std::uint32_t>(c < 0 ? -c : c) + m.sharpen[j];
        if (magnitude > m.zthresh[j]) {
            const std::uint32_t d = magnitude * m.iq[j] + m.bias[j];
            const std::int32_t level = static_cast<std::int32_t>(std::min<std::uint32_t>(d >> 17, 2047));
            const std::int32_t signed_level = c < 0 ? -level : level;
            coeffs[j] = static_cast<std::int16_t>(signed_level * m.q[j]);
            levels[n] = static_cast<std::int16_t>(signed_level);
            nonzero = nonzero || d >= 131072;
        } else {
            coeffs[j] = 0;
            levels[n] = 0;
        }
    }
    return nonzero;
}

inline std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) noexcept {
    const std::uint32_t s = a + b;
    return s < a ? 0xffffffffU : s;
}

}  // namespace pictor::codecs::webp::encode::vp8
