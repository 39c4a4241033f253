/*
 * Tests the SIMD RemapPalette adapter. Each output index is the last position in the order list
 * that names the old index, or 0 when no position names it. Small tables check this rule directly.
 * Differential runs then compare whole images against the CPU backend, with both the vector and
 * scalar point-row paths and with single or chained remaps. Admission refuses non-one-band
 * storage, orders longer than 256 entries and mode "LA".
 */
#include "vellum/compute/pool_simd/ops/adapters/palette_remap.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../differential.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageRgb8;

// Wraps `order` as the shared, read-only `dest_map` of a RemapPalette operation.
PipelineOp remap(std::vector<std::uint8_t> order) {
    PipelineOp::RemapPalette r;
    r.dest_map = std::make_shared<const std::vector<std::uint8_t>>(std::move(order));
    return r;
}

// Builds an index image in which byte i is i * 7 % 5, so every value lies in 0..4. For example, i
// = 3 gives 21 % 5 = 1.
DynamicImage indices(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b(std::size_t{w} * h);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 7 % 5);
    return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(b)));
}

// (order, index byte, expected new index): a later position naming the same old
// index wins, an index no position names becomes 0.
TEST(SimdRemapPalette, InverseTableAsATable) {
    struct Case {
        std::vector<std::uint8_t> order;
        std::uint8_t in;
        std::uint8_t want;
    };
    // A trace for {2, 0, 2}: old index 2 is named at positions 0 and 2, and the later one gives 2.
    // Old index 0 sits at position 1, giving 1, while 1 and 200 are never named and give 0. For
    // {5, 5, 5, 5}, the last position 3 wins, and an empty order maps everything to 0.
    const std::vector<Case> cases = {
        {{2, 0, 2}, 2, 2}, {{2, 0, 2}, 0, 1}, {{2, 0, 2}, 1, 0}, {{2, 0, 2}, 200, 0},
        {{1, 0}, 0, 1},    {{1, 0}, 1, 0},    {{}, 9, 0},         {{5, 5, 5, 5}, 5, 3},
    };
    for (const Case& c : cases) {
        // The image is 17 bytes in one row, which runs past a 16-byte block. Every byte holds
        // `c.in`, so every output byte must equal `c.want`.
        const DynamicImage img(*ImageLuma8::from_raw(17, 1, std::vector<std::uint8_t>(17, c.in)));
        const auto out = ad::simd_remap_palette(img, remap(c.order), std::string("P"));
        ASSERT_TRUE(out.has_value());
        for (const std::uint8_t v : out->as_bytes()) ASSERT_EQ(v, c.want) << +c.in;
    }
}

TEST(SimdRemapPalette, MatchesTheCpuInBatches) {
    // This order sends old index 255 - i to position i, a full 256-entry reversal.
    std::vector<std::uint8_t> reverse(256);
    for (std::size_t i = 0; i < 256; ++i) reverse[i] = static_cast<std::uint8_t>(255 - i);
    // Runs every differential check through the vector point-row path and again through the forced
    // scalar path.
    for (const bool scalar : {false, true}) {
        vellum::compute::pool_simd::ops::kernels::force_scalar_point_rows_for_tests(scalar);
        // The checks cover no mode, "P" and "L". Widths of 1 to 1000 straddle the 8- and 16-byte
        // block edges.
        for (const ModeText& m : {ModeText{}, ModeText{"P"}, ModeText{"L"}})
            for (const std::uint32_t w : {1u, 7u, 8u, 15u, 16u, 17u, 33u, 1000u}) {
                EXPECT_TRUE(simd_diff::simd_matches_cpu({remap({3, 1, 4, 1, 0})}, indices(w, 3), m)) << w;
                // The second remap runs in place on the executor's intermediate.
                EXPECT_TRUE(simd_diff::simd_matches_cpu({remap({3, 1, 4, 1, 0}), remap(reverse)}, indices(w, 5), m))
                    << w;
            }
    }
    // Resets the scalar override so that later tests use the vector path again. EXPECT failures do
    // not abort the test, so this line is still reached.
    vellum::compute::pool_simd::ops::kernels::force_scalar_point_rows_for_tests(false);
}

TEST(SimdRemapPalette, RefusesOtherStoragesAndLongOrders) {
    // Three-band RGB storage is refused even with a valid one-entry order.
    const DynamicImage rgb(*ImageRgb8::from_raw(2, 1, {1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(ad::remap_palette_admits(remap({0}), rgb, std::nullopt));
    // A 257-entry order is one longer than the byte index range and is refused.
    EXPECT_FALSE(ad::remap_palette_admits(remap(std::vector<std::uint8_t>(257)), indices(4, 1), std::nullopt));
    // An "LA" mode is refused on a one-band image.
    EXPECT_FALSE(ad::remap_palette_admits(remap({0}), indices(4, 1), std::string("LA")));
    // Calling the adapter directly on the refused RGB image returns an error instead of output.
    const auto out = ad::simd_remap_palette(rgb, remap({0}), std::nullopt);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().to_string(), "SIMD RemapPalette is unsupported for the validated image layout/parameters");
}

}  // namespace
