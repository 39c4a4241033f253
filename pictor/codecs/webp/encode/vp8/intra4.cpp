#include "pictor/codecs/webp/encode/vp8/intra4.hpp"

#include <algorithm>
#include <cstdlib>

#include "pictor/codecs/webp/encode/vp8/batch_rates.hpp"
#include "pictor/codecs/webp/encode/vp8/block_lanes.hpp"
#include "pictor/codecs/webp/encode/vp8/intra4_batch.hpp"
#include "pictor/codecs/webp/encode/vp8/transforms.hpp"
#include "pictor/codecs/webp/encode/vp8/trellis_inline.hpp"
#include "pictor/codecs/webp/native/vp8_predict.hpp"
#include "pictor/codecs/webp/native/vp8_subblock.hpp"
#include "pictor/codecs/webp/native/vp8_tables.hpp"
#include "pictor/cpu_clones.hpp"
#include "pictor/fork_safe.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

namespace tables = native::vp8_tables;

using SearchResult = std::expected<void, error::CodecError>;

Intra4ModeCosts build_mode_costs() noexcept {
    // For each leaf of the sub-block mode tree, the nodes and branches that lead to it.
    struct Step {
        std::uint8_t node = 0;
        bool bit = false;
    };
    std::array<std::array<Step, 9>, 10> paths{};
    std::array<std::size_t, 10> lengths{};
    const auto& tree = tables::kBmodeTreeShape;
    for (std::uint8_t leaf_value = 0; leaf_value < 10; ++leaf_value) {
        std::array<Step, 9> reversed{};
        std::size_t n = 0;
        std::uint8_t target = tables::leaf(leaf_value);
        // Walk up from the leaf: find the node that points at `target`, until the root.
        for (bool found = true; found;) {
            found = false;
            for (std::size_t i = 0; i < tree.size(); ++i) {
                if (tree[i].left == target || tree[i].right == target) {
                    reversed[n++] = {static_cast<std::uint8_t>(i), tree[i].right == target};
                    target = static_cast<std::uint8_t>(i);
                    found = i != 0;
                    break;
                }
            }
        }
        for (std::size_t i = 0; i < n; ++i) paths[leaf_value][i] = reversed[n - 1 - i];
        lengths[leaf_value] = n;
    }
    Intra4ModeCosts costs{};
    for (std::uint8_t above = 0; above < 10; ++above) {
        for (std::uint8_t left = 0; left < 10; ++left) {
            const auto& p = tables::kKfBmodeProbs[to_bitstream_mode(above)][to_bitstream_mode(left)];
            for (std::uint8_t mode = 0; mode < 10; ++mode) {
                const std::uint8_t leaf_value = to_bitstream_mode(mode);
                std::uint32_t cost = 0;
                for (std::size_t i = 0; i < lengths[leaf_value]; ++i) {
                    const Step s = paths[leaf_value][i];
                    cost += bit_cost(s.bit, p[tree[s.node].index]);
                }
                costs[above][left][mode] = static_cast<std::uint16_t>(cost);
            }
        }
    }
    return costs;
}

// The decoder's own predictor works in a 5 x 9 area: the corner and eight samples above in
// row 0, the left samples in column 0, the block below and to the right of them. The edges
// are laid once per block and serve every mode.
class SubblockArea {
public:
    SubblockArea(const std::array<std::uint8_t, 8>& above, const std::array<std::uint8_t, 4>& left,
                 std::uint8_t corner) noexcept {
        area_[0] = corner;
        std::copy(above.begin(), above.end(), area_.begin() + 1);
        for (std::size_t r = 0; r < 4; ++r) area_[(r + 1) * kStride] = left[r];
    }
    void predict(std::array<std::uint8_t, 16>& out, std::uint8_t mode) noexcept {
        std::uint8_t* at = area_.data() + kStride + 1;
        native::vp8_predict::predict_subblock(at, kStride, to_bitstream_mode(mode));
        for (std::size_t r = 0; r < 4; ++r) std::copy_n(at + r * kStride, 4, out.begin() + static_cast<std::ptrdiff_t>(4 * r));
    }
    // The prediction of `mode` as widened rows, read from the area (the predictor inlined
    // into the search's clones).
    [[gnu::always_inline]] block_lanes::Rows predict_rows(std::uint8_t mode) noexcept {
        std::uint8_t* at = area_.data() + kStride + 1;
        native::vp8_predict::predict_subblock_inline(at, kStride, to_bitstream_mode(mode));
        return block_lanes::load_rows(at, kStride);
    }

private:
    static constexpr int kStride = 9;
    std::array<std::uint8_t, 5 * kStride> area_{};
};

