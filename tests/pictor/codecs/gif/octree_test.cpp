#include "pictor/codecs/gif/octree.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <vector>

using pictor::codecs::error::CodecError;
using pictor::codecs::gif::octree::apple_qsort_buckets;
using pictor::codecs::gif::octree::average_color;
using pictor::codecs::gif::octree::copy_octree_cube;
using pictor::codecs::gif::octree::OctreeBucket;
using pictor::codecs::gif::octree::OctreeCube;
using pictor::codecs::gif::octree::quantize_octree;
using pictor::codecs::gif::octree::SortTrace;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t rgba(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

void put(Bytes& px, std::uint32_t colour, std::size_t times) {
    for (std::size_t i = 0; i < times; ++i) {
        for (int c = 0; c < 4; ++c) px.push_back(static_cast<std::uint8_t>(colour >> (8 * c)));
    }
}

// Buckets told apart by their red sum (the id), sorted by their counts.
std::vector<OctreeBucket> buckets_with_counts(const std::vector<std::uint32_t>& counts) {
    std::vector<OctreeBucket> b(counts.size());
    for (std::size_t i = 0; i < counts.size(); ++i) {
        b[i].red = i;
        b[i].count = counts[i];
    }
    return b;
}

std::vector<std::uint64_t> ids(const std::vector<OctreeBucket>& b) {
    std::vector<std::uint64_t> out;
    for (const OctreeBucket& x : b) out.push_back(x.red);
    return out;
}

}  // namespace

TEST(GifOctree, CellsAndAverages) {
    const OctreeCube fine = OctreeCube::with_bits(3, 4, 3, 3);
    EXPECT_EQ(fine.buckets.size(), 8192u);
    EXPECT_EQ(fine.shift, (std::array<std::uint32_t, 4>{10, 6, 3, 0}));
    // R 3 bits, G 4, B 3, A 3: the top bits of each channel in R G B A order.
    EXPECT_EQ(fine.cell_of(rgba(0xE0, 0xF0, 0xE0, 0xE0)), 8191u);
    EXPECT_EQ(fine.cell_of(rgba(0x20, 0, 0, 0)), 1u << 10);
    EXPECT_EQ(fine.cell_of(rgba(0, 0x10, 0, 0)), 1u << 6);
    EXPECT_EQ(fine.cell_of(rgba(0, 0, 0, 0x1F)), 0u);
    OctreeBucket b{10, 21, 255 * 2, 7, 2};
    EXPECT_EQ(average_color(b), rgba(5, 10, 255, 3));  // truncated means
    EXPECT_EQ(average_color(OctreeBucket{}), 0u);
}

TEST(GifOctree, CopySumsIntoCoarseCellsAndSpreadsIntoFineOnes) {
    OctreeCube fine = OctreeCube::with_bits(3, 4, 3, 3);
    fine.add_color(rgba(0, 0, 0, 255));
    fine.add_color(rgba(0, 16, 0, 255));  // another fine cell, the same coarse one
    fine.add_color(rgba(200, 0, 0, 0));
    auto coarse = copy_octree_cube(fine, 2, 2, 2, 2, nullptr);
    ASSERT_TRUE(coarse.has_value());
    EXPECT_EQ(coarse->buckets.size(), 256u);
    const OctreeBucket& shared = coarse->buckets[coarse->cell_of(rgba(0, 0, 0, 255))];
    EXPECT_EQ(shared.count, 2u);
    EXPECT_EQ(shared.green, 16u);
    EXPECT_EQ(shared.alpha, 510u);
    EXPECT_EQ(coarse->buckets[coarse->cell_of(rgba(200, 0, 0, 0))].count, 1u);

    OctreeCube lookup = OctreeCube::with_bits(2, 2, 2, 2);
    lookup.buckets[lookup.cell_of(rgba(0, 0, 0, 255))].count = 7;
    auto spread = copy_octree_cube(lookup, 3, 4, 3, 3, nullptr);
    ASSERT_TRUE(spread.has_value());
    // All 32 fine children of that coarse cell carry its entry number; no other cell does.
    std::size_t marked = 0;
    for (const OctreeBucket& x : spread->buckets) marked += x.count == 7;
    EXPECT_EQ(marked, 32u);
    EXPECT_EQ(spread->buckets[spread->cell_of(rgba(63, 63, 63, 255))].count, 7u);
}

