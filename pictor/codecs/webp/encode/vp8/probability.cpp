/*
 * Counts how a frame's tokens would fall through each node of the coefficient token tree, then
 * decides for each entry whether to send a new probability in place of the key-frame default. Each
 * count word holds the number of decisions in its high 16 bits and the number of one bits in its
 * low 16. `record_block` walks one block's levels in the writer's node order. `adapt_coefficients`
 * visits macroblocks in the given order and carries above and left non-zero flags per block as the
 * token writer does, so it must see them in that order. `choose_probability` then weighs keeping
 * against updating per entry.
 */
#include "pictor/codecs/webp/encode/vp8/probability.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

namespace tables = native::vp8_tables;

// Totals stop short of 65535 so that the increment after halving still fits 16 bits.
constexpr std::uint32_t kMaxDecisions = 65534;

}  // namespace

AdaptedProbs default_probs() noexcept {
    AdaptedProbs out;
    out.probabilities = tables::kDefaultCoeffProbs;
    return out;
}

// At the limit both counts are halved, ones rounding up: total 65534 with 40000 ones becomes 32767
// and 20000 before this bit is added.
void record_bit(std::uint32_t& word, bool bit) noexcept {
    std::uint32_t total = word >> 16, ones = word & 0xffffU;
    if (total >= kMaxDecisions) {
        total = 32767;
        ones = (ones + 1) >> 1;
    }
    ++total;
    if (bit) ++ones;
    word = (total << 16) | ones;
}

// An all-zero block from `first` records one end-of-block decision and returns false. After a zero
// token the end-of-block node is not recorded and the context drops to 0; after a non-zero token
// it becomes 1 for magnitude 1, else 2. Example: magnitude 12 records node 2 one, node 3 one, node
// 6 one, node 8 zero and node 9 zero.
bool record_block(TokenStats& stats, const Levels& levels, int first, int type, int ctx, bool cat6_at_node9) noexcept {
    auto& t = stats[static_cast<std::size_t>(type)];
    const auto at = [&](int n, int c) -> std::array<std::uint32_t, 11>& {
        return t[tables::kCoeffBands[static_cast<std::size_t>(n)]][static_cast<std::size_t>(c)];
    };
    int last = -1;
    for (int n = 15; n >= first; --n) {
        if (levels[static_cast<std::size_t>(n)] != 0) {
            last = n;
            break;
        }
    }
    if (last < 0) {
        record_bit(at(first, ctx)[0], false);
        return false;
    }
    int n = first;
    while (n <= last) {
        record_bit(at(n, ctx)[0], true);
        while (levels[static_cast<std::size_t>(n)] == 0) {
            record_bit(at(n, ctx)[1], false);
            ++n;
            ctx = 0;
        }
        auto& p = at(n, ctx);
        const std::uint32_t v = static_cast<std::uint32_t>(std::abs(levels[static_cast<std::size_t>(n)]));
        record_bit(p[1], true);
        record_bit(p[2], v >= 2);
        if (v >= 2) {
            record_bit(p[3], v > 4);
            if (v <= 4) {
                record_bit(p[4], v != 2);
                if (v != 2) record_bit(p[5], v == 4);
            } else {
                record_bit(p[6], v > 10);
                if (v <= 10) {
                    record_bit(p[7], v >= 7);
                } else {
                    record_bit(p[8], v > 34);
                    if (v <= 34) record_bit(p[9], v >= 19);
                    else record_bit(p[cat6_at_node9 ? 9 : 10], v >= 67);
                }
            }
        }
        ctx = v == 1 ? 1 : 2;
        ++n;
    }
    // A block ending at position 15 has no end-of-block token.
    if (last < 15) record_bit(at(last + 1, ctx)[0], false);
    return true;
}

