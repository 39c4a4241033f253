#include "pictor/codecs/webp/encode/vp8l/cluster.hpp"

#include <algorithm>
#include <limits>

#include "pictor/codecs/webp/encode/budget.hpp"

namespace pictor::codecs::webp::encode::vp8l {
namespace {

using Status = std::expected<void, error::CodecError>;
// The stochastic stage costs up to (groups)^2 / 2 pair estimates and the remap tiles x groups:
// when more groups than this are left after the entropy bins (large noisy images without
// transforms leave most tiles apart), the tiles are made twice as large and clustered again,
// so that the work stays bounded. Images of normal content never come near it.
constexpr std::size_t kMaxSearchGroups = 2048;
// The meta prefix codes store tile bits 2..9.
constexpr std::uint8_t kMaxTileBits = 9;
// Dense layouts take at most 25 KB a group (a 2048-slot cache); beyond this many groups the
// sums are counted whole.
constexpr std::size_t kDenseGroups = 2048;
// The run sums that spare re-walking a group's runs and the logarithms of its counts take 48
// bytes a symbol: kept while all the groups' fit in this much.
constexpr std::size_t kPrefixBytes = std::size_t{16} << 20;
constexpr std::uint32_t kNoTile = 0xFFFFFFFFu;

std::int64_t clamp_u64(std::uint64_t v) { return v > static_cast<std::uint64_t>(kMaxI64) ? kMaxI64 : static_cast<std::int64_t>(v); }
std::int64_t clamp_add(std::int64_t a, std::uint64_t b) {
    if (a >= 0) {
        const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
        return s < b ? kMaxI64 : clamp_u64(s);
    }
    return b >= static_cast<std::uint64_t>(-(a + 1)) + 1 ? clamp_u64(b - (static_cast<std::uint64_t>(-(a + 1)) + 1))
                                                         : a + static_cast<std::int64_t>(b);
}

std::uint64_t tiles_along(std::uint32_t size, std::uint8_t bits) {
    return (std::uint64_t{size} + (std::uint64_t{1} << bits) - 1) >> bits;
}

// Counts the references into one sparse histogram per tile, a tile row at a time.
template <class Check>
Status tile_histograms(std::span<const BackwardRef> refs, std::uint32_t width, std::uint32_t height,
                       std::uint8_t cache_bits, std::uint8_t bits, ClusterWork& work, Check check) {
    const std::uint64_t cols = tiles_along(width, bits), rows = tiles_along(height, bits);
    auto& tiles = work.tile_histograms;
    tiles.resize(static_cast<std::size_t>(cols * rows));
    for (auto& t : tiles) t.reset(cache_bits);
    auto& entries = work.entries;
    auto& start = work.column_start;
    auto& keys = work.column_keys;
    std::uint64_t x = 0, y = 0;
    std::size_t r = 0;
    while (r < refs.size()) {
        const std::uint64_t ty = y >> bits;
        entries.clear();
        // Keys a column gets, counted as runs of one column (a tile's references follow each
        // other along a row), so that no count waits on the one just stored.
        start.assign(static_cast<std::size_t>(cols) + 1, 0);
        std::uint64_t run_col = 0;
        std::size_t run_keys = 0;
        // The references that start in tile row ty.
        while (r < refs.size() && (y >> bits) == ty) {
            if constexpr (Check::kActive) {
                if (r % 1024 == 0) PICTOR_TRY(check());
            }
            const BackwardRef ref = refs[r];
            const std::uint64_t col = x >> bits;
            if (col != run_col) {
                start[static_cast<std::size_t>(run_col) + 1] += run_keys;
                run_col = col;
                run_keys = 0;
            }
            run_keys += ref.tag() == BackwardRef::Literal ? 4 : ref.tag() == BackwardRef::Copy ? 2 : 1;
            auto put = [&](std::uint32_t key) { entries.push_back(col << 16 | key); };
            switch (ref.tag()) {
                case BackwardRef::Literal: {
                    const std::uint32_t v = ref.argb();
                    put(histogram_key(0, (v >> 8) & 0xFF));
                    put(histogram_key(1, (v >> 16) & 0xFF));
                    put(histogram_key(2, v & 0xFF));
                    put(histogram_key(3, v >> 24));
                    break;
                }
                case BackwardRef::CacheIdx: put(histogram_key(0, 280 + ref.index())); break;
                case BackwardRef::Copy:
                    put(histogram_key(0, 256 + prefix_code(ref.length()).code));
                    put(histogram_key(4, prefix_code(plane_code(width, ref.distance())).code));
                    break;
            }
            x += ref.span();
            while (x >= width) {
                x -= width;
                ++y;
            }
            ++r;
        }
        start[static_cast<std::size_t>(run_col) + 1] += run_keys;
        // Bucket the keys by tile column (the place of a run kept in a local), then count each
        // tile's keys.
        for (std::size_t c = 0; c < cols; ++c) start[c + 1] += start[c];
        keys.resize(entries.size());
        {
            std::size_t col = 0, at = start[0];
            for (const std::uint64_t e : entries) {
                const auto c = static_cast<std::size_t>(e >> 16);
                if (c != col) {
                    start[col] = at;
                    col = c;
                    at = start[c];
                }
                keys[at++] = static_cast<std::uint16_t>(e);
            }
            start[col] = at;
        }
        for (std::size_t c = cols; c > 0; --c) start[c] = start[c - 1];
        start[0] = 0;
        for (std::size_t c = 0; c < cols; ++c) {
            if (start[c] == start[c + 1]) continue;
            for (std::size_t i = start[c]; i < start[c + 1]; ++i) work.tally.add(keys[i]);
            work.tally.take(tiles[static_cast<std::size_t>(ty * cols + c)]);
        }
    }
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        if constexpr (Check::kActive) {
            if (t % 16 == 0) PICTOR_TRY(check());
        }
        tiles[t].index();
        compute_costs(tiles[t]);
    }
    return {};
}

bool any_used(const Histogram& h) { return std::any_of(h.is_used.begin(), h.is_used.end(), [](bool b) { return b; }); }
bool is_trivial(const Histogram& h) {
    return h.trivial_symbol[1] != kNoSymbol && h.trivial_symbol[2] != kNoSymbol && h.trivial_symbol[3] != kNoSymbol;
}

// The tiles are moved into the clusters, not copied, so that a large image never holds two
// sets of them; a cluster that is still one tile's counts gives them back to the tile before it
// changes or goes, and the rest are copied back once the grouping ends. The tiles are then
// priced against the groups without being counted again.
void restore_tile(ClusterWork& work, std::size_t i, bool keep_cluster) {
    std::uint32_t& origin = work.cluster_origin[i];
    if (origin == kNoTile) return;
    Histogram& tile = work.tile_histograms[origin];
    if (keep_cluster) {
        tile = work.clusters[i];
    } else {
        tile = std::move(work.clusters[i]);
    }
    tile.bin_id = 0;
    origin = kNoTile;
}

// Removes cluster i: the last one takes its place.
void remove_cluster(ClusterWork& work, std::size_t i) {
    auto& clusters = work.clusters;
    auto& origin = work.cluster_origin;
    restore_tile(work, i, false);
    if (i + 1 != clusters.size()) {
        std::swap(clusters[i], clusters.back());
        std::swap(origin[i], origin.back());
    }
    clusters.pop_back();
    origin.pop_back();
}

// Cluster `into` becomes into + from with the given costs.
void merge_clusters(ClusterWork& work, std::size_t into, std::size_t from, const std::array<std::uint64_t, 5>& costs,
                    std::uint64_t total) {
    restore_tile(work, into, true);
    Histogram& dst = work.clusters[into];
    dst.add(work.clusters[from], work.merge_scratch);
    dst.costs = costs;
    dst.bit_cost = total;
}

template <class Check>
Status entropy_bins(ClusterWork& work, Check check) {
    auto& cl = work.clusters;
    PICTOR_TRY(check());
    std::uint64_t lo[3], hi[3];
    for (unsigned c = 0; c < 3; ++c) {
        lo[c] = UINT64_MAX;
        hi[c] = 0;
    }
    for (const auto& h : cl) {
        for (unsigned c = 0; c < 3; ++c) {
            lo[c] = std::min(lo[c], h.costs[c]);
            hi[c] = std::max(hi[c], h.costs[c]);
        }
    }
    for (auto& h : cl) {
        std::uint64_t id = 0;
        for (unsigned c = 0; c < 3; ++c) {
            std::uint64_t b = 0;
            if (hi[c] != lo[c]) {
                b = static_cast<std::uint64_t>((3.999999 * static_cast<double>(h.costs[c] - lo[c])) /
                                               static_cast<double>(hi[c] - lo[c]));
            }
            id = id * 4 + b;
        }
        h.bin_id = id;
    }
    bool set[64] = {};
    std::size_t first[64] = {};
    // Each bin's first cluster laid out densely, kept up to date as tiles join it: a tile is
    // then priced by re-counting only the runs it touches.
    std::vector<std::array<DenseRuns, kComponents>> layouts(64);
    bool laid_out[64] = {};
    std::uint16_t failures[64] = {};
    std::size_t i = 0;
    while (i < cl.size()) {
        PICTOR_TRY(check());
        const auto b = static_cast<std::size_t>(cl[i].bin_id);
        if (!set[b]) {
            set[b] = true;
            first[b] = i;
            ++i;
            continue;
        }
        const std::size_t f = first[b];
        const std::uint64_t bi = cl[i].bit_cost;
        const std::int64_t threshold = clamp_u64(cl[f].bit_cost + bi - (16 * bi + 50) / 100);
        if (!laid_out[b]) {
            for (unsigned c = 0; c < kComponents; ++c) layouts[b][c].assign(cl[f], c);
            laid_out[b] = true;
        }
        const auto r = combined_costs(cl[f], cl[i], threshold, &layouts[b]);
        if (!r) {
            ++i;
            continue;
        }
        bool merged_trivial = true;
        for (unsigned c = 1; c <= 3; ++c) {
            merged_trivial = merged_trivial && cl[f].trivial_symbol[c] != kNoSymbol &&
                             cl[f].trivial_symbol[c] == cl[i].trivial_symbol[c];
        }
        const bool wanted = merged_trivial || (!is_trivial(cl[f]) && !is_trivial(cl[i]));
        if (!wanted && failures[b] <= 31) {
            ++failures[b];
            ++i;
            continue;
        }
        merge_clusters(work, f, i, r->costs, r->total);
        for (unsigned c = 0; c < kComponents; ++c) {
            if (!layouts[b][c].add_in_place(cl[i], c)) layouts[b][c].assign(cl[f], c);
        }
        remove_cluster(work, i);
    }
    return {};
}

// Merges the head pair of the queue; returns (i1, i2, m), m the old last index.
struct Merged {
    std::size_t i1, i2, m;
};
Merged merge_head(ClusterWork& work) {
    const HistogramPair head = work.pair_queue.front();
    const std::size_t m = work.clusters.size() - 1;
    merge_clusters(work, head.idx1, head.idx2, head.costs, head.cost_combo);
    remove_cluster(work, head.idx2);
    return {head.idx1, head.idx2, m};
}

void remove_pair(std::vector<HistogramPair>& q, std::size_t k) {
    q[k] = q.back();
    q.pop_back();
}

template <class Check>
Status stochastic(ClusterWork& work, std::uint64_t T, Check check) {
    auto& cl = work.clusters;
    auto& q = work.pair_queue;
    const std::size_t N = cl.size();
    q.clear();
    q.reserve(9);
    std::uint32_t seed = 1;
    std::size_t failed = 0;
    for (std::size_t pass = 0; pass < N; ++pass) {
        PICTOR_TRY(check());
        if (cl.size() <= T) break;
        if (++failed >= N / 2) break;
        std::int64_t best = q.empty() ? 0 : q.front().cost_diff;
        const std::size_t n = cl.size();
        for (std::size_t t = 0; t < n / 2; ++t) {
            PICTOR_TRY(check());
            seed = static_cast<std::uint32_t>((std::uint64_t{seed} * 48271) % 2147483647);
            const std::uint32_t R = static_cast<std::uint32_t>(n) * static_cast<std::uint32_t>(n - 1);
            const std::uint32_t r = seed % R;
            const std::size_t a = r / (n - 1);
            std::size_t b = r % (n - 1);
            if (b >= a) ++b;
            const std::int64_t d = push_pair(q, 9, cl, a, b, best);
            if (d < 0) {
                best = d;
                if (q.size() == 9) break;
            }
        }
        if (q.empty()) continue;
        const Merged mg = merge_head(work);
        for (std::size_t k = 0; k < q.size();) {
            if constexpr (Check::kActive) {
                if (k % 16 == 0) PICTOR_TRY(check());
            }
            HistogramPair& p = q[k];
            const bool in1 = p.idx1 == mg.i1 || p.idx1 == mg.i2;
            const bool in2 = p.idx2 == mg.i1 || p.idx2 == mg.i2;
            if (in1 && in2) {
                remove_pair(q, k);
                continue;
            }
            const bool touched = in1 || in2;
            auto map = [&](std::size_t v) { return v == mg.i2 ? mg.i1 : (v == mg.m && mg.m != mg.i2) ? mg.i2 : v; };
            std::size_t a = map(p.idx1), b = map(p.idx2);
            if (a > b) std::swap(a, b);
            p.idx1 = a;
            p.idx2 = b;
            if (touched) {
                const std::uint64_t sum = cl[a].bit_cost + cl[b].bit_cost;
                const auto r = combined_costs(cl[a], cl[b], clamp_u64(sum));
                if (!r) {
                    remove_pair(q, k);
                    continue;
                }
                p.cost_diff = static_cast<std::int64_t>(r->total - sum);
                p.cost_combo = r->total;
                p.costs = r->costs;
            }
            if (p.cost_diff < q.front().cost_diff) std::swap(p, q.front());
            ++k;
        }
        failed = 0;
    }
    q.clear();
    if (q.capacity() > 4096) std::vector<HistogramPair>().swap(q);
    return {};
}

template <class Check>
Status greedy(ClusterWork& work, Check check) {
    auto& cl = work.clusters;
    auto& q = work.pair_queue;
    const std::size_t n0 = cl.size();
    const std::size_t max_len = n0 * n0;
    q.clear();
    for (std::size_t i = 0; i < n0; ++i) {
        if (i % 16 == 0) PICTOR_TRY(check());
        for (std::size_t j = i + 1; j < n0; ++j) {
            if constexpr (Check::kActive) {
                if (j % 64 == 0) PICTOR_TRY(check());
            }
            push_pair(q, max_len, cl, i, j, 0);
        }
    }
    while (!q.empty()) {
        PICTOR_TRY(check());
        const Merged mg = merge_head(work);
        for (std::size_t k = 0; k < q.size();) {
            if constexpr (Check::kActive) {
                if (k % 16 == 0) PICTOR_TRY(check());
            }
            HistogramPair& p = q[k];
            if (p.idx1 == mg.i1 || p.idx1 == mg.i2 || p.idx2 == mg.i1 || p.idx2 == mg.i2) {
                remove_pair(q, k);
                continue;
            }
            if (p.idx1 == mg.m) p.idx1 = mg.i2;
            if (p.idx2 == mg.m) p.idx2 = mg.i2;
            if (p.idx1 > p.idx2) std::swap(p.idx1, p.idx2);
            if (p.cost_diff < q.front().cost_diff) std::swap(p, q.front());
            ++k;
        }
        for (std::size_t k = 0; k < cl.size(); ++k) {
            if (k % 16 == 0) PICTOR_TRY(check());
            if (k != mg.i1) push_pair(q, max_len, cl, mg.i1, k, 0);
        }
    }
    q.clear();
    if (q.capacity() > 4096) std::vector<HistogramPair>().swap(q);
    return {};
}

// Clusters the tiles of 2^bits pixels; false (and no groups) when more than kMaxSearchGroups
// remain after the entropy bins and larger tiles are allowed.
template <class Check>
std::expected<bool, error::CodecError> cluster_once(std::span<const BackwardRef> refs, std::uint32_t width,
                                                    std::uint32_t height, std::uint8_t cache_bits,
                                                    std::uint32_t effort, std::uint8_t bits, ClusterWork& work,
                                                    Check check) {
    PICTOR_TRY(tile_histograms(refs, width, height, cache_bits, bits, work, check));
    auto& tiles = work.tile_histograms;
    auto& cl = work.clusters;
    cl.clear();
    work.cluster_origin.clear();
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        if constexpr (Check::kActive) {
            if (t % 64 == 63) PICTOR_TRY(check());
        }
        if (any_used(tiles[t])) {
            cl.push_back(std::move(tiles[t]));
            work.cluster_origin.push_back(static_cast<std::uint32_t>(t));
        }
    }
    work.merge_scratch.reset(cache_bits);
    if (effort <= 99 && cl.size() > 128) PICTOR_TRY(entropy_bins(work, check));
    if (cl.size() > kMaxSearchGroups && bits < kMaxTileBits) return false;
    const std::uint64_t q = effort;
    const std::uint64_t T = (q * q * q * 99 + 500000) / 1000000;
    bool run_greedy = cl.size() <= T;
    if (!run_greedy) {
        PICTOR_TRY(stochastic(work, T, check));
        run_greedy = cl.size() <= T + 1;
    }
    if (run_greedy) PICTOR_TRY(greedy(work, check));

