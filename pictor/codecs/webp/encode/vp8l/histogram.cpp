/*
 * Builds, merges and prices the sparse histograms of the prefix-code grouping. A KeyTally drains
 * into a Histogram's sorted keys and counts, `add` merges two of them, and `component_estimate`
 * walks the entries with the zero gaps between them into an EntropyAccumulator. DenseRuns lays out
 * one component of a group densely with its runs, and optionally with prefix sums and logarithm
 * tables. `merged_estimate` then prices group plus tile either by updating the sums in place or by
 * re-counting only the touched runs. `combined_costs` picks a shortcut or that merged estimate per
 * component and stops at a threshold; `push_pair` queues the pairs that pass. `index` must run
 * after keys change, and `DenseRuns::assign` must run before any merged estimate.
 */
#include "pictor/codecs/webp/encode/vp8l/histogram.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <tuple>

namespace pictor::codecs::webp::encode::vp8l {
namespace {


std::int64_t clamp_sum(std::int64_t a, std::uint64_t b) {
    // a + b, clamped to the largest i64 (a may be negative).
    if (b > static_cast<std::uint64_t>(kMaxI64)) return a >= 0 ? kMaxI64 : static_cast<std::int64_t>(b + static_cast<std::uint64_t>(a));
    const auto bi = static_cast<std::int64_t>(b);
    // A positive a whose sum with b would pass kMaxI64 gives kMaxI64 rather than wrapping: a =
    // kMaxI64 - 1 with b = 5 gives kMaxI64.
    if (a > 0 && bi > kMaxI64 - a) return kMaxI64;
    return a + bi;
}

}  // namespace

void Histogram::reset(std::uint8_t cache_bits) {
    keys.clear();
    counts.clear();
    indexed = false;
    // With a colour cache the green alphabet grows by the cache slots: cache_bits 10 gives 280 +
    // 1024 = 1304, and 0 keeps 280.
    literal_size = 280 + (cache_bits ? (std::uint32_t{1} << cache_bits) : 0);
    costs = {};
    bit_cost = 0;
    bin_id = 0;
    // No trivial symbol and every component used, so that `add` (which keeps a trivial symbol only
    // where both sides agree and ORs is_used) starts from neutral flags.
    trivial_symbol.fill(kNoSymbol);
    is_used.fill(true);
}

void KeyTally::take(Histogram& h) {
    // distinct_ is the exact number of keys about to be appended, so one reserve covers the whole
    // drain.
    h.keys.reserve(h.keys.size() + distinct_);
    h.counts.reserve(h.counts.size() + distinct_);
    for (std::size_t c = 0; c < kComponents; ++c) {
        // Clearing the lowest set bit each step visits components, then words, then bits in
        // ascending order, so the keys come out sorted without a sort.
        for (std::uint64_t s = summary_[c]; s != 0; s &= s - 1) {
            // A component's 4096 keys fill 64 words, so summary bit i of component c names word c
            // * 64 + i: key 4100 (component 1, symbol 4) sits in word 64, bit 4.
            const std::size_t w = c * 64 + static_cast<std::size_t>(std::countr_zero(s));
            for (std::uint64_t b = words_[w]; b != 0; b &= b - 1) {
                const auto key = static_cast<std::uint32_t>(w * 64 + static_cast<std::size_t>(std::countr_zero(b)));
                h.keys.push_back(key);
                h.counts.push_back(counts_[key]);
                // Counts and words are zeroed as they are read, which keeps the tally all zero for
                // its next use.
                counts_[key] = 0;
            }
            words_[w] = 0;
        }
        summary_[c] = 0;
    }
    distinct_ = 0;
}

void Histogram::index() {
    // Cleared first so that `range` below binary-searches instead of reading the starts about to
    // be overwritten.
    indexed = false;
    for (unsigned c = 0; c <= kComponents; ++c) {
        // The extra entry at kComponents is the end of the last component, so `range(c)` can
        // always read starts[c + 1].
        starts[c] = c == kComponents ? static_cast<std::uint32_t>(keys.size()) : static_cast<std::uint32_t>(range(c).first);
    }
    indexed = true;
}

std::pair<std::size_t, std::size_t> Histogram::range(unsigned component) const {
    if (indexed) return {starts[component], starts[component + 1]};
    const auto lo = std::lower_bound(keys.begin(), keys.end(), histogram_key(component, 0));
    // Component c's keys lie in [c << 12, (c + 1) << 12); the second search starts from lo since
    // keys ascend.
    const auto hi = std::lower_bound(lo, keys.end(), histogram_key(component + 1, 0));
    return {static_cast<std::size_t>(lo - keys.begin()), static_cast<std::size_t>(hi - keys.begin())};
}

void Histogram::dense(unsigned component, std::vector<std::uint32_t>& out) const {
    out.assign(alphabet(component), 0);
    const auto [lo, hi] = range(component);
    // The low kKeyShift bits of a key are its symbol.
    for (std::size_t i = lo; i < hi; ++i) out[keys[i] & ((1U << kKeyShift) - 1)] = counts[i];
}

void Histogram::add(const Histogram& other, Histogram& scratch) {
    scratch.keys.clear();
    scratch.counts.clear();
    // The fast path is taken only when other has at most an eighth as many keys (20 keys into 160
    // or more).
    if (other.keys.size() * 8 <= keys.size()) {
        // A few keys into many (a tile joining a large group): when every key is already here,
        // the counts are added where they stand, without copying the rest.
        auto& at = scratch.keys;  // where each of other's keys stands
        auto from = keys.begin();
        bool all_here = true;
        for (const std::uint32_t key : other.keys) {
            // Both key lists ascend, so each search resumes from the previous hit rather than from
            // the start.
            from = std::lower_bound(from, keys.end(), key);
            // One missing key sends the whole merge down the general path; `at` is cleared because
            // scratch.keys is reused as that path's output.
            if (from == keys.end() || *from != key) {
                all_here = false;
                break;
            }
            at.push_back(static_cast<std::uint32_t>(from - keys.begin()));
        }
        if (all_here) {
            for (std::size_t j = 0; j < at.size(); ++j) counts[at[j]] += other.counts[j];
            at.clear();
            // The keys are unchanged here, but index() still refreshes the starts and sets
            // `indexed`.
            index();
            for (unsigned c = 0; c < kComponents; ++c) {
                if (trivial_symbol[c] != other.trivial_symbol[c]) trivial_symbol[c] = kNoSymbol;
                is_used[c] = is_used[c] || other.is_used[c];
            }
            return;
        }
        at.clear();
    }
    std::size_t i = 0, j = 0;
    // A two-way merge of the ascending key lists; equal keys are written once with their counts
    // summed.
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
    // The swap leaves the old buffers in scratch, to be reused by the next call.
    keys.swap(scratch.keys);
    counts.swap(scratch.counts);
    index();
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
    // Each entry is pushed as a run of one, preceded by a zero run over any gap since the last
    // symbol. Entries at symbols 3 and 4 of a 40-symbol alphabet push zeros [0, 3), then 3, then
    // 4, and then zeros [5, 40) at the end.
    auto emit = [&](std::uint32_t symbol, std::uint32_t count) {
        if (symbol > pos) acc.push(0, pos, symbol - pos);
        acc.push(count, symbol, 1);
        pos = symbol + 1;
    };
    auto [i, ie] = a.range(c);
    std::size_t j = 0, je = 0;
    if (b) std::tie(j, je) = b->range(c);
    while (i < ie || j < je) {
        // Without b, j == je from the start, so only a's entries are read and b is never
        // dereferenced.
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

void DenseRuns::assign(const Histogram& h, unsigned component, bool with_prefix) {
    h.dense(component, values);
    const auto n = static_cast<std::uint32_t>(values.size());
    run_start.resize(n);
    run_end.resize(n);
    if (with_prefix) {
        prefix.resize(std::size_t{n} + 1);
        slogs.resize(n);
        for (std::uint32_t i = 0; i < n; ++i) slogs[i] = fixed_slog2(values[i]);
        joined_row.assign(n, 0);
        joined.clear();
        std::uint32_t rows = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            // Rows are built only for non-zero values of at least 65536 - 64 = 65472, whose sum
            // with a tile count up to 64 can reach 65536. A value of 65500 gets a row of the
            // logarithms of 65500 through 65564.
            if (values[i] == 0 || values[i] < 65536 - (kJoinedCounts - 1)) continue;
            // Row numbers start at 1, so 0 in joined_row means no row.
            joined_row[i] = ++rows;
            for (std::uint32_t x = 0; x < kJoinedCounts; ++x) joined.push_back(fixed_slog2(values[i] + x));
        }
    } else {
        prefix.clear();
        slogs.clear();
        joined_row.clear();
        joined.clear();
    }
    Prefix cum;
    EntropyAccumulator acc;
    for (std::uint32_t i = 0; i < n;) {
        std::uint32_t k = i;
        while (k < n && values[k] == values[i]) ++k;
        for (std::uint32_t j = i; j < k; ++j) {
            run_start[j] = static_cast<std::uint16_t>(i);
            run_end[j] = static_cast<std::uint16_t>(k);
        }
        acc.push(values[i], i, k - i);
        if (with_prefix) {
            // What closing this run adds to an accumulator, as EntropyAccumulator counts it.
            for (std::uint32_t j = i; j < k; ++j) prefix[j] = cum;
            const std::uint32_t v = values[i], len = k - i;
            // A run is long above 3 symbols; run_totals is indexed by non-zero, then long.
            const bool nz = v != 0, long_run = len > 3;
            if (nz) {
                cum.bits += fixed_slog2(v) * len;
                cum.sum += v * len;
                cum.nonzeros += len;
            }
            if (long_run) ++cum.long_run_counts[nz];
            cum.run_totals[nz][long_run] += len;
        }
        i = k;
    }
    if (with_prefix) prefix[n] = cum;
    // base holds the whole array's sums, and base_bits is filled through the out parameter.
    base = acc.partial(base_bits);
}

namespace {

// merged_estimate when no run of the dense array starts, ends or changes between zero and
// non-zero: every touched symbol holds a non-zero count and each pair of neighbours around it
// is equal after the merge exactly when it was before. The runs' sums are then the array's own,
// and the counts' sums change symbol by symbol. Nothing when the runs change.
// The sums without the entropy, and the fixed_slog2 total of the counts.
struct InPlace {
    EntropyEstimate e;
    std::uint64_t bits;
};

// kTables reads the logarithms from the slogs and joined tables; otherwise each one is computed
// with fixed_slog2.
template <bool kTables>
std::optional<InPlace> merged_in_place(const DenseRuns& d, const Histogram& small, std::size_t lo, std::size_t hi) {
    constexpr std::uint32_t kMask = (1U << kKeyShift) - 1;
    const std::uint32_t* values = d.values.data();
    const std::uint64_t* slogs = d.slogs.data();
    const std::uint32_t* rows = d.joined_row.data();
    const std::uint64_t* joined = d.joined.data();
    const std::uint32_t* keys = small.keys.data();
    const std::uint32_t* counts = small.counts.data();
    const auto n = static_cast<std::uint32_t>(d.values.size());
    // Sums in locals, kept in registers through the loop.
    std::uint64_t bits = d.base_bits;
    std::uint32_t sum = d.base.sum, max_count = d.base.max_count;
    std::uint32_t prev_symbol = 0xFFFFFFFFu, prev_new = 0;  // the touched symbol before, and its merged count
    for (std::size_t j = lo; j < hi; ++j) {
        const std::uint32_t s = keys[j] & kMask;
        const std::uint32_t v = values[s];
        // A touched zero would become non-zero, which changes the runs, so the in-place sums
        // cannot hold.
        if (v == 0) return std::nullopt;
        const std::uint32_t x = counts[j];
        const std::uint32_t merged = v + x;
        // A neighbour u left alone breaks or makes a run exactly when it equals v or the merged
        // count (never both: x > 0).
        if (s > 0) {
            const std::uint32_t u = values[s - 1];
            // When the left neighbour was itself touched, the pair was equal before exactly when u
            // == v and is equal after exactly when prev_new == merged. Any mismatch changes a run.
            if (prev_symbol + 1 == s) {
                if ((u == v) != (prev_new == merged)) return std::nullopt;
            } else if (u == v || u == merged) {
                return std::nullopt;
            }
        }
        // The right neighbour is checked here only when the next touched entry is not symbol s +
        // 1.
        if (s + 1 < n && !(j + 1 < hi && (keys[j + 1] & kMask) == s + 1)) {
            // An untouched right neighbour (a touched one is judged as the next symbol's left).
            const std::uint32_t u = values[s + 1];
            if (u == v || u == merged) return std::nullopt;
        }
        std::uint64_t merged_slog, own_slog;
        if constexpr (kTables) {
            own_slog = slogs[s];
            const std::uint32_t row = rows[s];
            // A table row is used only when one exists and x fits in it; row - 1 undoes the offset
            // of one in joined_row.
            merged_slog = row != 0 && x < DenseRuns::kJoinedCounts
                              ? joined[std::size_t{row - 1} * DenseRuns::kJoinedCounts + x]
                              : fixed_slog2(merged);
        } else {
            own_slog = fixed_slog2(v);
            merged_slog = fixed_slog2(merged);
        }
        // Differences wrap like the estimate's own unsigned sums.
        bits += merged_slog - own_slog;
        sum += x;
        // Counts only grow, so the maximum can only rise.
        max_count = std::max(max_count, merged);
        prev_symbol = s;
        prev_new = merged;
    }
    // nonzeros and the run sums are taken from base unchanged, since every touched count stays
    // non-zero and no run moved.
    InPlace r{d.base, bits};
    r.e.sum = sum;
    r.e.max_count = max_count;
    return r;
}

}  // namespace

bool DenseRuns::add_in_place(const Histogram& small, unsigned c) {
    // Kept prefix sums or logarithms would go stale once values change, so such layouts are never
    // updated in place.
    if (!prefix.empty() || !slogs.empty()) return false;
    const auto [lo, hi] = small.range(c);
    const auto quick = merged_in_place<false>(*this, small, lo, hi);
    if (!quick) return false;
    base = quick->e;
    base_bits = quick->bits;
    // Values change only after the check has passed, so a refusal leaves the layout as it was.
    for (std::size_t j = lo; j < hi; ++j) values[small.keys[j] & ((1U << kKeyShift) - 1)] += small.counts[j];
    return true;
}

EntropyEstimate merged_estimate(const DenseRuns& d, const Histogram& small, unsigned c) {
    const auto [lo, hi] = small.range(c);
    const auto quick = d.slogs.empty() ? merged_in_place<false>(d, small, lo, hi) : merged_in_place<true>(d, small, lo, hi);
    if (quick) return EntropyAccumulator::from_parts(quick->e, quick->bits);
    return merged_estimate_by_runs(d, small, c);
}

EntropyEstimate merged_estimate_by_runs(const DenseRuns& d, const Histogram& small, unsigned c) {
    constexpr std::uint32_t kMask = (1U << kKeyShift) - 1;
    const auto [lo, hi] = small.range(c);
    const auto n = static_cast<std::uint32_t>(d.values.size());
    EntropyEstimate e = d.base;
    std::uint64_t bits = d.base_bits;
    std::size_t j = lo;
    while (j < hi) {
        // An interval of whole runs around the touched symbols, with an untouched run (or the
        // array's end) on each side, so that no merged run crosses its edges.
        const std::uint32_t first = small.keys[j] & kMask;
        // The interval starts one whole run to the left of the first touched symbol's run (or at
        // 0), so no merged run can cross its left edge.
        std::uint32_t a = d.run_start[first];
        if (a > 0) a = d.run_start[a - 1];
        std::uint32_t b = d.run_end[first];
        std::size_t last = j;
        auto next_symbol = [&]() { return small.keys[last + 1] & kMask; };
        for (;;) {
            // Touched symbols inside [a, b) lie in runs wholly inside it.
            while (last + 1 < hi && next_symbol() < b) ++last;
            if (b == n) break;
            const std::uint32_t nb = d.run_end[b];  // the right neighbour run is [b, nb)
            // nb ends the run right of b; a touched symbol inside it pulls that run in.
            if (last + 1 < hi && next_symbol() < nb) {
                b = nb;  // touched: take it and look further
                continue;
            }
            // Untouched; when the run after it is touched, both join (the next interval would
            // otherwise start with this same run).
            if (nb < n && last + 1 < hi && next_symbol() < d.run_end[nb]) {
                b = d.run_end[nb];
                continue;
            }
            // The untouched run becomes the interval's right edge, so no merged run crosses it.
            b = nb;
            break;
        }
        EntropyEstimate o;
        std::uint64_t old_bits = 0;
        // a and b are run boundaries, so the prefix difference is exactly the sums of the replaced
        // runs.
        if (!d.prefix.empty()) {
            const DenseRuns::Prefix& pa = d.prefix[a];
            const DenseRuns::Prefix& pb = d.prefix[b];
            old_bits = pb.bits - pa.bits;
            o.sum = pb.sum - pa.sum;
            o.nonzeros = pb.nonzeros - pa.nonzeros;
            for (int z = 0; z < 2; ++z) {
                o.long_run_counts[z] = pb.long_run_counts[z] - pa.long_run_counts[z];
                for (int l = 0; l < 2; ++l) o.run_totals[z][l] = pb.run_totals[z][l] - pa.run_totals[z][l];
            }
        } else {
            EntropyAccumulator old_runs;
            for (std::uint32_t i = a; i < b; i = d.run_end[i]) old_runs.push(d.values[i], i, d.run_end[i] - i);
            o = old_runs.partial(old_bits);
        }
        EntropyAccumulator new_runs;
        std::size_t k = j;
        // The new runs are rebuilt with each touched symbol pushed alone at its merged count, and
        // the untouched stretches between them cut at the next touched symbol or run end.
        for (std::uint32_t i = a; i < b;) {
            if (k <= last && (small.keys[k] & kMask) == i) {
                new_runs.push(d.values[i] + small.counts[k], i, 1);
                ++k;
                ++i;
                continue;
            }
            std::uint32_t end = d.run_end[i];
            if (k <= last) end = std::min(end, small.keys[k] & kMask);
            new_runs.push(d.values[i], i, end - i);
            i = end;
        }
        std::uint64_t new_bits = 0;
        const EntropyEstimate m = new_runs.partial(new_bits);
        bits = bits - old_bits + new_bits;
        e.sum = e.sum - o.sum + m.sum;
        e.nonzeros = e.nonzeros - o.nonzeros + m.nonzeros;
        // max_count only takes the maximum, which holds because merged counts never fall.
        e.max_count = std::max(e.max_count, m.max_count);
        for (int z = 0; z < 2; ++z) {
            e.long_run_counts[z] = e.long_run_counts[z] - o.long_run_counts[z] + m.long_run_counts[z];
            for (int l = 0; l < 2; ++l) e.run_totals[z][l] = e.run_totals[z][l] - o.run_totals[z][l] + m.run_totals[z][l];
        }
        // The next interval starts after the last touched symbol this one absorbed.
        j = last + 1;
    }
    return EntropyAccumulator::from_parts(e, bits);
}

void compute_costs(Histogram& h) {
    h.bit_cost = 0;
    for (unsigned c = 0; c < kComponents; ++c) {
        const EntropyEstimate e = component_estimate(h, nullptr, c);
        h.costs[c] = component_cost(e);
        // A component whose non-zero counts sit on a single symbol records that symbol as trivial.
        h.trivial_symbol[c] = e.nonzeros == 1 ? e.last_nonzero_index : kNoSymbol;
        // Used means some non-zero run exists, i.e. some count is non-zero.
        h.is_used[c] = e.run_totals[1][0] + e.run_totals[1][1] != 0;
        h.bit_cost += h.costs[c];
    }
}

std::optional<CombinedCosts> combined_costs(const Histogram& a, const Histogram& b, std::int64_t threshold,
                                            const std::array<DenseRuns, kComponents>* a_dense) {
    // A threshold below 1 returns nothing at once, without pricing anything.
    if (threshold < 1) return std::nullopt;
    CombinedCosts r;
    for (unsigned c = 0; c < kComponents; ++c) {
        std::uint64_t cost;
        // Both sides on the same single symbol stay single-symbol when merged, so one side's cost
        // is taken.
        if (a.trivial_symbol[c] != kNoSymbol && a.trivial_symbol[c] == b.trivial_symbol[c]) {
            cost = a.is_used[c] ? a.costs[c] : b.costs[c];
        } else if (!a.is_used[c]) {
            cost = b.costs[c];
        } else if (!b.is_used[c]) {
            cost = a.costs[c];
        } else {
            cost = component_cost(a_dense ? merged_estimate((*a_dense)[c], b, c) : component_estimate(a, &b, c));
        }
        r.costs[c] = cost;
        r.total += cost;
        // Pricing stops once the running total reaches the threshold, skipping the remaining
        // components.
        if (r.total >= static_cast<std::uint64_t>(threshold)) return std::nullopt;
    }
    return r;
}

std::int64_t push_pair(std::vector<HistogramPair>& queue, std::size_t max_len, std::span<const Histogram> histograms,
                       std::size_t i, std::size_t j, std::int64_t threshold) {
    // A full queue takes no more pairs; 0 is returned as for a rejected pair.
    if (queue.size() >= max_len) return 0;
    const std::size_t idx1 = std::min(i, j), idx2 = std::max(i, j);
    const std::uint64_t sum = histograms[idx1].bit_cost + histograms[idx2].bit_cost;
    // The threshold is widened by both bit costs, so a pair is kept only while cost_diff <
    // threshold. Bit costs 100 and 150 with threshold 10 give t = 260, and a combined total of 240
    // gives cost_diff -10.
    const std::int64_t t = clamp_sum(threshold, sum);
    const auto r = combined_costs(histograms[idx1], histograms[idx2], t);
    if (!r) return 0;
    HistogramPair p{idx1, idx2, static_cast<std::int64_t>(r->total - sum), r->total, r->costs};
    queue.push_back(p);
    // Swapping a new smallest pair into entry 0 keeps the front the best candidate without sorting
    // the queue.
    if (p.cost_diff < queue.front().cost_diff) std::swap(queue.front(), queue.back());
    return p.cost_diff;
}

}  // namespace pictor::codecs::webp::encode::vp8l
