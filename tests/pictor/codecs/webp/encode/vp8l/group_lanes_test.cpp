#include "pictor/codecs/webp/encode/vp8l/group_lanes.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "pictor/cpu_clones.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;

namespace {

// A group's component: runs of equal counts (zeros among them), counts of every size up to
// and past 65536, so that a tile's symbols meet empty bins, equal neighbours, the small-count
// table, the top-bits formula and the joined-count rows.
void fill_component(std::mt19937& rng, unsigned c, std::uint32_t alphabet, vp8l::Histogram& h) {
    std::vector<std::uint32_t> dense(alphabet, 0);
    const unsigned shape = rng() % 5;
    if (shape == 0) {
        if (rng() % 2) dense[rng() % alphabet] = 1 + rng() % 5000;  // one symbol, or none
    } else {
        for (std::uint32_t s = 0; s < alphabet;) {
            const std::uint32_t len = 1 + rng() % (shape == 1 ? 12 : 3);
            std::uint32_t v = 0;
            switch (rng() % 6) {
                case 0: v = 0; break;
                case 1: v = 1 + rng() % 8; break;
                case 2: v = 200 + rng() % 100; break;
                case 3: v = 1 + rng() % 65535; break;
                case 4: v = 65536 - 70 + rng() % 140; break;  // around the joined rows' start
                default: v = 65536 + rng() % 3000000; break;
            }
            for (std::uint32_t i = s; i < std::min(alphabet, s + len); ++i) dense[i] = v;
            s += len;
        }
    }
    for (std::uint32_t s = 0; s < alphabet; ++s) {
        if (dense[s]) {
            h.keys.push_back(vp8l::histogram_key(c, s));
            h.counts.push_back(dense[s]);
        }
    }
}

vp8l::Histogram random_group(std::mt19937& rng, std::uint8_t cache_bits) {
    vp8l::Histogram h(cache_bits);
    for (unsigned c = 0; c < vp8l::kComponents; ++c) fill_component(rng, c, h.alphabet(c), h);
    h.index();
    vp8l::compute_costs(h);
    return h;
}

// A tile's counts: a few symbols per component (runs of neighbours among them), 1..64 each,
// sometimes a component left empty or holding one symbol.
vp8l::Histogram random_tile(std::mt19937& rng, std::uint8_t cache_bits, std::span<const vp8l::Histogram> groups) {
    vp8l::Histogram h(cache_bits);
    for (unsigned c = 0; c < vp8l::kComponents; ++c) {
        const std::uint32_t alphabet = h.alphabet(c);
        std::vector<std::uint32_t> dense(alphabet, 0);
        const unsigned shape = rng() % 6;
        if (shape == 0) {
            // Empty, or the single symbol of a group that has only one.
            const auto& g = groups[rng() % groups.size()];
            if (g.trivial_symbol[c] != vp8l::kNoSymbol && rng() % 2) dense[g.trivial_symbol[c]] = 1 + rng() % 64;
        } else {
            const std::uint32_t n = 1 + rng() % 24;
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::uint32_t s = rng() % 3 == 0 ? (rng() % 2 ? 0 : alphabet - 1 - rng() % 2) : rng() % alphabet;
                const std::uint32_t len = rng() % 4 == 0 ? 2 + rng() % 4 : 1;
                for (std::uint32_t k = s; k < std::min(alphabet, s + len); ++k) {
                    dense[k] = std::min<std::uint32_t>(64, dense[k] + 1 + rng() % (rng() % 2 ? 64 : 3));
                }
            }
        }
        for (std::uint32_t s = 0; s < alphabet; ++s) {
            if (dense[s]) {
                h.keys.push_back(vp8l::histogram_key(c, s));
                h.counts.push_back(dense[s]);
            }
        }
    }
    h.index();
    vp8l::compute_costs(h);
    return h;
}

class WebpGroupLanes : public ::testing::TestWithParam<pictor::cpu::Level> {
protected:
    void SetUp() override { pictor::cpu::cap_level_for_tests(GetParam()); }
    void TearDown() override { pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4); }
};

}  // namespace