template <class Check>
std::expected<void, error::CodecError> charge(Check& check, int steps) {
    if constexpr (Check::kActive) {
        for (int i = 0; i < steps; ++i) PICTOR_TRY(check());
    }
    return {};
}

// The choice for one 4x4 block: its mode, levels and the parts of its score.
struct BlockChoice {
    std::uint8_t mode = kNoIntra4Mode;
    Levels levels{};
    std::uint32_t d = 0, sd = 0, h = 0, r = 0;
};

using ModeCosts = std::array<std::uint16_t, 10>;

// The best candidate of a block's search so far: its mode, score and reconstruction.
struct BlockBest {
    std::uint8_t mode = kNoIntra4Mode;
    std::uint64_t score = 0;
    block_lanes::Rows rec{};
};

// The search of one block, candidate after candidate: its choice into `out` and its
// reconstruction into `rec` (row stride 16). A caller that has measured the modes below
// `first_mode` already gives their best as `best` (and its choice in `out`).
template <class Check>
[[gnu::always_inline]] inline SearchResult search_block(BlockChoice& out, std::uint8_t* rec,
                                                        const std::array<std::uint8_t, 16>& s,
                                                        const std::array<std::uint8_t, 8>& above,
                                                        const std::array<std::uint8_t, 4>& left, std::uint8_t corner,
                                                        const SegmentMatrices& m, const RateTable& rates,
                                                        const ModeCosts& mode_cost, int ctx, std::uint8_t method,
                                                        Check& check, bool trellis, BlockBest best = {},
                                                        std::uint8_t first_mode = 0) {
    SubblockArea area(above, left, corner);
    // The source's half of the spectral measure is the same for every candidate.
    const block_lanes::Rows source = block_lanes::load_rows(s.data(), 4);
    const std::int64_t source_weighted = block_lanes::weighted_rows(source);
    std::uint8_t forced = kNoIntra4Mode;
    if (method < 2) {
        std::uint32_t best_pre = 0;
        for (std::uint8_t mode = 0; mode < kIntra4Modes; ++mode) {
            const std::uint32_t e = block_lanes::sse_rows(source, area.predict_rows(mode));
            const std::uint32_t pre = static_cast<std::uint32_t>(mode_cost[mode]) * 11U + e * 256U;
            PICTOR_TRY(charge(check, 1 + 17 + 1 + 1));
            if (forced == kNoIntra4Mode || pre < best_pre) {
                forced = mode;
                best_pre = pre;
            }
        }
    }
    for (std::uint8_t mode = first_mode; mode < kIntra4Modes; ++mode) {
        if (forced != kNoIntra4Mode && mode != forced) continue;
        if constexpr (!Check::kActive) {
            // The score of a candidate is at least its mode cost's share, so one whose mode
            // cost alone reaches the best score is dropped below without being kept: its
            // work is skipped (a counted search charges every step, so it runs them).
            if (method >= 2 && best.mode != kNoIntra4Mode &&
                static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.lambda_i4)) * mode_cost[mode] >= best.score) {
                continue;
            }
        }
        const block_lanes::Rows pred = area.predict_rows(mode);
        PICTOR_TRY(charge(check, 1));
        Coeffs coeffs = block_lanes::fdct_rows(source, pred);
        PICTOR_TRY(charge(check, 8));
        Levels levels{};
        if (trellis) {
            trellis_quantize_inline(coeffs, levels, m.y1, rates, ctx, 3, m.lambda_trellis_i4);
        } else {
            block_lanes::quantize4x4(coeffs, levels, m.y1);
        }
        PICTOR_TRY(charge(check, 16));
        const block_lanes::Rows r = block_lanes::idct_add_rows(coeffs, pred);
        PICTOR_TRY(charge(check, 8));
        const std::uint32_t d = block_lanes::sse_rows(source, r);
        PICTOR_TRY(charge(check, 17));
        if constexpr (!Check::kActive) {
            // Likewise with the squared error's share: the spectral measure is not needed.
            if (method >= 2 && best.mode != kNoIntra4Mode &&
                256ULL * d + static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.lambda_i4)) * mode_cost[mode] >=
                    best.score) {
                continue;
            }
        }
        const std::uint64_t t =
            static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.tlambda)) *
            static_cast<std::uint32_t>(std::llabs(source_weighted - block_lanes::weighted_rows(r)) >> 5);
        const std::uint32_t sd = static_cast<std::uint32_t>(std::min<std::uint64_t>(t + 128, 0xffffffffULL) >> 8);
        PICTOR_TRY(charge(check, 16));
        const std::uint32_t h = mode_cost[mode];
        PICTOR_TRY(charge(check, 1));
        int nonzero_ac = 0;
        for (std::size_t n = 1; n < 16; ++n) nonzero_ac += levels[n] != 0;
        const std::uint32_t penalty = mode != 0 && nonzero_ac <= 3 ? kFlatnessPenalty : 0;
        const auto lambda = static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.lambda_i4));
        if (method >= 2 && best.mode != kNoIntra4Mode) {
            const std::uint64_t partial = 256ULL * sat_add(d, sd) + lambda * (std::uint64_t{h} + penalty);
            PICTOR_TRY(charge(check, 1));
            if (partial >= best.score) continue;
        }
        const std::uint32_t rate = sat_add(penalty, rates.residual(levels, 0, 3, ctx));
        PICTOR_TRY(charge(check, 16));
        const std::uint64_t score = 256ULL * sat_add(d, sd) + lambda * sat_add(h, rate);
        PICTOR_TRY(charge(check, 1));
        if (best.mode == kNoIntra4Mode || score < best.score) {
            best.mode = mode;
            best.score = score;
            best.rec = r;
            out = BlockChoice{mode, levels, d, sd, h, rate};
        }
    }
    block_lanes::store_rows(best.rec, rec, 16);
    return {};
}

