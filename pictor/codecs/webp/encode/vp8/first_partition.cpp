/*
 * Writes the VP8 first partition through one boolean coder: the frame header, then each
 * macroblock's segment id, luma mode or sixteen sub-block modes, and chroma mode. Per-segment
 * filter levels are settled first, because both the segment data and the frame-wide level are
 * taken from them. A grid of 4x4 modes lets each sub-block mode be coded in the context of its
 * neighbours. The check is ticked at fixed cadences in the counting and writing loops.
 */
#include <algorithm>
#include <cstdlib>

#include "pictor/codecs/webp/encode/vp8/checkpoint_encoder.hpp"
#include "pictor/codecs/webp/encode/vp8/intra4.hpp"
#include "pictor/codecs/webp/encode/vp8/matrices.hpp"
#include "pictor/codecs/webp/encode/vp8/partitions.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

namespace tables = native::vp8_tables;

// Gives the probability, out of 255 and rounded, that a count falls on the `a` side. No counts at
// all gives 255, which the header then leaves unsent. E.g. a = 3, b = 1 gives (765 + 2) / 4 = 191.
std::uint8_t map_probability(std::uint64_t a, std::uint64_t b) {
    if (a + b == 0) return 255;
    return static_cast<std::uint8_t>((255 * a + (a + b) / 2) / (a + b));
}

// The luma mode on the key-frame tree (B_PRED is the first leaf).
template <class Enc>
std::expected<void, error::CodecError> write_luma16_mode(Enc& enc, std::uint8_t mode) {
    // Bit paths: DC 1,0,0; V 1,0,1; H 1,1,0; TM 1,1,1. The leading 1 means not B_PRED, which the
    // 4x4 branch codes as 0 under the same 145.
    PICTOR_TRY(enc.encode_bool(true, 145));
    const bool odd = (mode & 1U) != 0;  // TM or H
    PICTOR_TRY(enc.encode_bool(odd, 156));
    if (odd) return enc.encode_bool(mode == kTmPred, 128);
    return enc.encode_bool(mode == kVPred, 163);
}

// A sub-block mode (4x4 numbering) on the decoder's tree, with the probabilities of the modes
// above and to the left.
template <class Enc>
std::expected<void, error::CodecError> write_sub_block_mode(Enc& enc, std::uint8_t mode, std::uint8_t above,
                                                            std::uint8_t left) {
    const auto& p = tables::kKfBmodeProbs[to_bitstream_mode(above)][to_bitstream_mode(left)];
    const auto& tree = tables::kBmodeTreeShape;
    const std::uint8_t target = tables::leaf(to_bitstream_mode(mode));
    // Find the branch bits from the root by walking up from the leaf (the tree has 9 nodes).
    std::array<std::uint8_t, 9> nodes{};
    std::array<bool, 9> bits{};
    std::size_t n = 0;
    // Each step finds the node that has `at` as a child and records it, with bit 1 for the right
    // branch. Reaching the root, node 0, ends the walk. The path is collected leaf first, so it is
    // coded in reverse.
    for (std::uint8_t at = target;;) {
        std::size_t i = 0;
        while (tree[i].left != at && tree[i].right != at) ++i;
        nodes[n] = static_cast<std::uint8_t>(i);
        bits[n] = tree[i].right == at;
        ++n;
        if (i == 0) break;
        at = static_cast<std::uint8_t>(i);
    }
    while (n > 0) {
        --n;
        PICTOR_TRY(enc.encode_bool(bits[n], p[tree[nodes[n]].index]));
    }
    return {};
}

template <class Enc>
std::expected<void, error::CodecError> write_chroma_mode(Enc& enc, std::uint8_t mode) {
    // Bit paths: DC 0; V 1,0; H 1,1,0; TM 1,1,1.
    PICTOR_TRY(enc.encode_bool(mode != kDcPred, 142));
    if (mode == kDcPred) return {};
    PICTOR_TRY(enc.encode_bool(mode != kVPred, 114));
    if (mode == kVPred) return {};
    return enc.encode_bool(mode == kTmPred, 183);
}

}  // namespace

