/*
 * Checks that the SIMD backend's point operations (Invert, InvertChops, Posterize, Solarize, Eval)
 * give the CPU backend's bytes, using simd_matches_cpu for each batch. make builds random images
 * of one to four channels, and small builders make the parameterised operations. The first test
 * sweeps layouts, modes, widths and both row sets, letting a kernel refuse a layout with the
 * layout error. The second test lets nothing be refused for grey and RGB input. The forced-scalar
 * switch is shared state, so the first test turns it off again at its end.
 */
#include "differential.hpp"

#include <memory>
#include <random>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace {

using simd_diff::simd_matches_cpu;
using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

// Fills w*h*channels random bytes (17x3 with 3 channels gives 153) and wraps them in the matching
// layout; any channel count other than 1, 2 or 3 gives RGBA.
DynamicImage make(std::size_t channels, std::uint32_t w, std::uint32_t h, std::mt19937& g) {
    std::vector<std::uint8_t> b(std::size_t{w} * h * channels);
    for (auto& x : b) x = static_cast<std::uint8_t>(g());
    switch (channels) {
        case 1: return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(b)));
        case 2: return DynamicImage(*ImageLumaA8::from_raw(w, h, std::move(b)));
        case 3: return DynamicImage(*ImageRgb8::from_raw(w, h, std::move(b)));
        default: return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(b)));
    }
}

PipelineOp posterize(std::uint8_t bits) {
    PipelineOp::Posterize p;
    p.bits = bits;
    return p;
}
PipelineOp solarize(std::uint8_t t) {
    PipelineOp::Solarize s;
    s.threshold = t;
    return s;
}
// The table holds 256 random bytes per channel, so 768 for three channels.
PipelineOp eval(std::size_t channels, std::mt19937& g) {
    std::vector<std::uint8_t> t(256 * channels);
    for (auto& x : t) x = static_cast<std::uint8_t>(g());
    PipelineOp::Eval e;
    e.table = std::make_shared<const std::vector<std::uint8_t>>(std::move(t));
    return e;
}

// Every layout with its modes, the widths around the block size, single
// operations and composed runs; a layout a kernel does not take must be refused
// with the layout error, never computed differently. Both row sets run.
TEST(SimdDifferential, PointOperationsGiveTheCpuBytes) {
    const std::vector<std::pair<std::size_t, std::vector<ModeText>>> layouts = {
        {1, {std::nullopt, "L", "1", "P"}},
        {2, {std::nullopt, "LA", "PA"}},
        {3, {std::nullopt, "RGB", "YCbCr"}},
        {4, {std::nullopt, "RGBA", "CMYK"}},
    };
    // A fixed seed makes every image and table, and so every failure, repeat from run to run.
    std::mt19937 g(101);
    // The vector rows run first, then the same sweep with scalar rows forced on.
    for (const bool scalar : {false, true}) {
        vellum::compute::pool_simd::ops::kernels::force_scalar_point_rows_for_tests(scalar);
        for (const auto& [channels, modes] : layouts) {
            // Widths 15, 16 and 17 sit either side of the block size, and 33 and 1000 cover
            // several blocks with a tail.
            for (const std::uint32_t w : {1u, 15u, 16u, 17u, 33u, 1000u}) {
                const DynamicImage im = make(channels, w, 3, g);
                std::vector<std::vector<PipelineOp>> batches = {
                    {PipelineOp::Invert{}}, {PipelineOp::InvertChops{}}, {eval(channels, g)},
                    {PipelineOp::Invert{}, solarize(77)}, {posterize(3), eval(channels, g), PipelineOp::Invert{}},
                };
                // Every bit count from 1 to 8.
                for (std::uint8_t b = 1; b <= 8; ++b) batches.push_back({posterize(b)});
                // Thresholds at both ends of the byte range and at its middle.
                for (const int t : {0, 128, 255}) batches.push_back({solarize(static_cast<std::uint8_t>(t))});
                for (const ModeText& mode : modes)
                    for (const auto& ops : batches)
                        EXPECT_TRUE(simd_matches_cpu(ops, im, mode, true))
                            << "channels " << channels << " width " << w << " mode " << mode.value_or("none")
                            << " first op " << ops.front().key() << (scalar ? " (scalar rows)" : "");
            }
        }
    }
    // Turned off again so tests run after this one get the vector rows.
    vellum::compute::pool_simd::ops::kernels::force_scalar_point_rows_for_tests(false);
}

// The kernels' own layouts are never refused (a refusal there would hide a
// wrong admission behind the CPU fallback).
TEST(SimdDifferential, AdmittedLayoutsRunOnTheVectorBackend) {
    std::mt19937 g(5);
    const DynamicImage grey = make(1, 17, 3, g), rgb = make(3, 17, 3, g);
    for (const auto& ops : std::vector<std::vector<PipelineOp>>{{PipelineOp::Invert{}}, {posterize(4)}, {solarize(9)},
                                                                {eval(1, g)}, {solarize(9), eval(1, g)}})
        EXPECT_TRUE(simd_matches_cpu(ops, grey, std::nullopt)) << ops.front().key();
    // Unlike the first test, refusal_ok stays false here, so a refusal of RGB fails.
    EXPECT_TRUE(simd_matches_cpu({posterize(2), solarize(200)}, rgb, std::string("RGB")));
}

}  // namespace