// Every group's total against a tile is the total of pricing the pair alone, by the dense
// layout and by counting the sum whole; every lane that is not flagged carries the estimate of
// the one-by-one sums, field by field. Group counts of 1, a part of a 16-lane block, exactly one
// block, and more.
TEST_P(WebpGroupLanes, TotalsMatchPricingEachGroupAlone) {
    std::mt19937 rng(41);
    std::size_t in_place = 0, flagged = 0;
    for (const std::size_t group_count : {std::size_t{1}, std::size_t{5}, std::size_t{16}, std::size_t{37}}) {
        for (int round = 0; round < 4; ++round) {
            const std::uint8_t cache_bits = round % 2 ? 0 : 4;
            std::vector<vp8l::Histogram> groups;
            for (std::size_t k = 0; k < group_count; ++k) groups.push_back(random_group(rng, cache_bits));
            std::vector<std::array<vp8l::DenseRuns, vp8l::kComponents>> layouts(group_count);
            for (std::size_t k = 0; k < group_count; ++k) {
                for (unsigned c = 0; c < vp8l::kComponents; ++c) layouts[k][c].assign(groups[k], c, true);
            }
            vp8l::GroupLanes lanes;
            lanes.assign(layouts);
            ASSERT_EQ(lanes.lanes(), group_count);
            vp8l::GroupLanes::Sums sums;
            std::vector<std::uint64_t> totals;
            for (int t = 0; t < 24; ++t) {
                const vp8l::Histogram tile = random_tile(rng, cache_bits, groups);
                ASSERT_TRUE(vp8l::GroupLanes::fits(tile));
                lanes.totals(groups, layouts, tile, sums, totals);
                ASSERT_EQ(totals.size(), group_count);
                for (std::size_t k = 0; k < group_count; ++k) {
                    const auto dense = vp8l::combined_costs(groups[k], tile, std::numeric_limits<std::int64_t>::max(), &layouts[k]);
                    const auto whole = vp8l::combined_costs(groups[k], tile, std::numeric_limits<std::int64_t>::max());
                    ASSERT_TRUE(dense && whole);
                    ASSERT_EQ(totals[k], dense->total) << group_count << " " << round << " " << t << " lane " << k;
                    ASSERT_EQ(totals[k], whole->total) << group_count << " " << round << " " << t << " lane " << k;
                }
                for (unsigned c = 0; c < vp8l::kComponents; ++c) {
                    lanes.merge(tile, c, sums);
                    for (std::size_t k = 0; k < group_count; ++k) {
                        const auto e = lanes.estimate(sums, c, k);
                        if (!e) {
                            // Priced by re-counting the runs: the estimate of the sum.
                            const auto want = vp8l::component_estimate(groups[k], &tile, c);
                            const auto by_runs = vp8l::merged_estimate_by_runs(layouts[k][c], tile, c);
                            ASSERT_EQ(by_runs.entropy, want.entropy) << c << " lane " << k;
                            ASSERT_EQ(vp8l::component_cost(by_runs), vp8l::component_cost(want)) << c << " lane " << k;
                            ++flagged;
                            continue;
                        }
                        ++in_place;
                        const auto want = vp8l::component_estimate(groups[k], &tile, c);
                        ASSERT_EQ(e->entropy, want.entropy) << c << " lane " << k;
                        ASSERT_EQ(e->sum, want.sum) << c << " lane " << k;
                        ASSERT_EQ(e->max_count, want.max_count) << c << " lane " << k;
                        ASSERT_EQ(e->nonzeros, want.nonzeros) << c << " lane " << k;
                        ASSERT_EQ(vp8l::component_cost(*e), vp8l::component_cost(want)) << c << " lane " << k;
                    }
                }
            }
        }
    }
    // Both kinds of lane were met.
    EXPECT_GT(in_place, 1000U);
    EXPECT_GT(flagged, 1000U);
}