    // Every tile to its cheapest group; an empty tile follows the tile before it.
    // No work units here: the tiles are counted once, as the budget counts them.
    for (std::size_t k = 0; k < cl.size(); ++k) restore_tile(work, k, true);
    auto& symbols = work.histogram_symbols;
    symbols.assign(tiles.size(), 0);
    // Each tile is priced against every group: with the groups laid out densely only the runs a
    // tile touches are re-counted (the same costs as counting the sums whole).
    const bool dense = cl.size() <= kDenseGroups;
    auto& layouts = work.dense_groups;
    if (dense) {
        std::size_t slots = 0;
        for (unsigned c = 0; c < kComponents; ++c) slots += std::size_t{cl.empty() ? 0 : cl[0].alphabet(c)} + 1;
        const bool prefixes = cl.size() * slots * (sizeof(DenseRuns::Prefix) + sizeof(std::uint64_t)) <= kPrefixBytes;
        layouts.resize(cl.size());
        for (std::size_t k = 0; k < cl.size(); ++k) {
            for (unsigned c = 0; c < kComponents; ++c) layouts[k][c].assign(cl[k], c, prefixes);
        }
    }
    // With the logarithm tables, tiles of small counts are priced against all the groups at once;
    // each group's total is then judged as the one-by-one search judges it.
    const bool all_lanes = dense && !cl.empty() && !layouts[0][0].slogs.empty();
    if (all_lanes) work.group_lanes.assign(std::span<const std::array<DenseRuns, kComponents>>(layouts.data(), cl.size()));
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        if (t % 16 == 0) PICTOR_TRY(check());
        if (!any_used(tiles[t])) {
            symbols[t] = t == 0 ? 0 : symbols[t - 1];
            continue;
        }
        std::int64_t best = kMaxI64;
        if (all_lanes && GroupLanes::fits(tiles[t])) {
            auto& totals = work.lane_totals;
            work.group_lanes.totals(cl, std::span<const std::array<DenseRuns, kComponents>>(layouts.data(), cl.size()),
                                    tiles[t], work.lane_sums, totals);
            for (std::size_t k = 0; k < cl.size(); ++k) {
                // As combined_costs: a cost only when the threshold is at least 1 and not reached.
                const std::int64_t threshold = clamp_add(best, cl[k].bit_cost);
                if (threshold >= 1 && totals[k] < static_cast<std::uint64_t>(threshold)) {
                    symbols[t] = static_cast<std::uint16_t>(std::min<std::size_t>(k, kMaxGroups - 1));
                    best = static_cast<std::int64_t>(totals[k] - cl[k].bit_cost);
                }
            }
            continue;
        }
        for (std::size_t k = 0; k < cl.size(); ++k) {
            const auto r = combined_costs(cl[k], tiles[t], clamp_add(best, cl[k].bit_cost), dense ? &layouts[k] : nullptr);
            if (r) {
                symbols[t] = static_cast<std::uint16_t>(std::min<std::size_t>(k, kMaxGroups - 1));  // redone when too many
                best = static_cast<std::int64_t>(r->total - cl[k].bit_cost);
            }
        }
    }
    if (all_lanes) work.group_lanes = GroupLanes{};
    return true;
}

