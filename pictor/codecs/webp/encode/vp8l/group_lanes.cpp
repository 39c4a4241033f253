#include "pictor/codecs/webp/encode/vp8l/group_lanes.hpp"

#include <algorithm>

#include "pictor/cpu_clones.hpp"
#include "pictor/fork_safe.hpp"

namespace pictor::codecs::webp::encode::vp8l {
namespace {

constexpr std::uint32_t kMask = (1U << kKeyShift) - 1;
constexpr std::size_t kBlock = GroupLanes::kLaneBlock;  // lanes handled together, their sums kept in registers

// One symbol's step in every lane. A lane fails where the group's count is 0 or a neighbour
// left alone equals the old or the merged count (against a touched left neighbour: where the
// pair's equality changes). The logarithm of the merged count comes from the small-count table
// below 256 and from the top eight bits and a linear term below 65536; above, it is left for the
// caller to add from the group's table of joined counts. The symbol's cases are 0 or 1 words
// rather than branches, so that the lane loop stays one loop.
[[gnu::always_inline]] inline void merge_symbol(const std::uint32_t* __restrict row, const std::uint32_t* __restrict left,
                                                const std::uint32_t* __restrict right,
                                                const std::uint64_t* __restrict own, std::uint32_t x,
                                                std::uint32_t has_left, std::uint32_t left_touched,
                                                std::uint32_t check_right, const std::uint64_t* __restrict logs,
                                                std::uint64_t (&bits)[kBlock], std::uint32_t (&max_count)[kBlock],
                                                std::uint32_t (&prev)[kBlock], std::uint32_t (&failed)[kBlock]) {
    for (std::size_t k = 0; k < kBlock; ++k) {
        const std::uint32_t v = row[k];
        const std::uint32_t merged = v + x;
        const std::uint32_t u = left[k], r = right[k];
        const std::uint32_t u_old = u == v ? 1 : 0, u_new = u == merged ? 1 : 0;
        const std::uint32_t pair_changed = u_old ^ (prev[k] == merged ? 1 : 0);
        const std::uint32_t left_bad = (left_touched & pair_changed) | ((left_touched ^ 1) & (u_old | u_new));
        const std::uint32_t right_bad = (r == v ? 1 : 0) | (r == merged ? 1 : 0);
        const std::uint32_t bad = (v == 0 ? 1 : 0) | (has_left & left_bad) | (check_right & right_bad);
        const std::uint32_t mc = merged < 65535 ? merged : 65535;
        const std::uint32_t t = (mc >= 256) + (mc >= 512) + (mc >= 1024) + (mc >= 2048) + (mc >= 4096) +
                                (mc >= 8192) + (mc >= 16384) + (mc >= 32768);
        // One look-up: v log2 v itself below 256, else log2 of the top eight bits.
        const std::uint64_t entry = logs[(mc >> t) + (std::uint32_t{mc >= 256} << 8)];
        const std::uint64_t formula = std::uint64_t{mc} * (entry + (std::uint64_t{t} << 23)) +
                                      std::uint64_t{mc & ((1U << t) - 1)} * 12102203ULL;
        const std::uint64_t slog = merged >= 65536 ? 0 : mc < 256 ? entry : formula;
        bits[k] += slog - own[k];
        max_count[k] = std::max(max_count[k], merged);
        prev[k] = merged;
        failed[k] |= bad;
    }
}

// One pass over the symbols a tile touches, every lane at once. A merged count of 65536 or more
// always has its group's row of joined counts (the tile adds below kJoinedCounts); `high` marks
// the symbols where some lane has one.
PICTOR_CLONED_WIDE(void, merge_lanes,
                   (const std::uint32_t* values, const std::uint64_t* slogs, const std::uint32_t* joined_at,
                    const std::uint64_t* joined, const std::uint8_t* high, std::size_t lanes, std::uint32_t alphabet,
                    const std::uint32_t* keys, const std::uint32_t* counts, std::size_t m, const std::uint64_t* logs,
                    std::uint64_t* bits, std::uint32_t* max_count, std::uint32_t* prev, std::uint32_t* failed),
                   (values, slogs, joined_at, joined, high, lanes, alphabet, keys, counts, m, logs, bits, max_count,
                    prev, failed)) {
    for (std::size_t block = 0; block < lanes; block += kBlock) {
        // The block's sums in locals for the whole pass over the symbols.
        std::uint64_t b_bits[kBlock];
        std::uint32_t b_max[kBlock], b_prev[kBlock], b_failed[kBlock];
        for (std::size_t k = 0; k < kBlock; ++k) {
            b_bits[k] = bits[block + k];
            b_max[k] = max_count[block + k];
            b_prev[k] = 0;
            b_failed[k] = 0;
        }
        std::uint32_t prev_symbol = 0xFFFFFFFFu;
        for (std::size_t j = 0; j < m; ++j) {
            const std::uint32_t s = keys[j] & kMask;
            const std::uint32_t x = counts[j];
            const std::size_t at = std::size_t{s} * lanes + block;
            const std::uint32_t has_left = s > 0 ? 1 : 0;
            const std::uint32_t left_touched = prev_symbol + 1 == s ? 1 : 0;
            const std::uint32_t check_right =
                s + 1 < alphabet && !(j + 1 < m && (keys[j + 1] & kMask) == s + 1) ? 1 : 0;
            const std::uint32_t* row = values + at;
            const std::uint32_t* left = has_left ? row - lanes : row;
            const std::uint32_t* right = check_right ? row + lanes : row;
            merge_symbol(row, left, right, slogs + at, x, has_left, left_touched, check_right, logs, b_bits, b_max,
                         b_prev, b_failed);
            if (high[s]) {
                for (std::size_t k = 0; k < kBlock; ++k) {
                    if (b_prev[k] >= 65536) b_bits[k] += joined[std::size_t{joined_at[at + k]} + x];
                }
            }
            prev_symbol = s;
        }
        for (std::size_t k = 0; k < kBlock; ++k) {
            bits[block + k] = b_bits[k];
            max_count[block + k] = b_max[k];
            prev[block + k] = b_prev[k];
            failed[block + k] = b_failed[k];
        }
    }
}

// fixed_slog2 below 256, then log2 of 128..255 (the top eight bits of a larger count), in one
// table.
const std::array<std::uint64_t, 512>& lane_logs() {
    static constinit pictor::fork_safe::OnceValue<std::array<std::uint64_t, 512>> cell;
    return cell.get([] {
        std::array<std::uint64_t, 512> t{};
        for (std::uint32_t v = 0; v < 256; ++v) {
            t[v] = small_slog_table()[v];
            t[256 + v] = small_log_table()[v];
        }
        return t;
    });
}

}  // namespace

void GroupLanes::assign(std::span<const std::array<DenseRuns, kComponents>> layouts) {
    lanes_ = layouts.size();
    stride_ = (lanes_ + kLaneBlock - 1) / kLaneBlock * kLaneBlock;
    constexpr std::uint32_t kRow = DenseRuns::kJoinedCounts;
    for (unsigned c = 0; c < kComponents; ++c) {
        Component& comp = comps_[c];
        comp.alphabet = lanes_ == 0 ? 0 : static_cast<std::uint32_t>(layouts[0][c].values.size());
        const std::size_t n = std::size_t{comp.alphabet} * stride_;
        comp.values.assign(n, 0);  // the spare lanes fail at once and are never read
        comp.slogs.assign(n, 0);
        comp.joined_at.assign(n, 0);
        comp.joined.assign(kRow, 0);
        comp.high.assign(comp.alphabet, 0);
        comp.base.assign(stride_, EntropyEstimate{});
        comp.base_bits.assign(stride_, 0);
        for (std::size_t k = 0; k < lanes_; ++k) {
            const DenseRuns& d = layouts[k][c];
            comp.base[k] = d.base;
            comp.base_bits[k] = d.base_bits;
            for (std::uint32_t s = 0; s < comp.alphabet; ++s) {
                const std::size_t at = std::size_t{s} * stride_ + k;
                comp.values[at] = d.values[s];
                comp.slogs[at] = d.slogs[s];
                if (d.joined_row[s] != 0) {
                    comp.high[s] = 1;
                    comp.joined_at[at] = static_cast<std::uint32_t>(comp.joined.size());
                    const auto first = d.joined.begin() + static_cast<std::ptrdiff_t>(std::size_t{d.joined_row[s] - 1} * kRow);
                    comp.joined.insert(comp.joined.end(), first, first + kRow);
                }
            }
        }
    }
}

bool GroupLanes::fits(const Histogram& tile) noexcept {
    return std::all_of(tile.counts.begin(), tile.counts.end(),
                       [](std::uint32_t n) { return n < DenseRuns::kJoinedCounts; });
}

void GroupLanes::merge(const Histogram& tile, unsigned c, Sums& out) const {
    const Component& comp = comps_[c];
    out.bits.assign(comp.base_bits.begin(), comp.base_bits.end());
    out.sum.resize(stride_);
    out.max_count.resize(stride_);
    const auto [lo, hi] = tile.range(c);
    // Every lane's sum grows by the tile's counts alike (wrapping, as the estimate's own sums).
    std::uint32_t added = 0;
    for (std::size_t j = lo; j < hi; ++j) added += tile.counts[j];
    for (std::size_t k = 0; k < stride_; ++k) {
        out.sum[k] = comp.base[k].sum + added;
        out.max_count[k] = comp.base[k].max_count;
    }
    out.prev_merged.assign(stride_, 0);
    out.failed.assign(stride_, 0);
    merge_lanes(comp.values.data(), comp.slogs.data(), comp.joined_at.data(), comp.joined.data(), comp.high.data(),
                stride_, comp.alphabet, tile.keys.data() + lo, tile.counts.data() + lo, hi - lo, lane_logs().data(),
                out.bits.data(), out.max_count.data(), out.prev_merged.data(), out.failed.data());
}

std::optional<EntropyEstimate> GroupLanes::estimate(const Sums& s, unsigned c, std::size_t k) const {
    if (s.failed[k]) return std::nullopt;
    EntropyEstimate e = comps_[c].base[k];
    e.sum = s.sum[k];
    e.max_count = s.max_count[k];
    return EntropyAccumulator::from_parts(e, s.bits[k]);
}

void GroupLanes::totals(std::span<const Histogram> groups, std::span<const std::array<DenseRuns, kComponents>> layouts,
                        const Histogram& tile, Sums& scratch, std::vector<std::uint64_t>& out) const {
    out.assign(lanes_, 0);
    for (unsigned c = 0; c < kComponents; ++c) {
        // The rules of combined_costs, lane by lane; the merged sums only where they are read.
        bool merged = false;
        for (std::size_t k = 0; k < lanes_; ++k) {
            const Histogram& a = groups[k];
            std::uint64_t cost;
            if (a.trivial_symbol[c] != kNoSymbol && a.trivial_symbol[c] == tile.trivial_symbol[c]) {
                cost = a.is_used[c] ? a.costs[c] : tile.costs[c];
            } else if (!a.is_used[c]) {
                cost = tile.costs[c];
            } else if (!tile.is_used[c]) {
                cost = a.costs[c];
            } else {
                if (!merged) {
                    merge(tile, c, scratch);
                    merged = true;
                }
                const auto e = estimate(scratch, c, k);
                cost = component_cost(e ? *e : merged_estimate_by_runs(layouts[k][c], tile, c));
            }
            out[k] += cost;
        }
    }
}

}  // namespace pictor::codecs::webp::encode::vp8l
