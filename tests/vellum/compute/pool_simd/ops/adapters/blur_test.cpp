/*
 * Checks the pooled SIMD box blur against the CPU box blur byte for byte over a grid of image
 * sizes, pass counts and (x, y) radius pairs. rgb builds a seeded RGB8 image, and each grid cell
 * blurs that image through both backends and compares the raw byte spans, lengths included.
 */
#include "vellum/compute/pool_simd/ops/adapters/blur.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vellum/ops/box_blur.hpp"

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
using vellum::compute::DynamicImage;
using vellum::pipeline::PipelineOp;

DynamicImage rgb(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 3);
    // About one draw in five yields 255; otherwise a second draw gives the byte, so the image
    // holds many saturated samples among random ones.
    for (auto& b : bytes) b = static_cast<std::uint8_t>(g() % 5 == 0 ? 255 : g());
    return DynamicImage(*vellum::raster::dynamic::ImageRgb8::from_raw(w, h, std::move(bytes)));
}

// Pass counts the Python front end never asks for (2, 8, 9, 12), radii whose
// window spans the column, and rows wider than one strip of columns: the CPU
// kernel's bytes.
TEST(SimdBlurAdapter, EveryPassCountGivesTheCpuBytes) {
    struct Size {
        std::uint32_t w, h;
    };
    for (const Size s : {Size{1, 1}, Size{7, 2}, Size{1500, 3}, Size{40, 90}})
        for (const std::uint32_t passes : {1u, 2u, 3u, 8u, 9u, 12u})
            for (const auto& [x, y] : {std::pair{1.0f, 1.0f}, {0.5f, 7.25f}, {30.0f, 100.0f}, {5.0f, 0.0f}}) {
                // Seeded with width plus pass count, so each (size, passes) pair gets its own
                // noise while its four radius pairs blur the same image.
                const DynamicImage in = rgb(s.w, s.h, s.w + passes);
                const PipelineOp op(PipelineOp::BoxBlurXY{x, y, passes});
                const auto simd = ad::simd_box_blur(in, op, std::nullopt);
                const auto cpu = vellum::ops::box_blur::cpu_box_blur(in, op, std::nullopt);
                // An error from either backend fails the case instead of being compared.
                ASSERT_TRUE(simd && cpu);
                const auto a = simd->as_bytes(), b = cpu->as_bytes();
                EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end()))
                    << s.w << "x" << s.h << " passes " << passes << " radii " << x << "," << y;
            }
}

}  // namespace