// The choice among the first `modes` candidates measured side by side (entry m of each array
// for mode m): every candidate is measured, so the choice is the first mode of the lowest score
// (the candidates the one-by-one search drops early score at least the best one before them).
// Its figures into `out`, its score into `best_score`; returns its mode.
[[gnu::always_inline]] inline std::uint8_t choose_batched(BlockChoice& out, std::uint64_t& best_score,
                                                          const std::array<std::uint8_t, 16>& s,
                                                          const SegmentMatrices& m, const ModeCosts& mode_cost,
                                                          const std::int32_t* distortion, const std::int32_t* weighted,
                                                          const std::int32_t* nonzero_ac, const std::int32_t* residual,
                                                          std::uint8_t modes = kIntra4Modes) noexcept {
    const std::int64_t source_weighted = block_lanes::weighted_rows(block_lanes::load_rows(s.data(), 4));
    const auto lambda = static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.lambda_i4));
    std::uint8_t best = kNoIntra4Mode;
    best_score = 0;
    for (std::uint8_t mode = 0; mode < modes; ++mode) {
        const std::uint32_t d = static_cast<std::uint32_t>(distortion[mode]);
        const std::uint64_t t = static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.tlambda)) *
                                static_cast<std::uint32_t>(std::llabs(source_weighted - weighted[mode]) >> 5);
        const std::uint32_t sd = static_cast<std::uint32_t>(std::min<std::uint64_t>(t + 128, 0xffffffffULL) >> 8);
        const std::uint32_t h = mode_cost[mode];
        const std::uint32_t penalty = mode != 0 && nonzero_ac[mode] <= 3 ? kFlatnessPenalty : 0;
        const std::uint32_t rate = sat_add(penalty, static_cast<std::uint32_t>(residual[mode]));
        const std::uint64_t score = 256ULL * sat_add(d, sd) + lambda * sat_add(h, rate);
        if (best == kNoIntra4Mode || score < best_score) {
            best = mode;
            best_score = score;
            out.d = d;
            out.sd = sd;
            out.h = h;
            out.r = rate;
        }
    }
    out.mode = best;
    return best;
}

