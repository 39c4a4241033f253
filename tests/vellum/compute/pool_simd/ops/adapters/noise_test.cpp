#include "vellum/compute/pool_simd/ops/adapters/noise.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "vellum/ops/noise_draw.hpp"
#include "vellum/ops/process_rng.hpp"

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
namespace rng = vellum::ops::process_rng;
using vellum::compute::DynamicImage;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::ImageLuma8;

// The generator state after `pixels` noise values drawn from `state`: pairs until
// one falls inside the unit circle, per pixel.
std::uint32_t state_after(std::uint32_t state, std::size_t pixels) {
    const double c = 2.0 / 2147483647.0;
    for (std::size_t i = 0; i < pixels; ++i)
        for (;;) {
            state = rng::next_state(state);
            const double p = state * c - 1.0;
            state = rng::next_state(state);
            const double q = state * c - 1.0;
            if (p * p + q * q < 1.0) break;
        }
    return state;
}

// Sizes around the block widths: an "L" image of the input's size whose drawing
// advances the shared generator by exactly the CPU's draws.
TEST(SimdNoise, AdvancesTheSharedGeneratorAsTheCpuDoes) {
    for (const std::uint32_t w : {1u, 7u, 8u, 15u, 16u, 17u, 33u, 1000u})
        for (const std::uint32_t h : {1u, 3u}) {
            const DynamicImage in(ImageLuma8::new_(w, h));
            const std::uint32_t before = rng::current_state();
            const auto out = ad::simd_effect_noise(in, PipelineOp::EffectNoise{25.0}, std::string("L"));
            ASSERT_TRUE(out.has_value()) << out.error().to_string();
            EXPECT_EQ(out->tag(), vellum::raster::dynamic::DynamicTag::ImageLuma8);
            EXPECT_EQ(out->width(), w);
            EXPECT_EQ(out->height(), h);
            EXPECT_EQ(rng::current_state(), state_after(before, std::size_t{w} * h)) << w << "x" << h;
        }
}

// The bytes the CPU's rule gives from `state`: the pairs drawn as the generator
// steps, each accepted pair through the scalar byte rule.
std::vector<std::uint8_t> noise_model(std::uint32_t state, std::size_t pixels, double sigma) {
    std::vector<std::uint8_t> out;
    const double s = static_cast<double>(static_cast<float>(sigma));
    for (std::size_t i = 0; i < pixels; ++i)
        for (;;) {
            state = rng::next_state(state);
            const double p = state * (2.0 / 2147483647.0) - 1.0;
            state = rng::next_state(state);
            const double q = state * (2.0 / 2147483647.0) - 1.0;
            if (p * p + q * q < 1.0) {
                out.push_back(vellum::ops::effects::noise_byte({p, p * p + q * q}, s));
                break;
            }
        }
    return out;
}

// The bytes themselves, for sizes around the 8-value blocks (and past the
// 256-value chunks the draws are made in) and sigmas that reach both clamps
// (1.1 is taken as its f32 value).
TEST(SimdNoise, BytesAreTheCpuRuleFromTheSameState) {
    for (const std::uint32_t w : {1u, 8u, 9u, 31u, 300u})
        for (const double sigma : {0.0, 1.1, 40.0, 5000.0}) {
            const std::uint32_t before = rng::current_state();
            const auto out = ad::simd_effect_noise(DynamicImage(ImageLuma8::new_(w, 2)), PipelineOp::EffectNoise{sigma},
                                                   std::string("L"));
            ASSERT_TRUE(out.has_value()) << out.error().to_string();
            const auto bytes = out->as_bytes();
            const auto want = noise_model(before, std::size_t{w} * 2, sigma);
            EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.end()), want) << w << " sigma " << sigma;
        }
}

// Refusals (empty image, non-finite sigma) and the wrong operation draw nothing.
TEST(SimdNoise, RefusalsLeaveTheGeneratorAlone) {
    struct Case {
        std::uint32_t w, h;
        double sigma;
    };
    const Case cases[] = {{0, 4, 1.0},
                          {4, 0, 1.0},
                          {4, 4, std::numeric_limits<double>::quiet_NaN()},
                          {4, 4, std::numeric_limits<double>::infinity()}};
    for (const Case& c : cases) {
        const std::uint32_t before = rng::current_state();
        const auto out = ad::simd_effect_noise(DynamicImage(ImageLuma8::new_(c.w, c.h)),
                                               PipelineOp::EffectNoise{c.sigma}, std::nullopt);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(out.error().to_string(), "SIMD EffectNoise is unsupported for the validated image layout/parameters");
        EXPECT_EQ(rng::current_state(), before);
    }
    const std::uint32_t before = rng::current_state();
    EXPECT_FALSE(ad::simd_effect_noise(DynamicImage(ImageLuma8::new_(2, 2)), PipelineOp::Invert{}, std::nullopt));
    EXPECT_EQ(rng::current_state(), before);
}

}  // namespace