// Two touched neighbours, or a touched symbol beside an untouched one: the lane is summed in
// place exactly when no run of equal counts starts, ends or changes, and is otherwise flagged;
// either way its total is that of pricing the pair alone.
TEST_P(WebpGroupLanes, NeighbourRunsDecideTheLane) {
    struct Case {
        std::uint32_t group[3];  // counts of symbols 40, 41, 42
        std::uint32_t tile[3];   // 0: not touched
        bool in_place;
    };
    const Case cases[] = {
        {{5, 7, 900}, {3, 1, 0}, false},        // 8 and 8: two different counts become a run
        {{5, 5, 900}, {1, 1, 0}, true},         // a run of two stays one
        {{5, 5, 900}, {1, 2, 0}, false},        // a run of two splits
        {{5, 7, 900}, {1, 1, 0}, true},         // different before and after
        {{5, 7, 9}, {0, 2, 0}, false},          // 9 and 9: joins the untouched right neighbour
        {{9, 7, 300}, {0, 2, 0}, false},        // joins the untouched left neighbour
        {{7, 7, 300}, {0, 2, 0}, false},        // leaves the run on its left
        {{5, 0, 900}, {0, 1, 0}, false},        // an empty bin
        {{65500, 65530, 3}, {40, 20, 0}, true}, // merged counts past 65536, from the joined rows
        {{65500, 65530, 3}, {30, 0, 0}, false}, // 65530 and 65530
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& cs = cases[i];
        vp8l::Histogram group(0);
        for (std::uint32_t s = 0; s < 280; ++s) {
            const std::uint32_t v = s >= 40 && s < 43 ? cs.group[s - 40] : 1000 + 3 * s;  // distinct elsewhere
            if (v) {
                group.keys.push_back(vp8l::histogram_key(0, s));
                group.counts.push_back(v);
            }
        }
        for (unsigned c = 1; c < vp8l::kComponents; ++c) {
            group.keys.push_back(vp8l::histogram_key(c, 1));
            group.keys.push_back(vp8l::histogram_key(c, 2));
            group.counts.push_back(10);
            group.counts.push_back(20);
        }
        group.index();
        vp8l::compute_costs(group);
        vp8l::Histogram tile(0);
        for (std::uint32_t s = 0; s < 3; ++s) {
            if (cs.tile[s]) {
                tile.keys.push_back(vp8l::histogram_key(0, 40 + s));
                tile.counts.push_back(cs.tile[s]);
            }
        }
        tile.index();
        vp8l::compute_costs(tile);
        std::vector<vp8l::Histogram> groups{group};
        std::vector<std::array<vp8l::DenseRuns, vp8l::kComponents>> layouts(1);
        for (unsigned c = 0; c < vp8l::kComponents; ++c) layouts[0][c].assign(group, c, true);
        vp8l::GroupLanes lanes;
        lanes.assign(layouts);
        vp8l::GroupLanes::Sums sums;
        lanes.merge(tile, 0, sums);
        EXPECT_EQ(lanes.estimate(sums, 0, 0).has_value(), cs.in_place) << "case " << i;
        std::vector<std::uint64_t> totals;
        lanes.totals(groups, layouts, tile, sums, totals);
        const auto want = vp8l::combined_costs(group, tile, std::numeric_limits<std::int64_t>::max());
        ASSERT_TRUE(want);
        EXPECT_EQ(totals[0], want->total) << "case " << i;
    }
}

// A tile count of 65 or more has no joined-count row: such tiles are priced one by one.
TEST(WebpGroupLanesFit, CountsBelowTheJoinedRowsOnly) {
    vp8l::Histogram tile(0);
    tile.keys = {vp8l::histogram_key(0, 3), vp8l::histogram_key(2, 9)};
    tile.counts = {64, 1};
    tile.index();
    EXPECT_TRUE(vp8l::GroupLanes::fits(tile));
    tile.counts[1] = vp8l::DenseRuns::kJoinedCounts;
    EXPECT_FALSE(vp8l::GroupLanes::fits(tile));
}

INSTANTIATE_TEST_SUITE_P(Levels, WebpGroupLanes,
                         ::testing::Values(pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3,
                                           pictor::cpu::Level::X86_64_V4));
