#include "pictor/codecs/webp/encode/vp8l/histogram.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

namespace pictor::codecs::webp::encode::vp8l {
namespace {

constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

std::int64_t clamp_sum(std::int64_t a, std::uint64_t b) {
    // a + b, clamped to the largest i64 (a may be negative).
    if (b > static_cast<std::uint64_t>(kMaxI64)) return a >= 0 ? kMaxI64 : static_cast<std::int64_t>(b + static_cast<std::uint64_t>(a));
    const auto bi = static_cast<std::int64_t>(b);
    if (a > 0 && bi > kMaxI64 - a) return kMaxI64;
    return a + bi;
}

}  // namespace

void Histogram::reset(std::uint8_t cache_bits) {
    keys.clear();
    counts.clear();
    literal_size = 280 + (cache_bits ? (std::uint32_t{1} << cache_bits) : 0);
    costs = {};
    bit_cost = 0;
    bin_id = 0;
    trivial_symbol.fill(kNoSymbol);
    is_used.fill(true);
}

std::pair<std::size_t, std::size_t> Histogram::range(unsigned component) const {
    const auto lo = std::lower_bound(keys.begin(), keys.end(), histogram_key(component, 0));
    const auto hi = std::lower_bound(lo, keys.end(), histogram_key(component + 1, 0));
    return {static_cast<std::size_t>(lo - keys.begin()), static_cast<std::size_t>(hi - keys.begin())};
}

void Histogram::dense(unsigned component, std::vector<std::uint32_t>& out) const {
    out.assign(alphabet(component), 0);
    const auto [lo, hi] = range(component);
    for (std::size_t i = lo; i < hi; ++i) out[keys[i] & ((1U << kKeyShift) - 1)] = counts[i];
}

void Histogram::add(const Histogram& other, Histogram& scratch) {
    scratch.keys.clear();
    scratch.counts.clear();
    std::size_t i = 0, j = 0;
    while (i < keys.size() || j < other.keys.size()) {
        if (j == other.keys.size() || (i < keys.size() && keys[i] < other.keys[j])) {
            scratch.keys.push_back(keys[i]);
            scratch.counts.push_back(counts[i++]);
        } else if (i == keys.size() || other.keys[j] < keys[i]) {
            scratch.keys.push_back(other.keys[j]);
            scratch.counts.push_back(other.counts[j++]);
        } else {
            scratch.keys.push_back(keys[i]);
            scratch.counts.push_back(counts[i++] + other.counts[j++]);
        }
    }
    keys.swap(scratch.keys);
    counts.swap(scratch.counts);
    for (unsigned c = 0; c < kComponents; ++c) {
        if (trivial_symbol[c] != other.trivial_symbol[c]) trivial_symbol[c] = kNoSymbol;
        is_used[c] = is_used[c] || other.is_used[c];
    }
}

EntropyEstimate component_estimate(const Histogram& a, const Histogram* b, unsigned c) {
    const std::uint32_t size = a.alphabet(c);
    constexpr std::uint32_t kMask = (1U << kKeyShift) - 1;
    EntropyAccumulator acc;
    std::uint32_t pos = 0;
    auto emit = [&](std::uint32_t symbol, std::uint32_t count) {
        if (symbol > pos) acc.push(0, pos, symbol - pos);
        acc.push(count, symbol, 1);
        pos = symbol + 1;
    };
    auto [i, ie] = a.range(c);
    std::size_t j = 0, je = 0;
    if (b) std::tie(j, je) = b->range(c);
    while (i < ie || j < je) {
        if (j == je || (i < ie && a.keys[i] < b->keys[j])) {
            emit(a.keys[i] & kMask, a.counts[i]);
            ++i;
        } else if (i == ie || b->keys[j] < a.keys[i]) {
            emit(b->keys[j] & kMask, b->counts[j]);
            ++j;
        } else {
            emit(a.keys[i] & kMask, a.counts[i] + b->counts[j]);
            ++i;
            ++j;
        }
    }
    if (pos < size) acc.push(0, pos, size - pos);
    return acc.finish();
}

void compute_costs(Histogram& h) {
    h.bit_cost = 0;
    for (unsigned c = 0; c < kComponents; ++c) {
        const EntropyEstimate e = component_estimate(h, nullptr, c);
        h.costs[c] = component_cost(e);
        h.trivial_symbol[c] = e.nonzeros == 1 ? e.last_nonzero_index : kNoSymbol;
        h.is_used[c] = e.run_totals[1][0] + e.run_totals[1][1] != 0;
        h.bit_cost += h.costs[c];
    }
}

std::optional<CombinedCosts> combined_costs(const Histogram& a, const Histogram& b, std::int64_t threshold) {
    if (threshold < 1) return std::nullopt;
    CombinedCosts r;
    for (unsigned c = 0; c < kComponents; ++c) {
        std::uint64_t cost;
        if (a.trivial_symbol[c] != kNoSymbol && a.trivial_symbol[c] == b.trivial_symbol[c]) {
            cost = a.is_used[c] ? a.costs[c] : b.costs[c];
        } else if (!a.is_used[c]) {
            cost = b.costs[c];
        } else if (!b.is_used[c]) {
            cost = a.costs[c];
        } else {
            cost = component_cost(component_estimate(a, &b, c));
        }
        r.costs[c] = cost;
        r.total += cost;
        if (r.total >= static_cast<std::uint64_t>(threshold)) return std::nullopt;
    }
    return r;
}

std::int64_t push_pair(std::vector<HistogramPair>& queue, std::size_t max_len, std::span<const Histogram> histograms,
                       std::size_t i, std::size_t j, std::int64_t threshold) {
    if (queue.size() >= max_len) return 0;
    const std::size_t idx1 = std::min(i, j), idx2 = std::max(i, j);
    const std::uint64_t sum = histograms[idx1].bit_cost + histograms[idx2].bit_cost;
    const std::int64_t t = clamp_sum(threshold, sum);
    const auto r = combined_costs(histograms[idx1], histograms[idx2], t);
    if (!r) return 0;
    HistogramPair p{idx1, idx2, static_cast<std::int64_t>(r->total - sum), r->total, r->costs};
    queue.push_back(p);
    if (p.cost_diff < queue.front().cost_diff) std::swap(queue.front(), queue.back());
    return p.cost_diff;
}

}  // namespace pictor::codecs::webp::encode::vp8l
