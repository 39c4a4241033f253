#include "pictor/codecs/webp/encode/vp8l/cluster.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>

#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/encode/vp8l/palette.hpp"
#include "pictor/codecs/webp/encode/vp8l/predictor.hpp"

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

// The literals the writer codes for a grey gradient whose middle third is noise, under noisy
// alpha (1 to 255), after subtract-green and the fixed predictor: red and blue are 0, green
// and alpha are small residuals outside the middle and anything inside it. The raw output of
// the generator is scaled here, so that the pictures are the same with every library.
vp8l::BackwardRefs noisy_middle_literals(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto unit = [&rng] { return static_cast<double>(rng()) / 4294967296.0; };
    const double dx = unit() * 6 - 3, dy = unit() * 6 - 3, base = unit() * 255;
    std::vector<std::uint32_t> argb(std::size_t{w} * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool middle = x >= w / 3 && x < 2 * w / 3 && y >= h / 3 && y < 2 * h / 3;
            const auto g = middle ? rng() >> 24 : static_cast<std::uint32_t>(std::clamp(x * dx + y * dy + base, 0.0, 255.0));
            const std::uint32_t a = 1 + rng() % 255;
            argb[std::size_t{y} * w + x] = a << 24 | g << 16 | g << 8 | g;
        }
    }
    EXPECT_TRUE(vp8l::subtract_green(std::span<std::uint32_t>(argb), Unchecked{}));
    vp8l::predictor::PredictorScratch scratch;
    EXPECT_TRUE(vp8l::predictor::apply_fixed(std::span<std::uint32_t>(argb), w, h, 3, scratch, Unchecked{}));
    vp8l::BackwardRefs refs;
    for (const std::uint32_t v : argb) refs.push_back(vp8l::BackwardRef::literal(v));
    return refs;
}

}  // namespace

// A decoder counts the groups as the largest tile symbol plus one: a group that no tile takes
// in the final assignment must not be returned, or its codes are read as pixels. Pictures of
// this kind often end with every tile in one group of two.
TEST(WebpLosslessCluster, EveryGroupIsChosenByATile) {
    std::size_t single = 0;
    for (std::uint32_t seed = 0; seed < 24; ++seed) {
        const std::uint32_t w = 100, h = 100;
        const auto refs = noisy_middle_literals(w, h, seed);
        vp8l::ClusterWork work;
        ASSERT_TRUE(vp8l::cluster(std::span<const vp8l::BackwardRef>(refs), w, h, 0, 80, 3, work, Unchecked{}));
        const std::size_t groups = work.group_histograms.size();
        std::vector<bool> chosen(groups, false);
        for (const std::uint16_t g : work.histogram_symbols) {
            ASSERT_LT(g, groups) << "seed " << seed;
            chosen[g] = true;
        }
        EXPECT_EQ(std::count(chosen.begin(), chosen.end(), false), 0) << "seed " << seed << ", " << groups << " groups";
        // The dropped groups took no counts with them.
        std::uint64_t total = 0;
        std::vector<std::uint32_t> dense;
        for (const auto& group : work.group_histograms) {
            group.dense(3, dense);  // alpha: one count per literal
            for (const auto v : dense) total += v;
        }
        EXPECT_EQ(total, std::uint64_t{w} * h) << "seed " << seed;
        single += groups == 1;
    }
    EXPECT_GT(single, 0U) << "no picture of the set reaches a single group";
}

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

namespace {

// Literals drawn per region (so that the tiles fall into several groups), runs copied from the
// pixel before or the row above, and cache hits.
vp8l::BackwardRefs mixed_refs(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 rng(seed);
    vp8l::BackwardRefs refs;
    const std::uint64_t n = std::uint64_t{width} * height;
    std::uint64_t p = 0;
    while (p < n) {
        const std::uint32_t x = static_cast<std::uint32_t>(p % width), y = static_cast<std::uint32_t>(p / width);
        const std::uint32_t region = (x / 24 + 3 * (y / 16)) % 7;
        const std::uint32_t roll = rng() % 16;
        if (roll == 0 && p + 4 <= n && p >= width) {
            const std::uint32_t len = std::min<std::uint64_t>(4 + rng() % 40, n - p);
            refs.push_back(vp8l::BackwardRef::copy(rng() % 2 ? 1 : width, len));
            p += len;
            continue;
        }
        if (roll == 1) {
            refs.push_back(vp8l::BackwardRef::cache(rng() % 16));
        } else {
            const std::uint32_t spread = 1u << (region + 1);
            const std::uint32_t base = region * 30;
            std::uint32_t v = 0xFF000000u;
            for (unsigned s = 0; s < 24; s += 8) v |= ((base + rng() % spread) & 0xFF) << s;
            refs.push_back(vp8l::BackwardRef::literal(v));
        }
        ++p;
    }
    return refs;
}

// The tile histograms counted straight from the references, one dense array per component.
std::vector<std::array<std::vector<std::uint32_t>, vp8l::kComponents>> count_tiles(const vp8l::BackwardRefs& refs,
                                                                                  std::uint32_t width,
                                                                                  std::uint32_t height,
                                                                                  std::uint8_t cache_bits,
                                                                                  unsigned bits) {
    const std::uint32_t cols = (width + (1u << bits) - 1) >> bits, rows = (height + (1u << bits) - 1) >> bits;
    const vp8l::Histogram shape(cache_bits);
    std::vector<std::array<std::vector<std::uint32_t>, vp8l::kComponents>> tiles(std::size_t{cols} * rows);
    for (auto& t : tiles) {
        for (unsigned c = 0; c < vp8l::kComponents; ++c) t[c].assign(shape.alphabet(c), 0);
    }
    std::uint64_t x = 0, y = 0;
    for (const auto r : refs) {
        auto& t = tiles[(y >> bits) * cols + (x >> bits)];
        if (r.tag() == vp8l::BackwardRef::Literal) {
            const std::uint32_t v = r.argb();
            ++t[0][(v >> 8) & 0xFF];
            ++t[1][(v >> 16) & 0xFF];
            ++t[2][v & 0xFF];
            ++t[3][v >> 24];
        } else if (r.tag() == vp8l::BackwardRef::CacheIdx) {
            ++t[0][280 + r.index()];
        } else {
            ++t[0][256 + vp8l::prefix_code(r.length()).code];
            ++t[4][vp8l::prefix_code(vp8l::plane_code(width, r.distance())).code];
        }
        x += r.span();
        while (x >= width) {
            x -= width;
            ++y;
        }
    }
    return tiles;
}

}  // namespace

