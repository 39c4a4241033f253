// The groups of the final tile-to-group step laid out symbol by symbol, one lane per group, so
// that a small tile is priced against every group at once: for each symbol the tile touches,
// the groups' counts lie side by side and one pass over the lanes updates every group's sums.
// The same sums as pricing the groups one by one (merged_estimate on each group's DenseRuns);
// a lane where the tile changes a run of the group (the in-place sums do not hold) is flagged
// and priced the one-by-one way.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/webp/encode/vp8l/histogram.hpp"

namespace pictor::codecs::webp::encode::vp8l {

class GroupLanes {
public:
    // Lanes are stored in blocks of 8 (a 32-byte vector of 32-bit counts, a 64-byte one of their
    // 64-bit sums); the spare lanes of the last block hold no group. Wider blocks waste more
    // spare lanes on the few groups photos end with (18 groups: 24 lanes rather than 32).
    static constexpr std::size_t kLaneBlock = 8;

    // Lays out the groups' components from their DenseRuns, which must carry the prefix sums and
    // the logarithm tables (`DenseRuns::assign(..., true)`), all of one alphabet per component.
    void assign(std::span<const std::array<DenseRuns, kComponents>> layouts);
    std::size_t lanes() const noexcept { return lanes_; }

    // Whether every count of `tile` can be priced here: below DenseRuns::kJoinedCounts, where
    // each group's logarithms of joined counts are tabled.
    static bool fits(const Histogram& tile) noexcept;

    // Per lane: the estimate of group + component c of `tile`, or nothing where the tile
    // changes the group's runs. `tile` must fit.
    struct Sums {
        std::vector<std::uint64_t> bits;
        std::vector<std::uint32_t> sum;
        std::vector<std::uint32_t> max_count;
        std::vector<std::uint32_t> prev_merged;  // scratch: each lane's count at the last symbol
        std::vector<std::uint32_t> failed;
    };
    void merge(const Histogram& tile, unsigned c, Sums& out) const;
    // The estimate of lane k after `merge`, nothing for a failed lane.
    std::optional<EntropyEstimate> estimate(const Sums& s, unsigned c, std::size_t k) const;

    // Every group's cost joined with `tile` (the total of combined_costs without a threshold),
    // by the rules of combined_costs for used, unused and single-symbol components. `groups`
    // and `layouts` are the histograms and layouts this was laid out from.
    void totals(std::span<const Histogram> groups, std::span<const std::array<DenseRuns, kComponents>> layouts,
                const Histogram& tile, Sums& scratch, std::vector<std::uint64_t>& out) const;

private:
    struct Component {
        std::uint32_t alphabet = 0;
        std::vector<std::uint32_t> values;     // [symbol * stride + lane]
        std::vector<std::uint64_t> slogs;      // fixed_slog2 of each value, the same layout
        std::vector<std::uint32_t> joined_at;  // start of the lane's joined row in `joined`, the same layout
        std::vector<std::uint64_t> joined;     // rows of kJoinedCounts; row 0 is a spare of zeros
        std::vector<std::uint8_t> high;        // per symbol: 1 where some lane has a joined row
        std::vector<EntropyEstimate> base;     // per lane
        std::vector<std::uint64_t> base_bits;  // per lane
    };
    std::size_t lanes_ = 0, stride_ = 0;
    std::array<Component, kComponents> comps_;
};

}  // namespace pictor::codecs::webp::encode::vp8l
