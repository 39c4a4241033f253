// Selections over sorted chains, checked by the zero-one principle: a comparator
// network selects the ranks of every input exactly when it does so for every input
// of zeros and ones, and an input of sorted chains has one such input per count of
// ones in each chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "vellum/ops/rank_networks.hpp"

namespace {

using namespace vellum::ops::rank_filter;

TEST(RankNetworks, ChainSelectionsGiveTheirRanksOnEveryZeroOneInput) {
    struct Case {
        std::vector<std::size_t> chains, ranks;
    } cases[] = {
        {{5, 5, 5, 5}, {7, 8, 9, 10, 11, 12}},   // two 5 x 5 windows' shared rows, median
        {{4, 4, 4, 4, 4}, {7, 8, 9, 10, 11, 12}},
        {{6, 1, 1, 1, 1, 1}, {5}},               // ordered shared samples and an own row
        {{4, 4, 4, 4, 4}, {0, 1, 2, 3}},         // a low rank: the span starts at 0
        {{4, 4, 4, 4, 4}, {17, 18, 19}},         // a high rank: it ends at the last sample
        {{2, 2, 2}, {1, 2, 3, 4}},
        {{3, 1, 1, 1}, {2}},
        {{7}, {0, 3, 6}},                        // already sorted: nothing to do
        {{5, 5, 5, 5, 5}, {12}},                 // the one-row 5 x 5 median
    };
    for (const Case& c : cases) {
        const ChainSelection sel = chain_selection(c.chains, c.ranks);
        ASSERT_EQ(sel.outs.size(), c.ranks.size());
        std::size_t n = 0;
        for (const std::size_t k : c.chains) n += k;
        // ones[c]: how many ones chain c holds (at its top, as it is sorted upward).
        std::vector<std::size_t> ones(c.chains.size(), 0);
        for (;;) {
            std::vector<std::uint8_t> wires;
            for (std::size_t k = 0; k < c.chains.size(); ++k)
                for (std::size_t i = 0; i < c.chains[k]; ++i) wires.push_back(i + ones[k] >= c.chains[k] ? 1 : 0);
            std::vector<std::uint8_t> sorted = wires;
            std::sort(sorted.begin(), sorted.end());
            for (const auto& [a, b] : sel.net) {
                ASSERT_LT(b, n);
                if (wires[a] > wires[b]) std::swap(wires[a], wires[b]);
            }
            for (std::size_t r = 0; r < c.ranks.size(); ++r)
                ASSERT_EQ(wires[sel.outs[r]], sorted[c.ranks[r]]) << "rank " << c.ranks[r] << " of " << n;
            std::size_t k = 0;
            while (k < ones.size() && ones[k] == c.chains[k]) ones[k++] = 0;
            if (k == ones.size()) break;
            ++ones[k];
        }
    }
}

}  // namespace