// Every stage of the grouping runs (entropy bins, the seeded stage, the greedy stage) and the
// tiles come out of it with exactly their own counts and costs; each tile then takes the
// lowest-numbered group whose joined cost rises least.
TEST(WebpLosslessCluster, TilesKeepTheirCountsAndTakeTheCheapestGroup) {
    const std::uint32_t w = 150, h = 100;  // 19 x 13 tiles of 8 x 8
    const std::uint8_t cache_bits = 4;
    for (const std::uint32_t effort : {0U, 30U, 80U, 100U}) {
        const auto refs = mixed_refs(w, h, 7 + effort);
        vp8l::ClusterWork work;
        const auto bits = vp8l::cluster(std::span<const vp8l::BackwardRef>(refs), w, h, cache_bits, effort, 3, work,
                                        Unchecked{});
        ASSERT_TRUE(bits.has_value());
        ASSERT_EQ(*bits, 3);
        const auto expected = count_tiles(refs, w, h, cache_bits, 3);
        ASSERT_EQ(work.tile_histograms.size(), expected.size());
        ASSERT_GE(work.clusters.size(), 2U) << effort;
        std::vector<std::uint32_t> dense;
        for (std::size_t t = 0; t < expected.size(); ++t) {
            const vp8l::Histogram& tile = work.tile_histograms[t];
            EXPECT_TRUE(std::adjacent_find(tile.keys.begin(), tile.keys.end(), std::greater_equal<>()) == tile.keys.end())
                << "tile " << t << ": keys ascending, each once";
            vp8l::Histogram fresh(cache_bits);
            for (unsigned c = 0; c < vp8l::kComponents; ++c) {
                tile.dense(c, dense);
                ASSERT_EQ(dense, expected[t][c]) << "tile " << t << " component " << c << " effort " << effort;
                for (std::uint32_t s = 0; s < expected[t][c].size(); ++s) {
                    if (expected[t][c][s] != 0) {
                        fresh.keys.push_back(vp8l::histogram_key(c, s));
                        fresh.counts.push_back(expected[t][c][s]);
                    }
                }
            }
            fresh.index();
            vp8l::compute_costs(fresh);
            EXPECT_EQ(tile.costs, fresh.costs) << t;
            EXPECT_EQ(tile.bit_cost, fresh.bit_cost) << t;
            EXPECT_EQ(tile.trivial_symbol, fresh.trivial_symbol) << t;
            EXPECT_EQ(tile.is_used, fresh.is_used) << t;
            EXPECT_EQ(tile.bin_id, 0U) << t;

            const bool used = std::any_of(fresh.is_used.begin(), fresh.is_used.end(), [](bool b) { return b; });
            std::size_t want = 0;
            if (used) {
                std::int64_t best = 0;
                for (std::size_t k = 0; k < work.clusters.size(); ++k) {
                    const auto r = vp8l::combined_costs(work.clusters[k], fresh, std::numeric_limits<std::int64_t>::max());
                    ASSERT_TRUE(r.has_value());
                    const auto d = static_cast<std::int64_t>(r->total - work.clusters[k].bit_cost);
                    if (k == 0 || d < best) {
                        best = d;
                        want = k;
                    }
                }
            } else {
                want = work.histogram_symbols[t - 1];
            }
            EXPECT_EQ(work.histogram_symbols[t], want) << "tile " << t << " effort " << effort;
        }
        // Each group holds the sums of its tiles' counts, in key order.
        ASSERT_EQ(work.group_histograms.size(), work.clusters.size());
        for (std::size_t g = 0; g < work.group_histograms.size(); ++g) {
            const vp8l::Histogram& group = work.group_histograms[g];
            EXPECT_TRUE(std::is_sorted(group.keys.begin(), group.keys.end()));
            for (unsigned c = 0; c < vp8l::kComponents; ++c) {
                std::vector<std::uint32_t> sum(group.alphabet(c), 0);
                for (std::size_t t = 0; t < expected.size(); ++t) {
                    if (work.histogram_symbols[t] != g) continue;
                    for (std::size_t s = 0; s < sum.size(); ++s) sum[s] += expected[t][c][s];
                }
                group.dense(c, dense);
                EXPECT_EQ(dense, sum) << "group " << g << " component " << c << " effort " << effort;
            }
        }
    }
}