// The same search with the ten candidates side by side (every mode a candidate, the plain
// quantiser). Every candidate is measured, so the choice is the first mode of the lowest
// score: the candidates the other form drops early score at least the best one before them.
// False, with nothing written, when some candidate's coefficients are out of the batch's
// range.
[[maybe_unused, gnu::always_inline]] inline bool search_block_batched(
    BlockChoice& out, std::uint8_t* rec, const std::array<std::uint8_t, 16>& s,
    const std::array<std::uint8_t, 8>& above, const std::array<std::uint8_t, 4>& left, std::uint8_t corner,
    const SegmentMatrices& m, const RateTable& rates, const ModeCosts& mode_cost, int ctx, bool y1_within) {
    const intra4_batch::Edge edge = intra4_batch::edge_of(above, left, corner);
    intra4_batch::Candidates c;
    if (!intra4_batch::evaluate(c, s, edge, m.y1, y1_within)) return false;
    alignas(64) std::int32_t distortion[16], weighted[16], nonzero_ac[16], residual[16], contexts[16];
    for (int& x : contexts) x = ctx;
    batch_rates(residual, c.magnitudes, rates, 3, 0, contexts, kIntra4Modes);
    block_batch::store_lanes(distortion, c.distortion);
    block_batch::store_lanes(weighted, c.weighted);
    block_batch::store_lanes(nonzero_ac, c.nonzero_ac);
    std::uint64_t best_score;
    const std::uint8_t best =
        choose_batched(out, best_score, s, m, mode_cost, distortion, weighted, nonzero_ac, residual);
    for (std::size_t n = 0; n < 16; ++n) out.levels[n] = static_cast<std::int16_t>(c.levels.v[n][best]);
    for (std::size_t p = 0; p < 16; ++p)
        rec[(p / 4) * 16 + p % 4] = static_cast<std::uint8_t>(c.reconstruction.v[p][best]);
    return true;
}

#if PICTOR_HAS_CLONES
// The same with AVX2 registers: modes 0..7 side by side in the eight lanes of one register
// (the predictions made with byte shuffles), then modes 8 and 9 one by one, dropped early as
// the one-by-one search drops them against the best of the eight.
[[maybe_unused, gnu::always_inline]] inline bool search_block_halves(
    BlockChoice& out, std::uint8_t* rec, const std::array<std::uint8_t, 16>& s,
    const std::array<std::uint8_t, 8>& above, const std::array<std::uint8_t, 4>& left, std::uint8_t corner,
    const SegmentMatrices& m, const RateTable& rates, const ModeCosts& mode_cost, int ctx, std::uint8_t method,
    bool y1_within) {
    using block_batch::Lanes8;
    const intra4_batch::Edge edge = intra4_batch::edge_of(above, left, corner);
    alignas(32) std::uint8_t bytes[16][16];
    intra4_batch::predict_bytes_avx2(bytes, edge);
    block_batch::Batch8 source, pred;
    for (std::size_t p = 0; p < 16; ++p) {
        source.v[p] = block_batch::splat<Lanes8>(s[p]);
        pred.v[p] = block_batch::load_widened<Lanes8>(bytes[p]);
    }
    intra4_batch::CandidatesOf<Lanes8> c;
    if (!intra4_batch::evaluate_lanes(c, source, pred, m.y1, y1_within)) return false;
    constexpr std::uint8_t kSideBySide = 8;
    alignas(32) std::int32_t distortion[8], weighted[8], nonzero_ac[8], residual[8], contexts[8];
    for (int& x : contexts) x = ctx;
    batch_rates(residual, c.magnitudes, rates, 3, 0, contexts);
    block_batch::store_lanes(distortion, c.distortion);
    block_batch::store_lanes(weighted, c.weighted);
    block_batch::store_lanes(nonzero_ac, c.nonzero_ac);
    BlockBest best;
    best.mode = choose_batched(out, best.score, s, m, mode_cost, distortion, weighted, nonzero_ac, residual,
                               kSideBySide);
    for (std::size_t n = 0; n < 16; ++n) out.levels[n] = static_cast<std::int16_t>(c.levels.v[n][best.mode]);
    for (std::size_t r = 0; r < 4; ++r) {
        for (std::size_t k = 0; k < 4; ++k) best.rec.r[r][k] = c.reconstruction.v[4 * r + k][best.mode];
    }
    Unchecked unchecked;
    return search_block(out, rec, s, above, left, corner, m, rates, mode_cost, ctx, method, unchecked, false, best,
                        kSideBySide)
        .has_value();
}
#endif

}  // namespace

const Intra4ModeCosts& intra4_mode_costs() noexcept {
    static constinit pictor::fork_safe::OnceValue<Intra4ModeCosts> cell;
    return cell.get([] { return build_mode_costs(); });
}