// With raise_filter, each segment looks at its 16x16 macroblocks whose only non-zero luma block is
// Y2 and whose distortion exceeds 20 Y1 DC steps. It takes the largest Y2 magnitude at zigzag
// positions 1, 2 and 4, times y2.q[1], shifted right by 3 and capped at 63. Levels only rise. E.g.
// magnitude 3 with q[1] = 40 gives 120 >> 3 = 15.
std::array<std::uint8_t, 4> segment_filter_levels(std::span<const MacroblockDecision> decisions,
                                                  const SegmentHeader& header, bool raise_filter) {
    std::array<std::uint8_t, 4> levels{};
    for (std::size_t s = 0; s < 4; ++s) levels[s] = header.segments[s].filter_level;
    if (!raise_filter) return levels;
    std::array<SegmentMatrices, 4> m;
    for (std::size_t s = 0; s < 4; ++s) {
        m[s] = segment_matrices(header.segments[s].quant_index, header.uv_dc_delta, header.uv_ac_delta);
    }
    std::array<std::uint32_t, 4> max_edge{};
    for (const MacroblockDecision& d : decisions) {
        if (d.intra4) continue;
        const std::size_t s = d.segment & 3U;
        if ((d.nz & (kY2Bit | 0xffffU)) == kY2Bit && 20U * m[s].y1.q[0] < d.luma_distortion) {
            for (const std::size_t n : {1, 2, 4}) {
                max_edge[s] = std::max<std::uint32_t>(max_edge[s], static_cast<std::uint32_t>(std::abs(d.y2_levels[n])));
            }
        }
    }
    for (std::size_t s = 0; s < 4; ++s) {
        const std::uint32_t level = std::min<std::uint32_t>((max_edge[s] * m[s].y2.q[1]) >> 3, 63);
        levels[s] = static_cast<std::uint8_t>(std::max<std::uint32_t>(levels[s], level));
    }
    return levels;
}

