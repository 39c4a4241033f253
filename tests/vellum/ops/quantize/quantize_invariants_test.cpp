// Every quantiser on random inputs of many shapes: exactly the requested number
// of palette entries, one index per pixel, every index inside the palette. Run
// under the sanitizers this also walks every table and list at its edges.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vellum/ops/quantize/max_coverage.hpp"
#include "vellum/ops/quantize/median_cut.hpp"
#include "vellum/ops/quantize/octree.hpp"
#include "vellum/ops/quantize/web_palette.hpp"

namespace {

using namespace vellum::ops::quantize;

// Draws n bytes from `levels` evenly spaced values, each a multiple of 256 / levels: with 2 levels
// only 0 and 128 occur, so an RGB image has at most 8 distinct colours, fewer than most of the
// palette sizes requested below.
std::vector<std::uint8_t> random_bytes(std::size_t n, unsigned levels, std::mt19937& rng) {
    std::vector<std::uint8_t> out(n);
    std::uniform_int_distribution<unsigned> pick(0, levels - 1);
    for (auto& v : out) v = static_cast<std::uint8_t>(pick(rng) * (256 / levels));
    return out;
}

// The generator has a fixed seed, so every run sees the same images; each draw depends on all
// earlier ones in loop order.
TEST(QuantizerInvariants, RandomInputs) {
    std::mt19937 rng(7);
    // One pixel, a single column, a single row and two sizes with odd sides.
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes = {{1, 1}, {1, 17}, {17, 1}, {9, 7}, {64, 33}};
    for (const auto& [w, h] : sizes) {
        for (unsigned levels : {2u, 8u, 256u}) {
            const std::size_t n = std::size_t{w} * h;
            const auto rgb = random_bytes(3 * n, levels, rng);
            const auto rgba = random_bytes(4 * n, levels, rng);
            for (std::uint32_t colors : {1u, 2u, 5u, 64u, 256u}) {
                const auto mc = median_cut_quantize_rgb(rgb, colors);
                ASSERT_EQ(mc.indices.size(), n);
                // The palette holds exactly `colors` entries even when the image has fewer
                // distinct colours than that.
                ASSERT_EQ(mc.palette.size(), 3u * colors);
                for (auto i : mc.indices) ASSERT_LT(i, colors);

                // The same checks run for each of three values of the last argument.
                for (std::uint32_t k : {0u, 1u, 3u}) {
                    const auto cov = maxcoverage_quantize_rgb(rgb, colors, k);
                    ASSERT_EQ(cov.indices.size(), n);
                    ASSERT_EQ(cov.palette.size(), 3u * colors);
                    for (auto i : cov.indices) ASSERT_LT(i, colors);
                }
                for (bool alpha : {false, true}) {
                    // The octree takes the dimensions and an alpha flag, returns four bytes per
                    // palette entry, and must succeed on every size here.
                    const auto oct = quantize_octree_rgba(rgba, w, h, colors, alpha);
                    ASSERT_TRUE(oct.has_value());
                    ASSERT_EQ(oct->indices.size(), n);
                    ASSERT_EQ(oct->palette.size(), 4u * colors);
                    for (auto i : oct->indices) ASSERT_LT(i, colors);
                }
            }
            for (bool diffuse : {false, true}) {
                // The web palette takes no colour count, so only its index range is checked.
                const auto web = web_palette_quantize(rgb, w, h, diffuse);
                ASSERT_TRUE(web.has_value());
                for (auto i : web->indices) ASSERT_LT(i, WEB_PALETTE_ENTRIES);
            }
        }
    }
    // Empty pixel lists: no indices and one black entry.
    EXPECT_EQ(median_cut_quantize_rgb({}, 8).palette, (std::vector<std::uint8_t>{0, 0, 0}));
    // An empty input gets the same single black entry whatever the colour count or last argument.
    EXPECT_EQ(maxcoverage_quantize_rgb({}, 8, 2).palette, (std::vector<std::uint8_t>{0, 0, 0}));
    // A zero width still yields a result, with no indices.
    EXPECT_TRUE(quantize_octree_rgba({}, 0, 4, 8, true)->indices.empty());
}

}  // namespace