TEST(GifOctree, SortPathsByRangeLength) {
    // All counts equal: the comparisons of each path can be counted exactly.
    struct Case {
        std::size_t n;
        std::uint64_t comparisons, medians, partitions;
    };
    const Case cases[] = {
        {7, 6, 0, 0},     // insertion sort: one comparison per position
        {8, 10, 1, 1},    // median of three (3) + partition of 7
        {40, 42, 1, 1},   // still one median of three
        {41, 52, 4, 1},   // the ninther: four medians of three (12) + partition of 40
    };
    for (const Case& c : cases) {
        auto b = buckets_with_counts(std::vector<std::uint32_t>(c.n, 5));
        SortTrace trace;
        ASSERT_TRUE(apple_qsort_buckets(b, nullptr, &trace).has_value());
        EXPECT_EQ(trace.comparisons, c.comparisons) << c.n;
        EXPECT_EQ(trace.medians, c.medians) << c.n;
        EXPECT_EQ(trace.partitions, c.partitions) << c.n;
    }
}

TEST(GifOctree, SortOrdersEqualCountsItsOwnWay) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> counts;
        std::vector<std::uint64_t> order;
    };
    std::vector<std::uint64_t> forty_one(41);
    std::iota(forty_one.begin(), forty_one.end(), 0);
    std::swap(forty_one.front(), forty_one.back());  // the pivot (the last, by the ninther) moves first
    const Case cases[] = {
        {"seven equal: insertion sort keeps them", std::vector<std::uint32_t>(7, 1), {0, 1, 2, 3, 4, 5, 6}},
        {"eight equal: the pivot (the last) swaps with the first", std::vector<std::uint32_t>(8, 1),
         {7, 1, 2, 3, 4, 5, 6, 0}},
        {"forty-one equal", std::vector<std::uint32_t>(41, 1), forty_one},
        // Traced by hand: pivot bucket 0 (3); the equal 3s gather at the far end and are block
        // swapped to the front; the rest is insertion-sorted as 7, 1, 5, 3.
        {"mixed ties", {3, 1, 3, 2, 3, 1, 3, 2}, {0, 2, 4, 6, 7, 3, 1, 5}},
        {"insertion sort passes smaller counts only", {1, 2, 1, 2, 3}, {4, 1, 3, 0, 2}},
    };
    for (const Case& c : cases) {
        auto b = buckets_with_counts(c.counts);
        ASSERT_TRUE(apple_qsort_buckets(b).has_value());
        EXPECT_EQ(ids(b), c.order) << c.what;
    }
}

TEST(GifOctree, SortIsDescendingOnLargeRanges) {
    std::vector<std::uint32_t> counts(8192);
    std::uint32_t x = 12345;
    for (auto& v : counts) {
        x = x * 1103515245u + 12345u;
        v = (x >> 16) % 50;  // many ties
    }
    auto b = buckets_with_counts(counts);
    ASSERT_TRUE(apple_qsort_buckets(b).has_value());
    for (std::size_t i = 1; i < b.size(); ++i) ASSERT_GE(b[i - 1].count, b[i].count) << i;
    // A token sees the same sort and can stop it.
    const pictor::WorkBudgetToken token(100, pictor::ResourceLimit::Unlimited);
    auto again = buckets_with_counts(counts);
    ASSERT_TRUE(apple_qsort_buckets(again, &token).has_value());
    EXPECT_EQ(ids(again), ids(b));
    const pictor::WorkBudgetToken small(3, pictor::ResourceLimit::EncodeWorkUnits);
    auto stopped = buckets_with_counts(counts);
    auto r = apple_qsort_buckets(stopped, &small);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), CodecError::Kind::WorkBudgetExceeded);
}

