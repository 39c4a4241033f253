#include "pictor/codecs/webp/encode/vp8l/entropy.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/encode/vp8l/histogram.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;

TEST(WebpLosslessEntropy, FixedSlog2) {
    const std::pair<std::uint32_t, std::uint64_t> cases[] = {
        {0, 0}, {1, 0}, {2, 16777216}, {4, 67108864}, {256, 17179869184ULL},
        // 257: 257 * (8 << 23) + (257 mod 2) * 12102203, the middle range's formula.
        {257, 17259080251ULL}, {65536, 8796093022208ULL},
    };
    for (const auto& [v, want] : cases) EXPECT_EQ(vp8l::fixed_slog2(v), want) << v;
    // Each range follows v * log2(v) closely.
    for (const std::uint32_t v : {3U, 255U, 257U, 1000U, 65535U, 1000000U}) {
        const double exact = v * std::log2(static_cast<double>(v)) * 8388608.0;
        EXPECT_NEAR(static_cast<double>(vp8l::fixed_slog2(v)), exact, exact * 1e-4 + 1) << v;
    }
}

TEST(WebpLosslessEntropy, EstimateAndCosts) {
    // All zero: one long zero run, code cost alone.
    std::vector<std::uint32_t> zeros(40, 0);
    const auto z = vp8l::entropy_unrefined(zeros);
    EXPECT_EQ(z.entropy, 0U);
    EXPECT_EQ(z.nonzeros, 0U);
    EXPECT_EQ(z.last_nonzero_index, 0xFFFF);
    EXPECT_EQ(z.long_run_counts[0], 1U);
    EXPECT_EQ(z.run_totals[0][1], 40U);
    EXPECT_EQ(vp8l::component_cost(z), (240ULL * 40 + 1600) * 8192 + 401814323);
    // One symbol: no entropy; runs of 3 are short, of 4 long.
    std::vector<std::uint32_t> one{0, 0, 0, 7, 0, 0, 0, 0};
    const auto o = vp8l::entropy_unrefined(one);
    EXPECT_EQ(o.nonzeros, 1U);
    EXPECT_EQ(o.last_nonzero_index, 3);
    EXPECT_EQ(vp8l::refined_entropy(o), 0U);
    EXPECT_EQ(o.run_totals[0][0], 3U);
    EXPECT_EQ(o.run_totals[0][1], 4U);
    // Two symbols: the two-symbol rule, 99% of a bit per count plus 1% of the entropy.
    std::vector<std::uint32_t> two{3, 1};
    const auto t = vp8l::entropy_unrefined(two);
    EXPECT_EQ(vp8l::refined_entropy(t), (t.entropy + 99 * 8388608ULL * 4 + 50) / 100);
}

// The sparse histograms give exactly the dense arrays' estimates, alone and summed.
TEST(WebpLosslessEntropy, SparseHistogramsMatchDenseArrays) {
    std::mt19937 rng(3);
    for (int round = 0; round < 20; ++round) {
        vp8l::Histogram a(3), b(3), scratch(3);
        std::vector<std::uint32_t> da(a.alphabet(0)), db(a.alphabet(0));
        for (int k = 0; k < 40; ++k) {
            const std::uint32_t s = rng() % da.size();
            const std::uint32_t pick = rng() % 3;
            (pick == 0 ? da : db)[s] += 1 + rng() % (round < 10 ? 3 : 70000);
        }
        for (std::uint32_t s = 0; s < da.size(); ++s) {
            if (da[s]) {
                a.keys.push_back(vp8l::histogram_key(0, s));
                a.counts.push_back(da[s]);
            }
            if (db[s]) {
                b.keys.push_back(vp8l::histogram_key(0, s));
                b.counts.push_back(db[s]);
            }
        }
        std::vector<std::uint32_t> sum(da.size());
        for (std::size_t s = 0; s < sum.size(); ++s) sum[s] = da[s] + db[s];
        EXPECT_EQ(vp8l::component_cost(vp8l::component_estimate(a, nullptr, 0)), vp8l::population_estimate_fixed(da));
        EXPECT_EQ(vp8l::component_cost(vp8l::component_estimate(a, &b, 0)), vp8l::population_estimate_fixed(sum));
        a.add(b, scratch);
        std::vector<std::uint32_t> dense;
        a.dense(0, dense);
        EXPECT_EQ(dense, sum);
    }
}

