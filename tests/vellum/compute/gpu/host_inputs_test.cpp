// Inputs the host makes for the GPU gathers (spread maps, noise, drawn
// canvases), and the CPU fallback of a batch whose maps were already drawn: it
// reuses them, so the process generator moves exactly as in a CPU-only run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_driver.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/host_inputs.hpp"
#include "vellum/ops/drawn_maps.hpp"
#include "vellum/ops/process_rng.hpp"

namespace {

using namespace vellum_test::gpu_fake;
using vellum::compute::Backend;
using vellum::compute::OpSpan;
using vellum::compute::PipelineOp;
using vellum::compute::backend_impl;
using namespace vellum::compute::pool_gpu;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::DynamicTag;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;
namespace fx = vellum::ops::effects;
namespace rng = vellum::ops::process_rng;

DynamicImage patterned_rgb(std::uint32_t w, std::uint32_t h) {
    ImageRgb8 im(w, h);
    auto px = im.inner_pixels_mut();
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return DynamicImage(std::move(im));
}

std::uint32_t word(const DynamicImage& rgba, std::size_t k) {
    const auto b = rgba.as_bytes();
    return std::uint32_t{b[4 * k]} | std::uint32_t{b[4 * k + 1]} << 8 | std::uint32_t{b[4 * k + 2]} << 16 |
           std::uint32_t{b[4 * k + 3]} << 24;
}

// The state reached from s after n draws.
std::uint32_t advanced(std::uint32_t s, std::uint64_t n) {
    for (std::uint64_t i = 0; i < n; ++i) s = rng::next_state(s);
    return s;
}

// The state after the noise of n pixels drawn from s: pairs of draws per pixel
// until the pair falls inside the unit circle.
std::uint32_t after_noise(std::uint32_t s, std::uint64_t n) {
    const double c = 2.0 / 2147483647.0;
    for (std::uint64_t i = 0; i < n; ++i) {
        for (;;) {
            s = rng::next_state(s);
            const double p = s * c - 1.0;
            s = rng::next_state(s);
            const double q = s * c - 1.0;
            if (p * p + q * q < 1.0) break;
        }
    }
    return s;
}

TEST(GpuHostInputs, SpreadMapIsOneRowOfSourceIndexWords) {
    fx::DrawnMaps drawn;
    SharedPixels input;
    {
        fx::KeepDrawnMaps keep(drawn);
        auto made = gpu_spread_map_input(3, 2, 4);
        ASSERT_TRUE(made && *made);
        input = *made;
    }
    const auto map = drawn.take_spread(3, 2, 4);  // the map the host drew
    ASSERT_TRUE(map);
    ASSERT_EQ(input->tag(), DynamicTag::ImageRgba8);
    ASSERT_EQ(input->width(), 6u);
    ASSERT_EQ(input->height(), 1u);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(word(*input, k), (*map)[k]) << k;
    // An empty image has no map and draws nothing.
    const std::uint32_t before = rng::current_state();
    auto empty = gpu_spread_map_input(0, 5, 4);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);
    EXPECT_EQ(rng::current_state(), before);
}

TEST(GpuHostInputs, NoiseIsAnImageOfRedOnlyOpaqueTexels) {
    fx::DrawnMaps drawn;
    SharedPixels input;
    {
        fx::KeepDrawnMaps keep(drawn);
        auto made = gpu_noise_input(3, 2, 60.0);
        ASSERT_TRUE(made && *made);
        input = *made;
    }
    const auto values = drawn.take_noise(3, 2, 60.0);
    ASSERT_TRUE(values);
    ASSERT_EQ(input->tag(), DynamicTag::ImageRgba8);
    ASSERT_EQ(input->width(), 3u);
    ASSERT_EQ(input->height(), 2u);
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(word(*input, k), 0xFF000000u | (*values)[k]) << k;
}

