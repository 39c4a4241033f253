#include "pictor/codecs/gif/median_cut.hpp"

#include <gtest/gtest.h>

#include <vector>

using pictor::codecs::gif::median_cut::hash_table_length;
using pictor::codecs::gif::median_cut::MedianBox;
using pictor::codecs::gif::median_cut::pixel_hash;
using pictor::codecs::gif::median_cut::Rgb;
using pictor::codecs::gif::median_cut::vellum_median_cut_leaves;
using pictor::codecs::gif::median_cut::VellumBoxHeap;
using Leaves = std::vector<std::vector<std::uint32_t>>;

TEST(GifMedianCut, PixelHash) {
    EXPECT_EQ(pixel_hash({0, 0, 0}), 0u);
    EXPECT_EQ(pixel_hash({1, 0, 0}), 463u);
    EXPECT_EQ(pixel_hash({0, 1, 0}), 2577664u);
    EXPECT_EQ(pixel_hash({0, 0, 1}), 4259643392u);
    // The three products wrap in 32 bits before they are combined.
    EXPECT_EQ(pixel_hash({255, 255, 255}), (255u * 463u) ^ (255u * 2577664u) ^ (255u * 4259643392u));
}

TEST(GifMedianCut, BucketCountGrowsAtThreeEntriesABucket) {
    struct Row { std::uint64_t n; std::uint32_t length; };
    const Row rows[] = {{0, 11},      {33, 11},     {34, 23},     {69, 23},           {70, 49},
                        {147, 49},    {148, 99},    {256, 99},    {297, 99},          {298, 199},
                        {4821, 1607}, {4822, 3217}, {9886569, 3295523}, {9886570, 6591047},
                        {1u << 24, 6591047}};
    for (const Row& r : rows) EXPECT_EQ(hash_table_length(r.n), r.length) << "n = " << r.n;
}

TEST(GifMedianCut, HeapTiesKeepTheEarlierArrangement) {
    std::vector<MedianBox> boxes(4);
    const std::uint32_t counts[] = {5, 5, 7, 5};
    for (int i = 0; i < 4; ++i) boxes[i].pixel_count = counts[i];
    VellumBoxHeap heap;
    for (std::size_t i = 0; i < 4; ++i) heap.add(i, boxes);
    // 2 rose past the strictly smaller root; equal counts never pass each other on the way up.
    EXPECT_EQ(heap.slots, (std::vector<std::size_t>{2, 1, 0, 3}));
    EXPECT_EQ(heap.remove(boxes), 2u);
    // The last box (3) sifts down from the root: the left child wins the tie between the
    // equal children, and moves up past the equal moving box.
    EXPECT_EQ(heap.slots, (std::vector<std::size_t>{1, 3, 0}));
    EXPECT_EQ(heap.remove(boxes), 1u);
    EXPECT_EQ(heap.remove(boxes), 3u);
    EXPECT_EQ(heap.remove(boxes), 0u);
    EXPECT_TRUE(heap.empty());
}

TEST(GifMedianCut, LeafTable) {
    struct Case {
        const char* what;
        std::vector<Rgb> colours;
        std::vector<std::uint32_t> counts;
        std::size_t max_colours;
        Leaves want;
    };
    const Case cases[] = {
        {"one colour", {{9, 9, 9}}, {4}, 1, {{0}}},
        {"more boxes asked than colours", {{9, 9, 9}}, {4}, 5, {{0}}},
        // R order, equal R values by their rank in the simulated hash order.
        {"max 0: one leaf in R order", {{5, 0, 1}, {5, 1, 0}, {5, 2, 2}, {5, 0, 0}}, {1, 1, 1, 1}, 0, {{1, 3, 2, 0}}},
        {"max 1: one leaf in R order", {{1, 0, 0}, {9, 0, 0}, {4, 0, 0}}, {1, 1, 1}, 1, {{1, 2, 0}}},
        {"black and red", {{0, 0, 0}, {255, 0, 0}}, {1, 1}, 2, {{1}, {0}}},
        {"black and red, black heavier", {{0, 0, 0}, {255, 0, 0}}, {3, 1}, 2, {{1}, {0}}},
        {"black and red, red heavier", {{0, 0, 0}, {255, 0, 0}}, {1, 3}, 2, {{1}, {0}}},
        {"cut on the only channel with a range", {{10, 0, 0}, {10, 5, 0}}, {1, 1}, 2, {{1}, {0}}},
        // Weighted ranges 150 x 77 = 77 x 150: R keeps the tie, so (150, *, *) goes left.
        {"equal weighted ranges cut on R", {{0, 77, 0}, {150, 0, 0}, {150, 77, 0}}, {1, 1, 1}, 2, {{2, 1}, {0}}},
        // Halves of 2 and 2 pixels: the left (higher R) half is split next.
        {"equal halves: left first", {{200, 0, 0}, {200, 5, 0}, {0, 0, 0}, {0, 5, 0}}, {1, 1, 1, 1}, 3,
         {{1}, {0}, {2, 3}}},
        // Halves of 2 and 3 pixels: the right half is split next.
        {"larger right half first", {{200, 0, 0}, {200, 5, 0}, {0, 0, 0}, {0, 5, 0}}, {1, 1, 1, 2}, 3,
         {{0, 1}, {3}, {2}}},
        // The single colour of 10 pixels is the largest box but cannot be split.
        {"single-colour box is skipped", {{0, 0, 0}, {100, 0, 0}, {110, 0, 0}}, {10, 1, 1}, 3, {{2}, {1}, {0}}},
        {"one leaf per colour", {{0, 0, 0}, {50, 60, 70}, {255, 255, 255}, {10, 200, 30}}, {1, 2, 3, 4}, 4,
         {{2}, {3}, {1}, {0}}},
    };
    for (const Case& c : cases) {
        auto leaves = vellum_median_cut_leaves(c.colours, c.counts, c.max_colours, nullptr);
        ASSERT_TRUE(leaves.has_value()) << c.what;
        EXPECT_EQ(*leaves, c.want) << c.what;
    }
}

TEST(GifMedianCut, EveryColourLandsInExactlyOneLeaf) {
    // 300 colours on a lattice with uneven counts, cut into 256 boxes.
    std::vector<Rgb> colours;
    std::vector<std::uint32_t> counts;
    for (std::uint32_t i = 0; i < 300; ++i) {
        colours.push_back({static_cast<std::uint8_t>(i * 37), static_cast<std::uint8_t>(i * 11 + 3),
                           static_cast<std::uint8_t>(i / 2)});
        counts.push_back(1 + (i * 7) % 13);
    }
    auto leaves = vellum_median_cut_leaves(colours, counts, 256, nullptr);
    ASSERT_TRUE(leaves.has_value());
    EXPECT_EQ(leaves->size(), 256u);
    std::vector<int> seen(colours.size(), 0);
    for (const auto& leaf : *leaves) {
        ASSERT_FALSE(leaf.empty());
        for (std::size_t k = 0; k < leaf.size(); ++k) {
            ++seen.at(leaf[k]);
            if (k > 0) {
                EXPECT_GE(colours[leaf[k - 1]][0], colours[leaf[k]][0]);  // R descending
            }
        }
    }
    for (int s : seen) EXPECT_EQ(s, 1);
}

TEST(GifMedianCut, TokenEndsTheCall) {
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    token.state().cancelled = true;
    const std::vector<Rgb> colours = {{0, 0, 0}, {255, 0, 0}};
    const std::vector<std::uint32_t> counts = {1, 1};
    auto r = vellum_median_cut_leaves(colours, counts, 2, &token);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), pictor::codecs::error::CodecError::Kind::Cancelled);
}