// Re-counting only the runs a small histogram touches gives the costs of counting the sum
// whole: touched symbols at the ends, inside long runs, next to each other and one run apart.
TEST(WebpLosslessEntropy, MergedEstimateMatchesWholeCount) {
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        vp8l::Histogram big(0), small(0);
        const std::uint32_t size = 280;
        std::vector<std::uint32_t> dense(size, 0);
        const int runs = 1 + static_cast<int>(rng() % 12);
        for (int r = 0; r < runs; ++r) {
            const std::uint32_t start = rng() % size, len = 1 + rng() % 30, value = rng() % 4;
            for (std::uint32_t i = start; i < std::min(size, start + len); ++i) dense[i] = value;
        }
        for (std::uint32_t i = 0; i < size; ++i) {
            if (dense[i]) {
                big.keys.push_back(vp8l::histogram_key(0, i));
                big.counts.push_back(dense[i]);
            }
        }
        std::vector<std::uint32_t> touched;
        const int n = static_cast<int>(rng() % 8);
        for (int k = 0; k < n; ++k) touched.push_back(rng() % 4 == 0 ? (rng() % 2 ? 0 : size - 1) : rng() % size);
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (const auto t : touched) {
            small.keys.push_back(vp8l::histogram_key(0, t));
            small.counts.push_back(1 + rng() % 3);
        }
        const auto whole = vp8l::component_estimate(big, &small, 0);
        // Both ways of taking out the replaced runs: walking them, and the stored run sums.
        for (const bool with_prefix : {false, true}) {
            vp8l::DenseRuns runs_of;
            runs_of.assign(big, 0, with_prefix);
            const auto merged = vp8l::merged_estimate(runs_of, small, 0);
            ASSERT_EQ(vp8l::component_cost(merged), vp8l::component_cost(whole)) << round << " " << with_prefix;
            ASSERT_EQ(merged.entropy, whole.entropy) << round << " " << with_prefix;
            ASSERT_EQ(merged.max_count, whole.max_count) << round << " " << with_prefix;
            ASSERT_EQ(merged.nonzeros, whole.nonzeros) << round << " " << with_prefix;
            ASSERT_EQ(merged.sum, whole.sum) << round << " " << with_prefix;
        }
    }
}