template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_first_partition(
    std::span<const MacroblockDecision> decisions, std::uint32_t mb_w, const SegmentHeader& header,
    const AdaptedProbs& probs, bool raise_filter, Check check) {
    const std::array<std::uint8_t, 4> filter = segment_filter_levels(decisions, header, raise_filter);
    {
        // The filter adjustment examined every macroblock: one unit per 1024 of them.
        Cadence<Check, 1024> raise_units{check};
        // This loop only ticks, and it runs zero times without raise_filter.
        for (std::size_t i = 0; raise_filter && i < decisions.size(); ++i) PICTOR_TRY(raise_units.tick());
    }
    std::array<std::uint64_t, 4> counts{};
    Cadence<Check, 1024> count_units{check};
    for (const MacroblockDecision& d : decisions) {
        ++counts[d.segment & 3U];
        PICTOR_TRY(count_units.tick());
    }
    // p0 splits segments 0-1 from 2-3, p1 decides within 0-1 and p2 within 2-3. E.g. counts {6, 2,
    // 0, 0} give p0 = 255, p1 = 191 and p2 = 255, so only p1 is sent.
    const std::uint8_t p0 = map_probability(counts[0] + counts[1], counts[2] + counts[3]);
    const std::uint8_t p1 = map_probability(counts[0], counts[1]);
    const std::uint8_t p2 = map_probability(counts[2], counts[3]);
    const bool segmented = header.num_segments > 1;

    CheckpointEncoder<Check, 18> enc{check};
    PICTOR_TRY(enc.encode_bool(false, 128));  // colour space
    PICTOR_TRY(enc.encode_bool(false, 128));  // clamping type
    PICTOR_TRY(enc.encode_bool(segmented, 128));
    if (segmented) {
        PICTOR_TRY(enc.encode_bool(true, 128));  // update the map
        PICTOR_TRY(enc.encode_bool(true, 128));  // update the data
        PICTOR_TRY(enc.encode_bool(true, 128));  // absolute values
        for (const SegmentQuant& s : header.segments) PICTOR_TRY(enc.write_signed(s.quant_index, 7));
        for (std::size_t s = 0; s < 4; ++s) PICTOR_TRY(enc.write_signed(filter[s], 6));
        for (const std::uint8_t p : {p0, p1, p2}) {
            PICTOR_TRY(enc.encode_bool(p != 255, 128));
            if (p != 255) PICTOR_TRY(enc.encode_literal(p, 8));
        }
    }
    PICTOR_TRY(enc.encode_bool(false, 128));  // normal loop filter
    // The frame-wide level is the largest of the four segment levels.
    PICTOR_TRY(enc.encode_literal(*std::max_element(filter.begin(), filter.end()), 6));
    PICTOR_TRY(enc.encode_literal(0, 3));     // sharpness
    PICTOR_TRY(enc.encode_bool(false, 128));  // no loop-filter deltas
    PICTOR_TRY(enc.encode_literal(0, 2));     // one token partition
    PICTOR_TRY(enc.encode_literal(header.segments[0].quant_index, 7));
    PICTOR_TRY(enc.encode_bool(false, 128));  // Y1 DC delta
    PICTOR_TRY(enc.encode_bool(false, 128));  // Y2 DC delta
    PICTOR_TRY(enc.encode_bool(false, 128));  // Y2 AC delta
    PICTOR_TRY(enc.write_signed(header.uv_dc_delta, 4));
    PICTOR_TRY(enc.write_signed(header.uv_ac_delta, 4));
    PICTOR_TRY(enc.encode_bool(false, 128));  // refresh entropy probabilities
    Cadence<Check, 1024> entries{check};
    // Sends 4 x 8 x 3 x 11 = 1056 update flags, each under its fixed update probability, with 8
    // bits following every flag that is set.
    for (std::size_t t = 0; t < 4; ++t) {
        for (std::size_t b = 0; b < 8; ++b) {
            for (std::size_t c = 0; c < 3; ++c) {
                for (std::size_t n = 0; n < 11; ++n) {
                    const bool updated = probs.updated[t][b][c][n];
                    PICTOR_TRY(enc.encode_bool(updated, tables::kCoeffUpdateProbs[t][b][c][n]));
                    if (updated) PICTOR_TRY(enc.encode_literal(probs.probabilities[t][b][c][n], 8));
                    PICTOR_TRY(entries.tick());
                }
            }
        }
    }
    PICTOR_TRY(enc.encode_bool(false, 128));  // no macroblock skip flags

    // Modes. A 4x4 macroblock codes each sub-block mode with the probabilities of the modes
    // above and to the left; a 16x16 macroblock counts as its mode's 4x4 twin.
    const std::size_t grid_w = static_cast<std::size_t>(mb_w) * 4;
    const std::size_t grid_h = mb_w == 0 ? 0 : (decisions.size() / mb_w) * 4;
    std::vector<std::uint8_t> grid(grid_w * grid_h, 0);
    Cadence<Check, 256> written{check};
    for (const MacroblockDecision& d : decisions) {
        if (segmented) {
            const std::uint8_t s = d.segment & 3U;
            // Sends the high bit under p0, then the low bit under p2 for segments 2 and 3 or under
            // p1 otherwise.
            PICTOR_TRY(enc.encode_bool(s >= 2, p0));
            PICTOR_TRY(enc.encode_bool((s & 1U) != 0, s >= 2 ? p2 : p1));
        }
        const std::size_t gx = 4 * static_cast<std::size_t>(d.mb_x), gy = 4 * static_cast<std::size_t>(d.mb_y);
        if (d.intra4) {
            PICTOR_TRY(enc.encode_bool(false, 145));  // B_PRED
            for (std::size_t k = 0; k < 16; ++k) {
                const std::size_t x = gx + k % 4, y = gy + k / 4;
                // Cells above the top row or left of the first column read as 0. Other neighbours
                // come from earlier macroblocks when the decisions arrive in raster order.
                const std::uint8_t above = y == 0 ? 0 : grid[(y - 1) * grid_w + x];
                const std::uint8_t left = x == 0 ? 0 : grid[y * grid_w + x - 1];
                PICTOR_TRY(write_sub_block_mode(enc, d.modes4[k], above, left));
                grid[y * grid_w + x] = d.modes4[k];
            }
        } else {
            PICTOR_TRY(write_luma16_mode(enc, d.luma_mode));
            for (std::size_t r = 0; r < 4; ++r) std::fill_n(grid.begin() + static_cast<std::ptrdiff_t>((gy + r) * grid_w + gx), 4, d.luma_mode);
        }
        PICTOR_TRY(write_chroma_mode(enc, d.uv_mode));
        PICTOR_TRY(written.tick());
    }
    return enc.finish();
}

template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_first_partition<Unchecked>(
    std::span<const MacroblockDecision>, std::uint32_t, const SegmentHeader&, const AdaptedProbs&, bool, Unchecked);
template std::expected<std::vector<std::uint8_t>, error::CodecError> encode_first_partition<Checked>(
    std::span<const MacroblockDecision>, std::uint32_t, const SegmentHeader&, const AdaptedProbs&, bool, Checked);

}  // namespace pictor::codecs::webp::encode::vp8