// Drops the groups that no tile chose when every tile went to its cheapest group, renumbering
// the rest in order; `tiles_per_group[g + 1]` holds group g's count of used tiles and is
// compacted alike. A decoder takes the number of groups to be the largest symbol plus one, so
// the codes of a group past the largest symbol would be read as the first pixels, and those of
// an unchosen group below it are bytes for nothing. Every symbol names a chosen group: a tile
// without references takes its symbol from the tile before it. Returns the groups kept.
std::size_t drop_unchosen_groups(std::vector<std::uint16_t>& symbols, std::vector<std::uint32_t>& tiles_per_group) {
    const std::size_t count = tiles_per_group.size() - 1;
    std::vector<std::uint16_t> renumber(count);
    std::size_t kept = 0;
    for (std::size_t g = 0; g < count; ++g) {
        renumber[g] = static_cast<std::uint16_t>(kept);
        if (tiles_per_group[g + 1] != 0) tiles_per_group[++kept] = tiles_per_group[g + 1];
    }
    if (kept == count) return count;
    for (auto& s : symbols) s = renumber[s];
    tiles_per_group.resize(kept + 1);
    return kept;
}

}  // namespace

template <class Check>
std::expected<std::uint8_t, error::CodecError> cluster(std::span<const BackwardRef> refs, std::uint32_t width,
                                                       std::uint32_t height, std::uint8_t cache_bits,
                                                       std::uint32_t effort, std::uint8_t histogram_bits,
                                                       ClusterWork& work, Check check, std::size_t max_groups) {
    std::uint8_t bits = histogram_bits;
    for (;;) {
        PICTOR_TRY_ASSIGN(const bool done, cluster_once(refs, width, height, cache_bits, effort, bits, work, check));
        if (done && (work.clusters.size() <= max_groups || bits >= kMaxTileBits)) break;
        ++bits;
    }
    // The used tiles listed by group; each group's counts are then summed densely and read back
    // in key order: the counts of adding the tiles one by one, without walking the growing
    // group again for every tile.
    const auto& tiles = work.tile_histograms;
    auto& start = work.group_start;
    std::size_t group_count = work.clusters.size();
    start.assign(group_count + 1, 0);
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        if (t % 16 == 0) PICTOR_TRY(check());
        if (any_used(tiles[t])) ++start[std::size_t{work.histogram_symbols[t]} + 1];
    }
    group_count = drop_unchosen_groups(work.histogram_symbols, start);
    auto& groups = work.group_histograms;
    groups.resize(group_count);
    for (auto& g : groups) g.reset(cache_bits);
    for (std::size_t g = 0; g < group_count; ++g) start[g + 1] += start[g];
    auto& members = work.group_tiles;
    members.resize(start[group_count]);
    for (std::size_t t = 0; t < tiles.size(); ++t) {
        if (any_used(tiles[t])) members[start[work.histogram_symbols[t]]++] = static_cast<std::uint32_t>(t);
    }
    for (std::size_t g = group_count; g > 0; --g) start[g] = start[g - 1];
    start[0] = 0;
    for (std::size_t g = 0; g < group_count; ++g) {
        Histogram& h = groups[g];
        if (start[g] == start[g + 1]) continue;
        for (std::size_t m = start[g]; m < start[g + 1]; ++m) {
            const Histogram& tile = tiles[members[m]];
            for (std::size_t i = 0; i < tile.keys.size(); ++i) work.tally.add(tile.keys[i], tile.counts[i]);
        }
        work.tally.take(h);
        h.index();
    }
    std::vector<std::array<DenseRuns, kComponents>>().swap(work.dense_groups);
    // Only counts are meaningful here.
    for (auto& g : groups) {
        g.trivial_symbol.fill(kNoSymbol);
        g.is_used.fill(true);
    }
    return bits;
}

template std::expected<std::uint8_t, error::CodecError> cluster<Unchecked>(std::span<const BackwardRef>, std::uint32_t,
                                                                           std::uint32_t, std::uint8_t, std::uint32_t,
                                                                           std::uint8_t, ClusterWork&, Unchecked,
                                                                           std::size_t);
template std::expected<std::uint8_t, error::CodecError> cluster<Checked>(std::span<const BackwardRef>, std::uint32_t,
                                                                         std::uint32_t, std::uint8_t, std::uint32_t,
                                                                         std::uint8_t, ClusterWork&, Checked,
                                                                         std::size_t);

}  // namespace pictor::codecs::webp::encode::vp8l