// Dense arrays of mostly distinct counts, large and small (the clustering of photos): a merge
// that leaves every run as it was is summed symbol by symbol, one that joins, splits or fills
// runs is re-counted; both must give every field of counting the sum whole.
TEST(WebpLosslessEntropy, MergedEstimateOfDenseCountsMatchesWholeCount) {
    std::mt19937 rng(29);
    for (int round = 0; round < 400; ++round) {
        const std::uint32_t size = round % 3 == 0 ? 280 + 64 : 256;
        const std::uint32_t scale = round % 4 == 0 ? 200000 : round % 4 == 1 ? 3000 : 40;
        vp8l::Histogram big(round % 3 == 0 ? 6 : 0), small(round % 3 == 0 ? 6 : 0);
        std::vector<std::uint32_t> dense(size);
        for (auto& v : dense) v = 1 + rng() % scale;
        // Some zeros, some equal neighbours, some runs.
        for (int k = 0; k < static_cast<int>(rng() % 6); ++k) dense[rng() % size] = 0;
        for (int k = 0; k < static_cast<int>(rng() % 6); ++k) {
            const std::uint32_t at = rng() % (size - 5), len = 2 + rng() % 4;
            for (std::uint32_t i = 1; i < len; ++i) dense[at + i] = dense[at];
        }
        for (std::uint32_t i = 0; i < size; ++i) {
            if (dense[i]) {
                big.keys.push_back(vp8l::histogram_key(0, i));
                big.counts.push_back(dense[i]);
            }
        }
        std::vector<std::uint32_t> touched;
        const int n = static_cast<int>(rng() % 60);
        const std::uint32_t centre = rng() % size;
        for (int k = 0; k < n; ++k) {
            const std::uint32_t s = rng() % 5 == 0 ? rng() % size : (centre + rng() % 24) % size;
            touched.push_back(s);
        }
        std::sort(touched.begin(), touched.end());
        touched.erase(std::unique(touched.begin(), touched.end()), touched.end());
        for (const auto t : touched) {
            small.keys.push_back(vp8l::histogram_key(0, t));
            // Sometimes exactly what makes a neighbour equal.
            std::uint32_t x = 1 + rng() % 9;
            if (rng() % 4 == 0 && t + 1 < size && dense[t + 1] > dense[t]) x = dense[t + 1] - dense[t];
            small.counts.push_back(x);
        }
        const auto whole = vp8l::component_estimate(big, &small, 0);
        for (const bool with_prefix : {false, true}) {
            vp8l::DenseRuns runs_of;
            runs_of.assign(big, 0, with_prefix);
            const auto merged = vp8l::merged_estimate(runs_of, small, 0);
            ASSERT_EQ(merged.entropy, whole.entropy) << round;
            ASSERT_EQ(merged.sum, whole.sum) << round;
            ASSERT_EQ(merged.nonzeros, whole.nonzeros) << round;
            ASSERT_EQ(merged.max_count, whole.max_count) << round;
            for (int z = 0; z < 2; ++z) {
                ASSERT_EQ(merged.long_run_counts[z], whole.long_run_counts[z]) << round;
                for (int l = 0; l < 2; ++l) ASSERT_EQ(merged.run_totals[z][l], whole.run_totals[z][l]) << round;
            }
            ASSERT_EQ(vp8l::component_cost(merged), vp8l::component_cost(whole)) << round;
        }
    }
}

// The search's own table of recent large logarithms answers exactly as the plain function,
// whether a count is new, repeated, or displaced by another that shares its slot.
TEST(WebpLosslessEntropy, SlogCacheAnswersAsTheFunction) {
    std::mt19937 rng(41);
    vp8l::SlogCache cache;
    std::vector<std::uint32_t> seen;
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t v;
        switch (rng() % 4) {
            case 0: v = rng() % 70000; break;                                    // small and around 65536
            case 1: v = 65536 + rng() % 4096; break;                              // large, often repeated
            case 2: v = seen.empty() ? 1 : seen[rng() % seen.size()]; break;       // asked before
            default: v = rng(); break;                                             // anywhere
        }
        seen.push_back(v);
        ASSERT_EQ(cache(v), vp8l::fixed_slog2(v)) << v;
        ASSERT_EQ(vp8l::fixed_slog2_computed(std::max<std::uint32_t>(v, 65536)),
                  vp8l::fixed_slog2(std::max<std::uint32_t>(v, 65536)));
    }
}

// The shared table answers as the logarithm itself at its ends and past them, the first time and
// again, whatever its length (none, one entry, cut at the largest length).
TEST(WebpLosslessEntropy, LargeSlogTableAnswersAsTheFunction) {
    std::mt19937 rng(43);
    const std::uint64_t limits[] = {0, 65535, 65536, 65537, 70000, 3000000, 1ULL << 32};
    for (const std::uint64_t max_count : limits) {
        vp8l::LargeSlogTable table(max_count);
        const std::uint64_t covered = max_count < 65536 ? 0 : std::min<std::uint64_t>(max_count - 65535, 1U << 21);
        EXPECT_EQ(table.entries(), covered) << max_count;
        const std::uint32_t end = 65536 + table.entries();
        std::vector<std::uint32_t> asks = {65536, 65537, std::max(end - 1, 65536U), end, end + 1, 0xFFFFFFFFu};
        for (int i = 0; i < 2000; ++i) asks.push_back(65536 + rng() % (table.entries() + 100));
        for (int round = 0; round < 2; ++round) {
            for (const std::uint32_t v : asks) ASSERT_EQ(table(v), vp8l::fixed_slog2(v)) << max_count << " " << v;
        }
    }
}