TEST(GpuHostInputs, DrawingsAfterAnotherOpAreRefused) {
    const PipelineOp line = PipelineOp::DrawLine{}, box = PipelineOp::DrawRectangle{}, inv = PipelineOp::Invert{};
    struct Case {
        std::vector<PipelineOp> ops;
        bool refused;
    };
    const Case cases[] = {
        {{line}, false}, {{line, box}, false}, {{line, inv}, false}, {{line, box, inv, inv}, false},
        {{inv, line}, true}, {{line, inv, box}, true}, {{inv}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto r = host_input_refusal(cases[i].ops);
        EXPECT_EQ(r.has_value(), cases[i].refused) << "case " << i;
        if (r) {
            EXPECT_EQ(*r, "GPU draw operation follows an operation the host cannot draw on");
        }
    }
}

TEST(GpuHostInputs, TheLeadingDrawingRunIsDrawnOnceAsTheCpuDrawsIt) {
    const DynamicImage src = patterned_rgb(9, 7);
    PipelineOp::DrawLine l;
    l.x0 = 0, l.y0 = 0, l.x1 = 8, l.y1 = 6, l.ink = 0xFF0000FFu, l.width = 1;
    PipelineOp::DrawRectangle r;
    r.fill = 0xFF00FF00u, r.x0 = 2, r.y0 = 1, r.x1 = 5, r.y1 = 4, r.width = 1;
    const std::vector<PipelineOp> ops = {l, r, PipelineOp::Invert{}, PipelineOp::DrawPoint{}};
    auto cpu = backend_impl(Backend::Cpu).execute_batch(OpSpan(ops).subspan(0, 2), src, std::nullopt);
    ASSERT_TRUE(cpu);
    ASSERT_NE(*cpu, src);
    HostInputs host(ops, src, std::nullopt);
    AuxiliaryMemo memo;
    SharedPixels first;
    for (std::size_t i = 0; i < 2; ++i) {
        auto aux = host.extract(ops[i], memo);
        ASSERT_TRUE(aux) << i;
        ASSERT_TRUE(aux->second) << i;
        EXPECT_FALSE(aux->third);
        // Each gather writes the whole canvas, so the run's canvas serves every op.
        EXPECT_EQ(*aux->second, DynamicImage(cpu->to_rgba8())) << "op " << i;
        if (i == 0) first = aux->second;
        else EXPECT_EQ(aux->second.get(), first.get());  // one canvas, uploaded once
    }
    auto none = host.extract(ops[2], memo);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->second);
    auto late = host.extract(ops[3], memo);
    ASSERT_FALSE(late);
    EXPECT_EQ(*late.error().text(), "GPU draw operation is missing its control canvas");
    // Inputs are made in batch order only.
    HostInputs fresh(ops, src, std::nullopt);
    auto skipped = fresh.extract(ops[1], memo);
    ASSERT_FALSE(skipped);
    EXPECT_EQ(*skipped.error().text(), "GPU host inputs asked out of order");
}

// A batch whose device fails after its maps were drawn falls back to the CPU,
// which takes the drawn maps: the generator moves by one set of draws, as in a
// CPU-only run (the maps reached the device, so they were drawn before the
// failure).
TEST(GpuHostInputs, AFallbackAfterTheDrawReusesTheMaps) {
    const DynamicImage src = patterned_rgb(6, 5);
    struct Case {
        const char* what;
        std::vector<PipelineOp> ops;
        std::uint32_t (*after)(std::uint32_t);
    };
    const Case cases[] = {
        {"spread", {PipelineOp::EffectSpread{3}}, [](std::uint32_t s) { return advanced(s, 60); }},
        {"two spreads",
         {PipelineOp::EffectSpread{3}, PipelineOp::EffectSpread{5}},
         [](std::uint32_t s) { return advanced(s, 120); }},
        {"spread then noise",
         {PipelineOp::EffectSpread{4}, PipelineOp::EffectNoise{25.0}},
         [](std::uint32_t s) { return after_noise(advanced(s, 60), 30); }},
        {"noise", {PipelineOp::EffectNoise{25.0}}, [](std::uint32_t s) { return after_noise(s, 30); }},
    };
    for (const Case& c : cases) {
        FakeContext f = make_fake_context();
        f.state->lose_on_poll = std::pair{std::string("Unknown"), std::string("reset")};
        const std::uint32_t before = rng::current_state();
        auto out = execute_batch_with_policy(f.gpu.get(), c.ops, src, std::nullopt, Policy::Fallback);
        ASSERT_TRUE(out) << c.what;
        EXPECT_EQ(out->width(), 6u) << c.what;
        EXPECT_FALSE(f.state->dispatches.empty()) << c.what;
        EXPECT_EQ(rng::current_state(), c.after(before)) << c.what;
    }
}

}  // namespace
