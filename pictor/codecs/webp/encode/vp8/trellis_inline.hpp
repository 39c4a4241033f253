// The trellis quantiser's body, for the mode searches that are compiled for several
// instruction sets to inline it into each (trellis.hpp has the callable form).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "pictor/codecs/webp/encode/vp8/trellis.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace trellis_detail {

namespace tables = native::vp8_tables;

// Score given to a node that cannot be reached, and the cap on a score reached through one.
constexpr std::int64_t kMaxScore = (std::int64_t{1} << 61) - 1;

// Every field is written before it is read: the nodes of a block are filled position by
// position (a node whose level is out of reach gets kUnreachable) and only filled ones are read.
struct Node {
    std::int64_t score;
    // Context this node's level gives the next position: 0, 1 or 2.
    int ctx;
    std::int32_t level;  // signed
    // Which of the previous position's two nodes the path came through.
    int prev;
};

constexpr Node kUnreachable{kMaxScore, 0, 0, 0};

}  // namespace trellis_detail

// trellis_quantize_block with a table.
[[gnu::always_inline]] inline bool trellis_quantize_inline(Coeffs& coeffs, Levels& levels, const QuantMatrix& m,
                                                           const RateTable& rates, int ctx0, int type,
                                                           std::int32_t lambda) noexcept {
    using namespace trellis_detail;
    const CoeffProbs& probs = rates.probs();
    // Type 0 luma blocks start at position 1.
    const int first = type == 0 ? 1 : 0;
    const auto& t = probs[static_cast<std::size_t>(type)];
    const auto band_probs = [&](int n, int ctx) -> const std::array<std::uint8_t, 11>& {
        return t[tables::kCoeffBands[static_cast<std::size_t>(n)]][static_cast<std::size_t>(ctx)];
    };
    const std::int64_t lam = lambda;
    const std::uint32_t q1 = m.q[1];
    // A coefficient counts toward the last position only when its square exceeds a quarter of the
    // AC step squared; with q1 = 20 the threshold is 100, so 10 is ignored and 11 counts.
    const std::uint32_t threshold = q1 * q1 / 4;
    int last = first;
    for (int n = 15; n >= first; --n) {
        const std::int32_t c = coeffs[tables::kZigzag[static_cast<std::size_t>(n)]];
        if (static_cast<std::uint32_t>(c * c) > threshold) {
            // One position past the last such coefficient is also searched (none past 15); with no
            // such coefficient only `first` is.
            last = n < 15 ? n + 1 : n;
            break;
        }
    }
    const std::uint8_t p0 = band_probs(first, ctx0)[0];
    // The bar a path must beat is the empty block: end of block at the first position, with no
    // change in distortion.
    std::int64_t best = lam * BIT_COST[p0];
    int best_end = -1, best_node = 0;
    std::array<std::array<Node, 2>, 16> nodes;
    std::array<Node, 2> source{};
    // Both start nodes are the same. With context 0 the "more tokens" decision at the first
    // position is charged here, because entry_score below charges it only when the context is
    // non-zero.
    for (Node& s : source) s = Node{ctx0 == 0 ? lam * BIT_COST[255 - p0] : 0, ctx0, 0, 0};
    for (int n = first; n <= last; ++n) {
        const std::size_t j = tables::kZigzag[static_cast<std::size_t>(n)];
        const std::array<Node, 2>& pred = n == first ? source : nodes[static_cast<std::size_t>(n - 1)];
        const std::int32_t c = coeffs[j];
        const std::uint32_t coeff0 = static_cast<std::uint32_t>(c < 0 ? -c : c) + m.sharpen[j];
        const std::uint32_t level0 = std::min<std::uint32_t>((coeff0 * m.iq[j]) >> 17, 2047);
        // level0 truncates the scaled quotient; rounded adds half of the 2^17 scale first, so it
        // is level0 or level0 + 1, both capped at 2047.
        const std::uint32_t rounded = std::min<std::uint32_t>((coeff0 * m.iq[j] + 65536) >> 17, 2047);
        // The part of each way in that does not depend on the level: the predecessor's score
        // and, after a non-zero level, the "more levels" decision at this position.
        std::array<std::int64_t, 2> entry_score{};
        for (int k = 0; k < 2; ++k) {
            const Node& p = pred[static_cast<std::size_t>(k)];
            // The "more tokens" decision is coded only after a non-zero level, as the token writer
            // does, so a zero predecessor adds nothing.
            entry_score[static_cast<std::size_t>(k)] =
                p.score + (p.ctx != 0 ? std::int64_t{BIT_COST[255 - band_probs(n, p.ctx)[0]]} * lam : 0);
        }
        for (int node = 0; node < 2; ++node) {
            Node& out = nodes[static_cast<std::size_t>(n)][static_cast<std::size_t>(node)];
            out = kUnreachable;
            const std::uint32_t level = level0 + static_cast<std::uint32_t>(node);
            // Node 1 tries level0 + 1 only where rounding reaches it; otherwise it stays
            // unreachable.
            if (level > rounded) continue;
            std::array<std::int64_t, 2> via{};
            for (int k = 0; k < 2; ++k) {
                const Node& p = pred[static_cast<std::size_t>(k)];
                via[static_cast<std::size_t>(k)] =
                    entry_score[static_cast<std::size_t>(k)] + std::int64_t{rates.level(type, n, p.ctx, level)} * lam;
            }
            via[0] = std::min(via[0], kMaxScore);
            // Ties go to predecessor node 0.
            const int chosen = via[1] < via[0] ? 1 : 0;
            const std::int64_t e = static_cast<std::int64_t>(level) * m.q[j];
            // w·e·(e − 2c) equals w·((e − c)² − c²), the change in distortion against dropping the
            // coefficient, so level 0 adds nothing; e.g. w = 30, coeff0 = 25, q = 10, level 2: e =
            // 20 and delta = 30·20·(−30) = −18000.
            const std::int64_t delta = static_cast<std::int64_t>(TRELLIS_WEIGHTS[j]) * e * (e - 2 * static_cast<std::int64_t>(coeff0));
            out.score = via[static_cast<std::size_t>(chosen)] + 256 * delta;
            out.level = c < 0 ? -static_cast<std::int32_t>(level) : static_cast<std::int32_t>(level);
            out.prev = chosen;
            out.ctx = static_cast<int>(std::min<std::uint32_t>(level, 2));
            // Only a non-zero level can end the block; its end candidate adds the "no more tokens"
            // decision at the next position unless it is position 15.
            if (level != 0 && out.score < best) {
                std::int64_t end_score = out.score;
                if (n < 15) end_score += lam * BIT_COST[band_probs(n + 1, out.ctx)[0]];
                if (end_score < best) {
                    best = end_score;
                    best_end = n;
                    best_node = node;
                }
            }
        }
    }
    // Every position from `first` is cleared, so positions past the chosen end and any not on the
    // path end as zero; for type 0 position 0 is untouched.
    for (int n = first; n < 16; ++n) {
        coeffs[tables::kZigzag[static_cast<std::size_t>(n)]] = 0;
        levels[static_cast<std::size_t>(n)] = 0;
    }
    // No path beat the empty block.
    if (best_end < 0) return false;
    int node = best_node;
    // Walks the chosen path back through `prev`, writing zigzag levels and the dequantised values
    // at their raster positions.
    for (int n = best_end; n >= first; --n) {
        const Node& at = nodes[static_cast<std::size_t>(n)][static_cast<std::size_t>(node)];
        const std::size_t j = tables::kZigzag[static_cast<std::size_t>(n)];
        levels[static_cast<std::size_t>(n)] = static_cast<std::int16_t>(at.level);
        coeffs[j] = static_cast<std::int16_t>(at.level * m.q[j]);
        node = at.prev;
    }
    return true;
}

}  // namespace pictor::codecs::webp::encode::vp8