// The one-load look-up of every count answers as the function below 65536 (0 and 1 included),
// from 65536 on the first time and again, and past the table's end, for tables of every length:
// none, only counts below 65536, and both parts.
TEST(WebpLosslessEntropy, LargeSlogTableAnyCountAnswersAsTheFunction) {
    std::mt19937 rng(47);
    const std::uint64_t limits[] = {0, 4095, 4096, 40000, 65535, 65536, 70000, 3000000, 1ULL << 32};
    for (const std::uint64_t max_count : limits) {
        vp8l::LargeSlogTable table(max_count);
        const std::uint32_t limit = table.limit();
        std::vector<std::uint32_t> asks = {0, 1, 2, 255, 256, 65535, 65536, 65537, 131072, 196607, 196608,
                                           limit, limit + 1, 0xFFFFFFFFu};
        if (limit > 0) asks.push_back(limit - 1);
        for (int i = 0; i < 3000; ++i) {
            switch (i % 3) {
                case 0: asks.push_back(rng() % 70000); break;
                case 1: asks.push_back(static_cast<std::uint32_t>(rng() % (std::uint64_t{limit} + 200))); break;
                default: asks.push_back(65536 + rng() % 300000); break;
            }
        }
        for (int round = 0; round < 2; ++round) {
            for (const std::uint32_t v : asks) ASSERT_EQ(table.any(v), vp8l::fixed_slog2(v)) << max_count << " " << v;
        }
    }
}

// A layout kept up to date by adding small histograms in place (or laid out again when the
// runs change) stays the layout of the running sum: later merged estimates come out the same.
TEST(WebpLosslessEntropy, LayoutAddedInPlaceIsTheSumsLayout) {
    std::mt19937 rng(53);
    for (int round = 0; round < 40; ++round) {
        const std::uint32_t size = 256;
        vp8l::Histogram sum(0), scratch(0);
        std::vector<std::uint32_t> dense(size);
        for (auto& v : dense) v = rng() % 3 == 0 ? 0 : 1 + rng() % (round % 2 ? 50 : 70000);
        for (std::uint32_t s = 0; s < size; ++s) {
            if (dense[s]) {
                sum.keys.push_back(vp8l::histogram_key(1, s));
                sum.counts.push_back(dense[s]);
            }
        }
        sum.index();
        vp8l::DenseRuns kept;
        kept.assign(sum, 1);
        int in_place = 0;
        for (int step = 0; step < 30; ++step) {
            vp8l::Histogram small(0);
            const std::uint32_t at = rng() % size;
            const std::uint32_t end = std::min<std::uint32_t>(size, at + 1 + rng() % 20);
            for (std::uint32_t s = at; s < end; ++s) {
                if (rng() % 3 == 0) continue;
                small.keys.push_back(vp8l::histogram_key(1, s));
                small.counts.push_back(1 + rng() % 5);
            }
            small.index();
            const auto expected = vp8l::merged_estimate(kept, small, 1);
            sum.add(small, scratch);
            if (kept.add_in_place(small, 1)) {
                ++in_place;
            } else {
                kept.assign(sum, 1);
            }
            vp8l::DenseRuns fresh;
            fresh.assign(sum, 1);
            ASSERT_EQ(kept.values, fresh.values) << round << " " << step;
            ASSERT_EQ(kept.run_start, fresh.run_start) << round << " " << step;
            ASSERT_EQ(kept.run_end, fresh.run_end) << round << " " << step;
            ASSERT_EQ(kept.base_bits, fresh.base_bits) << round << " " << step;
            ASSERT_EQ(kept.base.sum, fresh.base.sum);
            ASSERT_EQ(kept.base.nonzeros, fresh.base.nonzeros);
            ASSERT_EQ(kept.base.max_count, fresh.base.max_count);
            for (int z = 0; z < 2; ++z) {
                ASSERT_EQ(kept.base.long_run_counts[z], fresh.base.long_run_counts[z]);
                for (int l = 0; l < 2; ++l) ASSERT_EQ(kept.base.run_totals[z][l], fresh.base.run_totals[z][l]);
            }
            ASSERT_EQ(vp8l::component_cost(expected), vp8l::component_cost(vp8l::component_estimate(sum, nullptr, 1)));
        }
        EXPECT_GT(in_place, 0) << round;
    }
}
