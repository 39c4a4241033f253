// The bookkeeping of the cost-based reference search: for every pixel the cheapest known cost
// of coding everything up to it and the length of the last step of that path, with copies
// recorded as intervals of equal cost instead of pixel by pixel (at most 500 live intervals;
// beyond that, and for short copies, pixels are updated directly).
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <vector>

#include "pictor/codecs/error.hpp"

namespace pictor::codecs::webp::encode::vp8l {

// Bit costs (2^-23 bit) of the symbols of one stream: green with lengths and cache slots, red,
// blue, alpha and the 40 distance codes.
struct CostModel {
    std::vector<std::uint32_t> literal, red, blue, alpha, distance;
};

// Every pixel j in [start, end) is reachable at `cost` by a copy that starts at `position`.
struct CostInterval {
    std::int64_t cost;
    std::uint64_t start, end, position;
};

struct LengthCostRun {
    std::int64_t cost;
    std::uint64_t start, end;
};

class CostManager {
public:
    static constexpr std::uint32_t kShortPushLength = 10;
    static constexpr std::size_t kMaxIntervals = 500;
    static constexpr std::int64_t kUnreached = std::numeric_limits<std::int64_t>::max();

    std::vector<std::int64_t> pixel_costs;
    std::vector<std::uint16_t> steps;  // 1: literal or cache hit; L > 1: a copy of L ends here
    std::vector<std::int64_t> length_costs;
    std::vector<LengthCostRun> length_cost_runs;

    // Sizes the per-pixel lists for `n` pixels and groups `length_costs` (already filled) into runs.
    void reset(std::size_t n);

    // Lowers pixel i to the interval that covers it, if cheaper; `clean` then drops the
    // intervals that end at or before i.
    template <class Check>
    std::expected<void, error::CodecError> update_at(std::uint64_t i, bool clean, Check& check);

    // Offers the copies of 1..len pixels from `position` at base + length_costs[len - 1].
    template <class Check>
    std::expected<void, error::CodecError> push(std::int64_t base, std::uint64_t position, std::uint64_t len,
                                                Check& check);

    std::size_t live_intervals() const noexcept { return intervals_.size() - head_; }

private:
    void set_if_lower(std::uint64_t j, std::int64_t c, std::uint64_t position) noexcept {
        if (c < pixel_costs[j]) {
            pixel_costs[j] = c;
            steps[j] = static_cast<std::uint16_t>(j - position + 1);
        }
    }
    void add_segment(std::int64_t c, std::uint64_t a, std::uint64_t b, std::uint64_t position);

    // Live intervals are intervals_[head_..], ascending and never overlapping (so the ones that
    // end first are at the front, where cleaning removes them).
    std::vector<CostInterval> intervals_;
    std::size_t head_ = 0;
    std::vector<std::uint64_t> breakpoints_;
    std::vector<CostInterval> pieces_;
    std::vector<CostInterval> rebuilt_;
    std::uint64_t update_visits_ = 0;
};

// Reused buffers of one trace-back: the cost model, the manager, the literal cache and the
// step lengths of the path.
struct TraceWork {
    CostModel model;
    CostManager manager;
    std::vector<std::uint32_t> cache;
    std::vector<std::uint16_t> path;
};

}  // namespace pictor::codecs::webp::encode::vp8l