TEST(GifOctree, QuantiserCases) {
    struct Case {
        const char* what;
        Bytes pixels;
        std::vector<std::uint32_t> palette_head;  // the first entries; the rest must be empty
        Bytes indices;
    };
    Bytes one, two;
    put(one, rgba(12, 34, 56, 255), 3);
    // Different fine cells (G 0 and 16) of one coarse cell: 10 pixels and 5.
    put(two, rgba(0, 16, 0, 255), 5);
    put(two, rgba(0, 0, 0, 255), 10);
    const Case cases[] = {
        {"one colour: entry 0, then 255 empty entries", one, {rgba(12, 34, 56, 255)}, Bytes(3, 0)},
        {"two colours: the more frequent first", two, {rgba(0, 0, 0, 255), rgba(0, 16, 0, 255)},
         [] {
             Bytes i(5, 1);
             i.resize(15, 0);
             return i;
         }()},
        {"no pixels", {}, {}, {}},
    };
    for (const Case& c : cases) {
        auto r = quantize_octree(c.pixels, nullptr);
        ASSERT_TRUE(r.has_value()) << c.what;
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint32_t want = i < c.palette_head.size() ? c.palette_head[i] : 0;
            ASSERT_EQ(r->palette[i], want) << c.what << " entry " << i;
        }
        EXPECT_EQ(r->indices, c.indices) << c.what;
    }
}

// 288 fine buckets in 9 coarse cells, all counts different. The 247 largest fine buckets
// (256 - 9) become entries first; that empties seven coarse cells, which frees seven more
// places, taken by the next fine buckets. Two coarse cells keep pixels and become entries 0 and
// 1 (the larger remainder first); every other fine bucket is an entry of its own.
TEST(GifOctree, CoarseRemaindersShrinkUntilStable) {
    // Fine cell d (0..31) of coarse cell k: one colour per fine cell.
    const auto colour = [](std::uint32_t k, std::uint32_t d) {
        const std::uint32_t cr = k % 4, cg = k / 4;
        return rgba(cr * 64 + (d & 1) * 32, cg * 64 + ((d >> 1) & 3) * 16, ((d >> 3) & 1) * 32,
                    192 + ((d >> 4) & 1) * 32);
    };
    // Counts: coarse cell 0 holds 1..32, cell 1 holds 33..41 and 42..64, the others the rest.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> cells;  // (colour, count)
    for (std::uint32_t d = 0; d < 32; ++d) cells.push_back({colour(0, d), d + 1});
    std::uint32_t next = 33;
    for (std::uint32_t k = 1; k < 9; ++k) {
        for (std::uint32_t d = 0; d < 32; ++d) cells.push_back({colour(k, d), next++});
    }
    Bytes px;
    for (const auto& [c, n] : cells) put(px, c, n);
    auto r = quantize_octree(px, nullptr);
    ASSERT_TRUE(r.has_value());

    OctreeBucket rest0, rest1;
    for (const auto& [c, n] : cells) {
        if (n > 34) continue;
        OctreeBucket& b = n <= 32 ? rest0 : rest1;
        b.red += std::uint64_t{c & 0xFF} * n;
        b.green += std::uint64_t{(c >> 8) & 0xFF} * n;
        b.blue += std::uint64_t{(c >> 16) & 0xFF} * n;
        b.alpha += std::uint64_t{c >> 24} * n;
        b.count += n;
    }
    EXPECT_EQ(r->palette[0], average_color(rest0));
    EXPECT_EQ(r->palette[1], average_color(rest1));
    // Entry 2 on: the fine buckets from count 288 down to 35.
    for (std::uint32_t e = 2; e < 256; ++e) {
        const std::uint32_t count = 288 - (e - 2);
        ASSERT_EQ(r->palette[e], cells[count - 1].first) << e;
    }
    std::size_t at = 0;
    for (const auto& [c, n] : cells) {
        const std::uint8_t want = n <= 32 ? 0 : n <= 34 ? 1 : static_cast<std::uint8_t>(2 + (288 - n));
        for (std::uint32_t i = 0; i < n; ++i, ++at) ASSERT_EQ(r->indices[at], want) << "count " << n;
    }
}