void predict4(std::array<std::uint8_t, 16>& out, std::uint8_t mode, const std::array<std::uint8_t, 8>& above,
              const std::array<std::uint8_t, 4>& left, std::uint8_t corner) noexcept {
    SubblockArea area(above, left, corner);
    area.predict(out, mode);
}

template <class Check>
std::expected<void, error::CodecError> search4(Intra4Choice& out, const Intra4Input& in, const SegmentMatrices& m,
                                               const CoeffProbs& probs, std::uint8_t method, Check check,
                                               bool trellis) {
    const RateTable rates(probs);
    return search4(out, in, m, rates, method, check, trellis);
}

namespace {

// The search of one macroblock; with kSideBySide (no budget, every mode a candidate, the plain
// quantiser) each block's ten candidates side by side: in sixteen lanes, or with kAvx2 eight of
// them in the lanes of an AVX2 register.
template <class Check, bool kSideBySide, bool kAvx2 = false>
[[gnu::always_inline]] inline SearchResult search4_body(Intra4Choice& out, const Intra4Input& in,
                                                        const SegmentMatrices& m, const RateTable& rates,
                                                        std::uint8_t method, Check check, bool trellis) {
    const Intra4ModeCosts& costs = intra4_mode_costs();
    const auto& src = *in.src;
    out.modes.fill(0);
    out.distortion = out.spectral_distortion = out.rate = 0;
    out.mode_cost = kIntra4StartCost;
    out.score = std::uint64_t{kIntra4StartCost} * static_cast<std::uint32_t>(m.lambda_mode);
    out.nz = 0;
    std::array<std::uint8_t, 4> top_ctx = in.top_nz, left_ctx = in.left_nz;
    const auto& rec = out.reconstruction;
    const bool y1_within = kSideBySide && block_batch::dequantises_within_idct_bound(m.y1);
    for (std::size_t k = 0; k < 16; ++k) {
        const std::size_t bx = k % 4, by = k / 4;
        const std::size_t base = by * 64 + bx * 4;
        std::array<std::uint8_t, 16> s{};
        for (std::size_t r = 0; r < 4; ++r) std::copy_n(src.begin() + static_cast<std::ptrdiff_t>(base + r * 16), 4, s.begin() + static_cast<std::ptrdiff_t>(4 * r));
        std::array<std::uint8_t, 8> above{};
        std::array<std::uint8_t, 4> left{};
        std::uint8_t corner = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            above[i] = by == 0 ? in.top[4 * bx + i] : rec[(4 * by - 1) * 16 + 4 * bx + i];
            above[4 + i] = bx == 3 ? in.top_right[i] : by == 0 ? in.top[4 * bx + 4 + i] : rec[(4 * by - 1) * 16 + 4 * bx + 4 + i];
            left[i] = bx == 0 ? in.left[4 * by + i] : rec[(4 * by + i) * 16 + 4 * bx - 1];
        }
        if (bx == 0 && by == 0) corner = in.corner;
        else if (by == 0) corner = in.top[4 * bx - 1];
        else if (bx == 0) corner = in.left[4 * by - 1];
        else corner = rec[(4 * by - 1) * 16 + 4 * bx - 1];
        const std::uint8_t mode_above = by == 0 ? in.top_modes[bx] : out.modes[k - 4];
        const std::uint8_t mode_left = bx == 0 ? in.left_modes[by] : out.modes[k - 1];
        const auto& mode_cost = costs[mode_above][mode_left];
        const int ctx = top_ctx[bx] + left_ctx[by];

        BlockChoice best;
        bool batched = false;
        if constexpr (kSideBySide) {
#if PICTOR_HAS_CLONES
            if constexpr (kAvx2) {
                batched = search_block_halves(best, out.reconstruction.data() + base, s, above, left, corner, m, rates,
                                              mode_cost, ctx, method, y1_within);
            } else {
                batched = search_block_batched(best, out.reconstruction.data() + base, s, above, left, corner, m,
                                               rates, mode_cost, ctx, y1_within);
            }
#else
            batched = search_block_batched(best, out.reconstruction.data() + base, s, above, left, corner, m, rates,
                                           mode_cost, ctx, y1_within);
#endif
        }
        if (!batched) {
            PICTOR_TRY(search_block(best, out.reconstruction.data() + base, s, above, left, corner, m, rates, mode_cost,
                                    ctx, method, check, trellis));
        }
        out.modes[k] = best.mode;
        out.levels[k] = best.levels;
        out.distortion = sat_add(out.distortion, best.d);
        out.spectral_distortion = sat_add(out.spectral_distortion, best.sd);
        out.mode_cost = sat_add(out.mode_cost, best.h);
        out.rate = sat_add(out.rate, best.r);
        out.score += 256ULL * sat_add(best.d, best.sd) +
                     static_cast<std::uint64_t>(static_cast<std::uint32_t>(m.lambda_mode)) * sat_add(best.h, best.r);
        const bool any = std::any_of(best.levels.begin(), best.levels.end(), [](std::int16_t v) { return v != 0; });
        if (any) out.nz |= 1U << k;
        top_ctx[bx] = left_ctx[by] = any ? 1 : 0;
        PICTOR_TRY(charge(check, 1));
    }
    return {};
}

