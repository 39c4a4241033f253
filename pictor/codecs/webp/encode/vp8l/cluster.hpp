// Meta prefix codes: the image is cut into square tiles, each tile's references are counted,
// and tiles with similar statistics are merged into groups (entropy bins, then a seeded
// stochastic stage, then a greedy stage); finally every tile takes its cheapest group, and the
// groups no tile took are dropped, so that the groups are exactly 0 to the largest symbol.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/vp8l/backward_refs.hpp"
#include "pictor/codecs/webp/encode/vp8l/group_lanes.hpp"
#include "pictor/codecs/webp/encode/vp8l/histogram.hpp"

namespace pictor::codecs::webp::encode::vp8l {

struct ClusterWork {
    std::vector<Histogram> tile_histograms;
    std::vector<Histogram> clusters;
    std::vector<std::uint32_t> cluster_origin;  // the tile whose counts a cluster still is, or all ones
    std::vector<std::uint16_t> histogram_symbols;  // result: group of each tile
    std::vector<Histogram> group_histograms;       // result: counts of each group
    Histogram merge_scratch;
    std::vector<HistogramPair> pair_queue;
    std::vector<std::uint64_t> entries;  // tile-row counting buffer: column << 16 | key
    std::vector<std::uint32_t> column_start;
    std::vector<std::uint16_t> column_keys;
    KeyTally tally;  // one tile's or one group's counts at a time
    std::vector<std::uint32_t> group_start;   // the used tiles of each group, listed in group_tiles
    std::vector<std::uint32_t> group_tiles;
    std::vector<std::array<DenseRuns, kComponents>> dense_groups;  // groups laid out for the remap
    GroupLanes group_lanes;  // the same, one lane per group
    GroupLanes::Sums lane_sums;
    std::vector<std::uint64_t> lane_totals;
};

inline constexpr std::size_t kMaxGroups = 65536;  // group numbers are 16 bits

// Groups the tiles of 2^histogram_bits pixels (31: one tile). More than `max_groups` groups
// cannot be numbered: the tiles are then made twice as large until the groups fit; the tile
// bits used are returned.
template <class Check>
std::expected<std::uint8_t, error::CodecError> cluster(std::span<const BackwardRef> refs, std::uint32_t width,
                                                       std::uint32_t height, std::uint8_t cache_bits,
                                                       std::uint32_t effort, std::uint8_t histogram_bits,
                                                       ClusterWork& work, Check check,
                                                       std::size_t max_groups = kMaxGroups);

}  // namespace pictor::codecs::webp::encode::vp8l
