// Internals of the quantisers that Python cannot reach one by one: the growth of
// the colour hash, the partial re-sort of neighbour lists, the octree quicksort's
// treatment of equal counts, the median split, and the web palette table.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "vellum/ops/quantize/max_coverage.hpp"
#include "vellum/ops/quantize/median_cut.hpp"
#include "vellum/ops/quantize/neighbours.hpp"
#include "vellum/ops/quantize/octree.hpp"
#include "vellum/ops/quantize/web_palette.hpp"

namespace {

using namespace vellum::ops::quantize;

TEST(MaxCoverageTable, GrowsFrom11To23WithThe34thColour) {
    EXPECT_EQ(maxcoverage_chain_count(0), 11u);
    EXPECT_EQ(maxcoverage_chain_count(33), 11u);
    EXPECT_EQ(maxcoverage_chain_count(34), 23u);
    const std::vector<std::pair<std::uint64_t, std::uint32_t>> steps = {
        {69, 23}, {70, 49}, {148, 99}, {298, 199}, {598, 401}, {1204, 803}, {2410, 1607}};
    for (const auto& [count, size] : steps) EXPECT_EQ(maxcoverage_chain_count(count), size) << count;
}

TEST(MaxCoverageTable, VisitsChainByChainInAscendingColourOrder) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < 40; ++i)
        pixels.insert(pixels.end(), {static_cast<std::uint8_t>(7 * i), 3, static_cast<std::uint8_t>(200 - i)});
    pixels.insert(pixels.end(), {0, 3, 200});  // a repeated colour counts once
    const auto order = maxcoverage_visit_order(pixels);
    ASSERT_EQ(order.size(), 40u);
    const std::uint32_t chains = maxcoverage_chain_count(40);
    ASSERT_EQ(chains, 23u);
    for (std::size_t i = 1; i < order.size(); ++i) {
        auto chain = [&](std::uint32_t c) { return maxcoverage_chain_of(c >> 16, (c >> 8) & 0xFF, c & 0xFF, chains); };
        EXPECT_TRUE(chain(order[i - 1]) < chain(order[i]) ||
                    (chain(order[i - 1]) == chain(order[i]) && order[i - 1] < order[i]));
    }
}

TEST(Neighbours, PartialResortMovesOnePlaceOnly) {
    // Entry 0 at the origin; a, b, c are entries 1, 2, 3 whose new squared
    // distances to entry 0 are 5, 9 and 1.
    std::vector<std::uint8_t> palette = {0, 0, 0, 1, 2, 0, 3, 0, 0, 1, 0, 0};
    Neighbours nb = build_neighbours(palette, 4, true);
    auto row = nb.row(0);
    // Force the row to [0, a, b, c] as it stood before the update.
    row[0] = 0;
    row[1] = 1;
    row[2] = 2;
    row[3] = 3;
    resort_neighbours(nb, palette);
    EXPECT_EQ(std::vector<std::uint16_t>(row.begin(), row.end()), (std::vector<std::uint16_t>{0, 1, 3, 2}));
}

std::vector<OctreeBucket> buckets(std::initializer_list<std::uint32_t> counts) {
    std::vector<OctreeBucket> out;
    std::uint64_t tag = 0;
    for (auto c : counts) out.push_back(OctreeBucket{tag++, 0, 0, 0, c});
    return out;
}

std::vector<std::uint64_t> tags(const std::vector<OctreeBucket>& list) {
    std::vector<std::uint64_t> out;
    for (const auto& b : list) out.push_back(b.r);
    return out;
}

TEST(OctreeSort, SevenEqualCountsKeepTheirOrderEightDoNot) {
    auto seven = buckets({3, 3, 3, 3, 3, 3, 3});
    apple_qsort_octree_buckets(seven);
    EXPECT_EQ(tags(seven), (std::vector<std::uint64_t>{0, 1, 2, 3, 4, 5, 6}));
    // Eight or more are partitioned around a median-of-three pivot first: with
    // equal counts the third candidate (the last element) is the pivot and
    // changes places with the first.
    auto eight = buckets({3, 3, 3, 3, 3, 3, 3, 3});
    apple_qsort_octree_buckets(eight);
    EXPECT_EQ(tags(eight), (std::vector<std::uint64_t>{7, 1, 2, 3, 4, 5, 6, 0}));
    auto mixed = buckets({1, 9, 4, 4, 7, 0, 4, 2, 8, 4, 4, 3});
    apple_qsort_octree_buckets(mixed);
    for (std::size_t i = 1; i < mixed.size(); ++i) EXPECT_GE(mixed[i - 1].count, mixed[i].count);
}

