/*
 * Keeps, for the reference search, each pixel's cheapest known cost and the length of the last
 * step that reached it. reset must run after length_costs is filled and before any push. push
 * offers the costs of a copy in one of two ways: straight into pixel_costs, for short copies or
 * once 500 intervals are live, or as interval pieces through add_segment. update_at later moves
 * the interval cost that covers pixel i into pixel_costs. The intervals stay sorted and disjoint,
 * so at most one of them covers a pixel.
 */
#include "pictor/codecs/webp/encode/vp8l/cost_manager.hpp"

#include <algorithm>

#include "pictor/codecs/webp/encode/budget.hpp"

namespace pictor::codecs::webp::encode::vp8l {

// Equal neighbouring length costs become one run, so push adds one interval per run. For example,
// length_costs {5, 5, 7} gives the runs {5, [0, 2)} and {7, [2, 3)}. Every pixel starts unreached,
// with a step of 1.
void CostManager::reset(std::size_t n) {
    pixel_costs.assign(n, kUnreached);
    steps.assign(n, 1);
    length_cost_runs.clear();
    for (std::size_t k = 0; k < length_costs.size(); ++k) {
        if (k > 0 && length_costs[k] == length_costs[k - 1]) {
            length_cost_runs.back().end = k + 1;
        } else {
            length_cost_runs.push_back({length_costs[k], k, k + 1});
        }
    }
    intervals_.clear();
    head_ = 0;
    update_visits_ = 0;
}

// Visits each live interval that starts at or before i; since they are disjoint, at most one of
// them contains i. Intervals that have already ended are still walked until a cleaning call drops
// them, which is why the visits get a check every 256 when the check is active.
template <class Check>
std::expected<void, error::CodecError> CostManager::update_at(std::uint64_t i, bool clean, Check& check) {
    PICTOR_TRY(check());
    for (std::size_t k = head_; k < intervals_.size() && intervals_[k].start <= i; ++k) {
        if constexpr (Check::kActive) {
            if (++update_visits_ % 256 == 0) PICTOR_TRY(check());
        }
        if (i < intervals_[k].end) set_if_lower(i, intervals_[k].cost, intervals_[k].position);
    }
    if (clean) {
        while (head_ < intervals_.size() && intervals_[head_].end <= i) ++head_;
        // Dead intervals are erased only when there are more than 64 of them and they fill more
        // than half the vector, so the cost of shifting is spread over many calls.
        if (head_ > 64 && head_ * 2 > intervals_.size()) {
            intervals_.erase(intervals_.begin(), intervals_.begin() + static_cast<std::ptrdiff_t>(head_));
            head_ = 0;
        }
    }
    return {};
}

// Offers cost c on [a, b). The range is cut at the ends of the overlapping live intervals. A piece
// is taken only where no interval covers it or where c is strictly lower, and the intervals are
// then rebuilt around the taken pieces. Example: an interval of cost 10 on [0, 5) and c = 8 on [3,
// 8) give the breakpoints 3, 5 and 8. Both pieces are taken, leaving [0, 3) at cost 10 and, after
// merging, [3, 8) at cost 8. Pixel costs are not touched here.
void CostManager::add_segment(std::int64_t c, std::uint64_t a, std::uint64_t b, std::uint64_t position) {
    const auto live_begin = intervals_.begin() + static_cast<std::ptrdiff_t>(head_);
    // Sorted by start and never overlapping, so sorted by end too.
    const auto first = std::partition_point(live_begin, intervals_.end(),
                                            [a](const CostInterval& v) { return v.end <= a; });
    breakpoints_.clear();
    breakpoints_.push_back(a);
    breakpoints_.push_back(b);
    auto last = first;
    for (; last != intervals_.end() && last->start < b; ++last) {
        breakpoints_.push_back(std::max(last->start, a));
        breakpoints_.push_back(std::min(last->end, b));
    }
    std::sort(breakpoints_.begin(), breakpoints_.end());
    breakpoints_.erase(std::unique(breakpoints_.begin(), breakpoints_.end()), breakpoints_.end());
    pieces_.clear();
    auto holder = first;  // the only interval that can hold a piece is the last starting at or before it
    for (std::size_t k = 0; k + 1 < breakpoints_.size(); ++k) {
        const std::uint64_t x = breakpoints_[k], y = breakpoints_[k + 1];
        while (holder != last && holder + 1 != last && (holder + 1)->start <= x) ++holder;
        const bool held = holder != last && holder->start <= x && holder->end >= y;
        // An existing interval keeps its pixels on a tie.
        if (!held || c < holder->cost) pieces_.push_back({c, x, y, position});
    }
    if (pieces_.empty()) return;
    rebuilt_.clear();
    // Copying starts from head_, so the dead intervals are dropped here and head_ can restart at
    // 0.
    rebuilt_.insert(rebuilt_.end(), live_begin, first);
    for (auto it = first; it != last; ++it) {
        std::uint64_t cur = it->start;
        for (const CostInterval& p : pieces_) {
            if (p.end <= it->start || p.start >= it->end) continue;
            if (p.start > cur) rebuilt_.push_back({it->cost, cur, p.start, it->position});
            cur = std::max(cur, p.end);
        }
        if (cur < it->end) rebuilt_.push_back({it->cost, cur, it->end, it->position});
    }
    rebuilt_.insert(rebuilt_.end(), pieces_.begin(), pieces_.end());
    rebuilt_.insert(rebuilt_.end(), last, intervals_.end());
    // The pieces are appended after the split remainders, so a sort by start is needed; the pieces
    // and the remainders never overlap.
    std::stable_sort(rebuilt_.begin(), rebuilt_.end(),
                     [](const CostInterval& l, const CostInterval& r) { return l.start < r.start; });
    intervals_.clear();
    head_ = 0;
    // Touching neighbours with the same cost and copy start are merged, which keeps the live count
    // that push checks against kMaxIntervals low.
    for (const CostInterval& v : rebuilt_) {
        if (!intervals_.empty()) {
            CostInterval& back = intervals_.back();
            if (back.end == v.start && back.cost == v.cost && back.position == v.position) {
                back.end = v.end;
                continue;
            }
        }
        intervals_.push_back(v);
    }
}

template <class Check>
std::expected<void, error::CodecError> CostManager::push(std::int64_t base, std::uint64_t position,
                                                         std::uint64_t len, Check& check) {
    PICTOR_TRY(check());
    Cadence<Check, 1024> steps_done{check};
    if (len < kShortPushLength) {
        // Pixel position + k receives base + length_costs[k], the cost of a copy of k + 1 pixels,
        // so set_if_lower records a step of k + 1.
        for (std::uint64_t k = 0; k < len; ++k) {
            set_if_lower(position + k, base + length_costs[k], position);
            PICTOR_TRY(steps_done.tick());
        }
        return {};
    }
    // Each run is cut at len. Once 500 intervals are live, the run's pixels are set one by one
    // instead of adding another interval.
    for (const LengthCostRun& r : length_cost_runs) {
        if (r.start >= len) break;
        PICTOR_TRY(steps_done.tick());
        const std::uint64_t a = position + r.start, b = position + std::min(r.end, len);
        if (a >= b) continue;
        const std::int64_t c = base + r.cost;
        if (live_intervals() >= kMaxIntervals) {
            for (std::uint64_t j = a; j < b; ++j) {
                set_if_lower(j, c, position);
                PICTOR_TRY(steps_done.tick());
            }
        } else {
            add_segment(c, a, b, position);
        }
    }
    return {};
}

// Explicit instantiations for the two check types, since the template bodies exist only in this
// file.
#define PICTOR_VP8L_COST_MANAGER_INSTANTIATE(C)                                                                 \
    template std::expected<void, error::CodecError> CostManager::update_at<C>(std::uint64_t, bool, C&);        \
    template std::expected<void, error::CodecError> CostManager::push<C>(std::int64_t, std::uint64_t,          \
                                                                         std::uint64_t, C&);
PICTOR_VP8L_COST_MANAGER_INSTANTIATE(Unchecked)
PICTOR_VP8L_COST_MANAGER_INSTANTIATE(Checked)
#undef PICTOR_VP8L_COST_MANAGER_INSTANTIATE

}  // namespace pictor::codecs::webp::encode::vp8l
