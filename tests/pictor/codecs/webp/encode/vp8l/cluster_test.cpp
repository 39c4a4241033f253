#include "pictor/codecs/webp/encode/vp8l/cluster.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/encode/budget.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;
using pictor::codecs::webp::encode::Unchecked;

namespace {

// Literals only: the top half draws each channel from 0..15, the bottom half from 240..255.
vp8l::BackwardRefs two_halves(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    vp8l::BackwardRefs refs;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            refs.push_back(vp8l::BackwardRef::literal((rng() & 0x0F0F0F0Fu) | (y < height / 2 ? 0 : 0xF0F0F0F0u)));
        }
    }
    return refs;
}

}  // namespace

TEST(WebpLosslessCluster, SeparatesDistributionsDeterministically) {
    const std::uint32_t w = 96, h = 96;  // 144 tiles: the entropy-bin stage runs too
    const auto refs = two_halves(w, h, 1);
    for (const std::uint32_t effort : {0U, 80U, 100U}) {
        vp8l::ClusterWork a, b;
        auto bits = vp8l::cluster(std::span<const vp8l::BackwardRef>(refs), w, h, 0, effort, 3, a, Unchecked{});
        ASSERT_TRUE(bits.has_value());
        EXPECT_EQ(*bits, 3);
        ASSERT_TRUE(vp8l::cluster(std::span<const vp8l::BackwardRef>(refs), w, h, 0, effort, 3, b, Unchecked{}));
        EXPECT_EQ(a.histogram_symbols, b.histogram_symbols) << effort;
        ASSERT_EQ(a.histogram_symbols.size(), 144U);
        const std::size_t groups = a.group_histograms.size();
        EXPECT_GE(groups, 2U) << effort;
        // No group mixes the halves, every group is used, and the group counts add up.
        std::vector<int> half_of(groups, -1);
        std::uint64_t total = 0;
        for (std::size_t t = 0; t < 144; ++t) {
            const std::uint16_t g = a.histogram_symbols[t];
            ASSERT_LT(g, groups);
            const int half = t / 12 < 6 ? 0 : 1;
            if (half_of[g] == -1) half_of[g] = half;
            EXPECT_EQ(half_of[g], half) << "tile " << t << " effort " << effort;
        }
        for (std::size_t g = 0; g < groups; ++g) {
            EXPECT_NE(half_of[g], -1);
            std::vector<std::uint32_t> dense;
            a.group_histograms[g].dense(1, dense);
            for (const auto v : dense) total += v;
        }
        EXPECT_EQ(total, std::uint64_t{w} * h);
    }
}

TEST(WebpLosslessCluster, OneTileOneGroup) {
    const auto refs = two_halves(40, 30, 2);
    vp8l::ClusterWork work;
    ASSERT_TRUE(vp8l::cluster(std::span<const vp8l::BackwardRef>(refs), 40, 30, 0, 80, 31, work, Unchecked{}));
    EXPECT_EQ(work.histogram_symbols, std::vector<std::uint16_t>{0});
    EXPECT_EQ(work.group_histograms.size(), 1U);
    // A tile covered only by a copy started before it takes the group of the tile before.
    vp8l::BackwardRefs copies{vp8l::BackwardRef::literal(1), vp8l::BackwardRef::copy(1, 31)};
    ASSERT_TRUE(vp8l::cluster(std::span<const vp8l::BackwardRef>(copies), 32, 1, 0, 80, 3, work, Unchecked{}));
    EXPECT_EQ(work.histogram_symbols, (std::vector<std::uint16_t>{0, 0, 0, 0}));
}

// More groups than can be numbered: the tiles grow until the groups fit.
TEST(WebpLosslessCluster, TooManyGroupsCoarsenTheTiles) {
    const std::uint32_t w = 96, h = 96;
    const auto refs = two_halves(w, h, 1);
    vp8l::ClusterWork work;
    auto free_bits = vp8l::cluster(std::span<const vp8l::BackwardRef>(refs), w, h, 0, 0, 3, work, Unchecked{});
    ASSERT_TRUE(free_bits.has_value());
    const std::size_t free_groups = work.group_histograms.size();
    ASSERT_GE(free_groups, 2U);
    auto bits = vp8l::cluster(std::span<const vp8l::BackwardRef>(refs), w, h, 0, 0, 3, work, Unchecked{}, free_groups - 1);
    ASSERT_TRUE(bits.has_value());
    EXPECT_GT(*bits, 3);
    EXPECT_LE(work.group_histograms.size(), free_groups - 1);
    const std::size_t side = (w + (std::size_t{1} << *bits) - 1) >> *bits;
    EXPECT_EQ(work.histogram_symbols.size(), side * side);
}