TEST(OctreeSort, MedianOfThree) {
    auto list = buckets({5, 1, 9});
    EXPECT_EQ(median_octree_bucket(list, 0, 1, 2), 0u);
    list = buckets({1, 5, 9});
    EXPECT_EQ(median_octree_bucket(list, 0, 1, 2), 1u);
    list = buckets({9, 1, 5});
    EXPECT_EQ(median_octree_bucket(list, 0, 1, 2), 2u);
}

TEST(OctreeCube, CopyReducesBySummingAndExpandsByCopying) {
    OctreeCube fine(4, 4, 4, 0);
    fine.buckets[fine.cell(0, 0, 0, 0)].count = 2;
    fine.buckets[fine.cell(63, 63, 63, 0)].count = 3;
    fine.buckets[fine.cell(64, 0, 0, 0)].count = 4;
    const OctreeCube coarse = copy_octree_cube(fine, {2, 2, 2, 0});
    EXPECT_EQ(coarse.buckets.size(), 64u);
    EXPECT_EQ(coarse.buckets[coarse.cell(0, 0, 0, 0)].count, 5u);
    EXPECT_EQ(coarse.buckets[coarse.cell(64, 0, 0, 0)].count, 4u);
    const OctreeCube back = copy_octree_cube(coarse, {4, 4, 4, 0});
    EXPECT_EQ(back.buckets[back.cell(48, 16, 32, 0)].count, 5u);
    EXPECT_EQ(back.buckets[back.cell(127, 63, 0, 0)].count, 4u);
}

TEST(MedianCut, SplitsAtTheMedianFromTheTop) {
    // Counts 1 (value 10) and 3 (value 20) on the red axis.
    std::vector<MedianCutEntry> entries = {{1, 10, 0, 0, 10, 0, 0}, {3, 60, 0, 0, 20, 0, 0}};
    MedianCutBox box{4, 11, 10, 20, 0, 0, 0, 0};
    auto split = try_split(box, entries);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->first.min_r, 20);
    EXPECT_EQ(split->first.count, 3u);
    EXPECT_EQ(split->second.max_r, 10);
    // Four values one pixel each: 10 alone below, 20 to 40 above.
    entries = {{1, 10, 0, 0, 10, 0, 0}, {1, 20, 0, 0, 20, 0, 0}, {1, 30, 0, 0, 30, 0, 0}, {1, 40, 0, 0, 40, 0, 0}};
    box = MedianCutBox{4, 31, 10, 40, 0, 0, 0, 0};
    split = try_split(box, entries);
    ASSERT_TRUE(split.has_value());
    EXPECT_EQ(split->first.min_r, 20);
    EXPECT_EQ(split->first.max_r, 40);
    EXPECT_EQ(split->second.min_r, 10);
    EXPECT_EQ(split->second.max_r, 10);
    // One value only: no split.
    EXPECT_FALSE(try_split(MedianCutBox{4, 1, 10, 10, 0, 0, 0, 0}, std::vector<MedianCutEntry>{{4, 40, 0, 0, 10, 0, 0}}));
}

TEST(WebPalette, TableAndCellLowCornerRule) {
    const auto& t = web_palette();
    EXPECT_EQ(t[3 * 10], 0);
    EXPECT_EQ(t[3 * 131], 51);
    EXPECT_EQ(t[3 * 131 + 1], 102);
    EXPECT_EQ(t[3 * 131 + 2], 153);
    EXPECT_EQ(find_nearest_web(51, 102, 153), 131u | 51u << 8 | 102u << 16 | 153u << 24);
    EXPECT_EQ(find_nearest_web(0, 0, 0) & 0xFF, 0u);
    // 28 is nearer to 51 than to 0, but its cell's low corner (28) is too: index 11.
    // 27 rounds down to the cell of 24, nearer 0: index 0.
    EXPECT_EQ(find_nearest_web(27, 0, 0) & 0xFF, 0u);
    EXPECT_EQ(find_nearest_web(26, 0, 0) & 0xFF, 0u);  // nearer 51 than 0 itself, but its cell starts at 24
    EXPECT_EQ(find_nearest_web(28, 0, 0) & 0xFF, 11u);
    EXPECT_FALSE(web_palette_quantize({}, 0, 3, false).has_value());
    const auto zero = web_palette_quantize({}, 0, 3, false);
    ASSERT_NE(zero.error().text(), nullptr);
    EXPECT_EQ(*zero.error().text(), "image dimensions cannot be zero: 0×3");
}

}  // namespace