// The fresh probability is that of a zero bit: total 100 with 25 ones gives 255 - 63 = 192; nb 0
// also covers an entry never recorded, avoiding division by a zero total. Each side prices the
// observed bits plus its update-flag bit, and updating adds 2048 for the new value; on a tie the
// old probability stays.
EntryChoice choose_probability(std::uint32_t nb, std::uint32_t total, std::uint8_t old_prob,
                               std::uint8_t update_prob) noexcept {
    const auto new_prob = static_cast<std::uint8_t>(nb == 0 ? 255 : 255 - (nb * 255) / total);
    const std::uint64_t zeros = total - nb;
    const std::uint64_t keep = std::uint64_t{BIT_COST[255 - old_prob]} * nb + std::uint64_t{BIT_COST[old_prob]} * zeros +
                               BIT_COST[update_prob];
    const std::uint64_t update = std::uint64_t{BIT_COST[255 - new_prob]} * nb +
                                 std::uint64_t{BIT_COST[new_prob]} * zeros + BIT_COST[255 - update_prob] + 2048;
    if (keep > update) return {new_prob, true};
    return {old_prob, false};
}

template <class Check>
std::expected<AdaptedProbs, error::CodecError> adapt_coefficients(std::span<const MacroblockDecision> decisions,
                                                                  std::size_t count, std::uint32_t mb_w,
                                                                  bool cat6_at_node9, Check check) {
    TokenStats stats{};
    // Per macroblock column: 4 luma, 4 chroma (U0 U1 V0 V1) and the Y2 flag, as the token
    // writer keeps them.
    std::vector<std::array<std::uint8_t, 9>> above(mb_w, std::array<std::uint8_t, 9>{});
    std::array<std::uint8_t, 9> left{};
    Cadence<Check, 1024> counted{check};
    count = std::min(count, decisions.size());
    for (std::size_t i = 0; i < count; ++i) {
        const MacroblockDecision& d = decisions[i];
        // Left flags restart at each row's first macroblock; above flags persist per column down
        // the frame.
        if (d.mb_x == 0) left.fill(0);
        auto& top = above[d.mb_x];
        const auto block = [&](const Levels& levels, int first, int type, std::uint8_t& a, std::uint8_t& l) {
            // A block's context is the sum of its above and left flags (0..2), and both flags
            // become whether it coded anything.
            a = l = record_block(stats, levels, first, type, a + l, cat6_at_node9) ? 1 : 0;
        };
        if (d.intra4) {
            // Intra 4x4 macroblocks leave the Y2 flags at index 8 alone, so the next 16x16
            // macroblock's Y2 context comes from the last one that had a Y2 block.
            for (std::size_t k = 0; k < 16; ++k) block(d.ac_levels[k], 0, 3, top[k % 4], left[k / 4]);
        } else {
            block(d.y2_levels, 0, 1, top[8], left[8]);
            for (std::size_t k = 0; k < 16; ++k) block(d.ac_levels[k], 1, 0, top[k % 4], left[k / 4]);
        }
        for (std::size_t p = 0; p < 2; ++p) {
            for (std::size_t b = 0; b < 4; ++b) {
                // Example: the V plane's block 3 (p 1, b 3) uses top[7] and left[7].
                block(d.uv_levels[4 * p + b], 0, 2, top[4 + 2 * p + b % 2], left[4 + 2 * p + b / 2]);
            }
        }
        PICTOR_TRY(counted.tick());
    }
    AdaptedProbs out;
    Cadence<Check, 1024> decided{check};
    for (std::size_t t = 0; t < 4; ++t) {
        for (std::size_t b = 0; b < 8; ++b) {
            for (std::size_t c = 0; c < 3; ++c) {
                for (std::size_t n = 0; n < 11; ++n) {
                    // All 1056 entries are weighed against the defaults, not any earlier
                    // adaptation.
                    const std::uint32_t word = stats[t][b][c][n];
                    const EntryChoice e = choose_probability(word & 0xffffU, word >> 16, tables::kDefaultCoeffProbs[t][b][c][n],
                                                             tables::kCoeffUpdateProbs[t][b][c][n]);
                    out.probabilities[t][b][c][n] = e.probability;
                    out.updated[t][b][c][n] = e.updated;
                    PICTOR_TRY(decided.tick());
                }
            }
        }
    }
    return out;
}

// The template is defined here, so only these two checkers can be linked.
template std::expected<AdaptedProbs, error::CodecError> adapt_coefficients<Unchecked>(
    std::span<const MacroblockDecision>, std::size_t, std::uint32_t, bool, Unchecked);
template std::expected<AdaptedProbs, error::CodecError> adapt_coefficients<Checked>(
    std::span<const MacroblockDecision>, std::size_t, std::uint32_t, bool, Checked);

}  // namespace pictor::codecs::webp::encode::vp8