// The candidates one by one. Compiled for two instruction sets (the lane steps gain most from
// the wider integer multiplies, minima and widening loads of x86-64-v3); both give the same
// choices.
PICTOR_CLONED_TEMPLATE((template <class Check>), (Check), SearchResult, search4_each,
                       (Intra4Choice & out, const Intra4Input& in, const SegmentMatrices& m, const RateTable& rates,
                        std::uint8_t method, Check check, bool trellis),
                       (out, in, m, rates, method, check, trellis)) {
    return search4_body<Check, false>(out, in, m, rates, method, check, trellis);
}

#if PICTOR_HAS_CLONES
// Each block's candidates side by side: in sixteen lanes where they are one register (split
// into halves, with permutes taken apart lane by lane, sixteen lanes are slower than the
// candidates one by one), in eight and four lanes with AVX2.
__attribute__((target("arch=x86-64-v4"))) SearchResult search4_side_by_side(Intra4Choice& out, const Intra4Input& in,
                                                                            const SegmentMatrices& m,
                                                                            const RateTable& rates,
                                                                            std::uint8_t method) {
    return search4_body<Unchecked, true>(out, in, m, rates, method, Unchecked{}, false);
}
__attribute__((target("arch=x86-64-v3"))) SearchResult search4_halves(Intra4Choice& out, const Intra4Input& in,
                                                                      const SegmentMatrices& m, const RateTable& rates,
                                                                      std::uint8_t method) {
    return search4_body<Unchecked, true, true>(out, in, m, rates, method, Unchecked{}, false);
}
#endif

}  // namespace

template <class Check>
std::expected<void, error::CodecError> search4(Intra4Choice& out, const Intra4Input& in, const SegmentMatrices& m,
                                               const RateTable& rates, std::uint8_t method, Check check, bool trellis) {
#if PICTOR_HAS_CLONES
    // Without a budget, with every mode a candidate and the plain quantiser, the x86-64-v4 and
    // x86-64-v3 levels take the candidates side by side (and a block one by one where a
    // coefficient leaves the batch's range).
    if constexpr (!Check::kActive) {
        if (method >= 2 && !trellis && cpu::at_least(cpu::Level::X86_64_V4)) {
            return search4_side_by_side(out, in, m, rates, method);
        }
        if (method >= 2 && !trellis && cpu::at_least(cpu::Level::X86_64_V3)) {
            return search4_halves(out, in, m, rates, method);
        }
    }
#endif
    return search4_each(out, in, m, rates, method, check, trellis);
}

template std::expected<void, error::CodecError> search4<Unchecked>(Intra4Choice&, const Intra4Input&,
                                                                   const SegmentMatrices&, const CoeffProbs&,
                                                                   std::uint8_t, Unchecked, bool);
template std::expected<void, error::CodecError> search4<Checked>(Intra4Choice&, const Intra4Input&,
                                                                 const SegmentMatrices&, const CoeffProbs&,
                                                                 std::uint8_t, Checked, bool);
template std::expected<void, error::CodecError> search4<Unchecked>(Intra4Choice&, const Intra4Input&,
                                                                   const SegmentMatrices&, const RateTable&,
                                                                   std::uint8_t, Unchecked, bool);
template std::expected<void, error::CodecError> search4<Checked>(Intra4Choice&, const Intra4Input&,
                                                                 const SegmentMatrices&, const RateTable&,
                                                                 std::uint8_t, Checked, bool);

}  // namespace pictor::codecs::webp::encode::vp8
