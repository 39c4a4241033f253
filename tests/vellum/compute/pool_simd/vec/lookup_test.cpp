/*
 * Checks the three byte-table lookups of each half type H against a scalar model. table_lookup and
 * table_shuffle read a 16-entry vector table, and lookup256 reads a 256-entry table built by
 * load_table256. Each test sweeps its indices in blocks of 16 and streams the block base when a
 * check fails.
 */
#include "halves.hpp"

namespace {

template <class H>
class VecLookup : public ::testing::Test {};
TYPED_TEST_SUITE(VecLookup, Halves, HalfNames);

// Every index 0..255 against random tables: indices from 16 up give 0.
TYPED_TEST(VecLookup, SixteenEntryLookupGivesZeroFromIndexSixteen) {
    using H = TypeParam;
    using V = typename H::u8x16;
    LaneSource<std::uint8_t> src;
    for (int round = 0; round < 8; ++round) {
        const auto table = src.template lanes<16>();
        const V t = H::template load<V>(table.data());
        for (unsigned base = 0; base < 256; base += 16) {
            std::array<std::uint8_t, 16> idx, want;
            for (unsigned i = 0; i < 16; ++i) {
                // Since 7 and 16 share no factor, (i * 7 + round) % 16 hits all 16 offsets in each
                // block, so every index 0..255 is tried each round; round 1, lane 2 gives base +
                // 15.
                idx[i] = static_cast<std::uint8_t>(base + (i * 7 + round) % 16);
                // The model expects the table entry for indices below 16 and 0 for anything
                // higher.
                want[i] = idx[i] < 16 ? table[idx[i]] : 0;
            }
            EXPECT_TRUE(same_lanes(lanes_of(table_lookup(t, H::template load<V>(idx.data()))), want)) << base;
        }
    }
}

// The shuffle form over the indices it takes (0..15 and 128..255), mixed in one
// vector: the table's entry or 0.
TYPED_TEST(VecLookup, ShuffleGivesTheEntryBelowSixteenAndZeroFromOneTwentyEight) {
    using H = TypeParam;
    using V = typename H::u8x16;
    LaneSource<std::uint8_t> src;
    for (int round = 0; round < 8; ++round) {
        const auto table = src.template lanes<16>();
        const V t = H::template load<V>(table.data());
        for (unsigned base = 128; base < 256; base += 16) {
            std::array<std::uint8_t, 16> idx, want;
            for (unsigned i = 0; i < 16; ++i) {
                // Even lanes take an index below 16 and odd lanes one of at least base, never
                // below 128, so both kinds share one vector; base 128, round 0, lane 1 gives 131.
                idx[i] = static_cast<std::uint8_t>(i % 2 == 0 ? (i * 5 + round) % 16 : base + (i * 3 + round) % 16);
                want[i] = idx[i] < 16 ? table[idx[i]] : 0;
            }
            EXPECT_TRUE(same_lanes(lanes_of(table_shuffle(t, H::template load<V>(idx.data()))), want)) << base;
        }
    }
}

TYPED_TEST(VecLookup, TwoHundredFiftySixEntryLookupReadsEveryEntry) {
    using H = TypeParam;
    using V = typename H::u8x16;
    // A fixed seed makes the tables the same on every run.
    std::mt19937 rng(71);
    for (int round = 0; round < 4; ++round) {
        std::array<std::uint8_t, 256> table;
        for (auto& x : table) x = static_cast<std::uint8_t>(rng());
        const auto t = H::load_table256(table.data());
        for (unsigned base = 0; base < 256; base += 16) {
            std::array<std::uint8_t, 16> idx, want;
            for (unsigned i = 0; i < 16; ++i) {
                // 255 - base - i counts down from 255 to 0 across the blocks, so every entry is
                // read; base 16, lane 3 reads entry 236.
                idx[i] = static_cast<std::uint8_t>(255 - base - i);
                want[i] = table[idx[i]];
            }
            EXPECT_TRUE(same_lanes(lanes_of(lookup256(t, H::template load<V>(idx.data()))), want)) << base;
        }
    }
}

}  // namespace
