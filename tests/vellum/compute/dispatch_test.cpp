#include "vellum/compute/dispatch.hpp"

#include <gtest/gtest.h>

#include "../engine/test_kernels.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/pool_simd/ops/adapters/noise.hpp"
#include "vellum/compute/pool_simd/ops/adapters/spread.hpp"
#include "vellum/ops/effects.hpp"
#include "vellum/ops/noise_draw.hpp"
#include "vellum/ops/process_rng.hpp"

namespace {

using namespace vellum::compute;
using namespace test_kernels;
using vellum::pipeline::PipelineOp;

class Dispatch : public EngineTest {
protected:
    static void enable(const std::vector<Backend>& on) {
        for (Backend b : {Backend::Cpu, Backend::Gpu, Backend::Simd}) ASSERT_TRUE(set_backend_enabled(b, false));
        for (Backend b : on) ASSERT_TRUE(set_backend_enabled(b, true));
    }
    static PipelineOp resize_to(std::uint32_t w, std::uint32_t h) {
        PipelineOp::Resize r;
        r.width = w;
        r.height = h;
        return r;
    }
    static PipelineOp solarize(std::uint8_t t) {
        PipelineOp::Solarize s;
        s.threshold = t;
        return s;
    }
    // The reference: every operation through its CPU kernel, one after another.
    static DynamicImage reference(const std::vector<PipelineOp>& ops, DynamicImage img) {
        for (const auto& op : ops) img = *registry::execute_cpu(op, img, std::nullopt);
        return img;
    }
};

TEST_F(Dispatch, BackendNamesAndActiveOrder) {
    EXPECT_EQ(parse_backend("GPU"), Backend::Gpu);
    EXPECT_EQ(parse_backend("Simd"), Backend::Simd);
    EXPECT_EQ(parse_backend("metal"), std::nullopt);
    EXPECT_EQ(active_backends(), (std::vector<Backend>{Backend::Cpu}));
    enable({Backend::Cpu, Backend::Gpu, Backend::Simd});
    EXPECT_EQ(active_backends(), (std::vector<Backend>{Backend::Simd, Backend::Gpu, Backend::Cpu}));
    const auto list = backends();
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0]->name(), Backend::Gpu);
    EXPECT_EQ(list[1]->name(), Backend::Simd);
    EXPECT_EQ(list[2]->name(), Backend::Cpu);
}

TEST_F(Dispatch, EmptyListTakesTheFirstActiveBackendAndCopiesTheSource) {
    const std::pair<std::vector<Backend>, Backend> cases[] = {
        {{Backend::Cpu}, Backend::Cpu},
        {{Backend::Cpu, Backend::Simd}, Backend::Simd},
        {{Backend::Cpu, Backend::Simd, Backend::Gpu}, Backend::Gpu},
        {{}, Backend::Cpu},
    };
    for (const auto& [active, expected] : cases) {
        enable(active);
        auto plan = prepare_execution({}, std::nullopt);
        ASSERT_TRUE(plan);
        EXPECT_EQ(plan->backend, expected);
        EXPECT_FALSE(plan->fallback_reason);
    }
    set_pipeline_telemetry_enabled(true);
    PipelineTelemetry seven;
    seven.operation_count = 7;
    record_pipeline_telemetry(seven);
    const auto src = rgb_gradient(4, 3);
    auto out = execute_prepared(ExecutionPlan{}, {}, src, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, src);
    ASSERT_TRUE(last_pipeline_telemetry());
    EXPECT_EQ(last_pipeline_telemetry()->operation_count, 7u);  // untouched
}

TEST_F(Dispatch, PlansAndFallbackReasonsForActiveSets) {
    attach_cpu_set();
    const std::vector<PipelineOp> ops = {PipelineOp::Invert{}, resize_to(2, 2), PipelineOp::Invert{}};

    // Start state: the CPU alone, no reason.
    auto plan = prepare_execution(ops, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->backend, Backend::Cpu);
    EXPECT_FALSE(plan->fallback_reason);

    // Everything disabled: still the CPU, validated.
    enable({});
    plan = prepare_execution(ops, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->backend, Backend::Cpu);
    EXPECT_FALSE(plan->fallback_reason);

    // The GPU refuses (no device): CPU with the GPU's refusal of the first operation.
    enable({Backend::Cpu, Backend::Gpu});
    plan = prepare_execution(ops, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->backend, Backend::Cpu);
    EXPECT_EQ(plan->fallback_reason, "GPU does not support Invert");

    // The SIMD backend has no kernels yet: it admits nothing and the CPU runs.
    enable({Backend::Cpu, Backend::Simd});
    plan = prepare_execution(ops, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->backend, Backend::Cpu);
    EXPECT_EQ(plan->fallback_reason, "SIMD does not support Invert");

    // With a SIMD Resize only, SIMD is chosen (it admits one) and its first refusal is kept.
    ASSERT_TRUE(registry::attach_simd_adapter("Resize", resize));
    plan = prepare_execution(ops, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->backend, Backend::Simd);
    EXPECT_EQ(plan->fallback_reason, "SIMD does not support Invert");

    // {GPU, SIMD}: the GPU's reason stays although SIMD is chosen.
    enable({Backend::Gpu, Backend::Simd});
    plan = prepare_execution(ops, std::nullopt);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->backend, Backend::Simd);
    EXPECT_EQ(plan->fallback_reason, "GPU does not support Invert");
}

TEST_F(Dispatch, MissingCpuKernelIsAValueError) {
    ASSERT_TRUE(registry::attach_cpu_adapter("Invert", invert));
    const std::vector<PipelineOp> ops = {PipelineOp::Invert{}, PipelineOp::Flip{}};
    auto plan = prepare_execution(ops, std::nullopt);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), VlmError::value_error("CPU: no native impl for Flip"));
    plan = prepare_execution(ops, Backend::Cpu);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), VlmError::value_error("CPU: no native impl for Flip"));
}

TEST_F(Dispatch, LockedPlans) {
    attach_cpu_set();
    set_pipeline_telemetry_enabled(true);
    const auto src = rgb_gradient(4, 4);

    // Locked to the GPU: an operation the CPU runs passes validation; the strict batch
    // then reports that there is no device (this program never locates the WebGPU
    // library).
    const std::vector<PipelineOp> inv = {PipelineOp::Invert{}};
    auto plan = prepare_execution(inv, Backend::Gpu);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->backend, Backend::Gpu);
    EXPECT_EQ(plan->lock, Backend::Gpu);
    auto out = execute_prepared(*plan, inv, src, std::nullopt);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), VlmError::Kind::ValueError);
    EXPECT_EQ(*out.error().text(),
              "GPU adapter not available: requested=Vulkan, enabled=none, WebGPU library not loaded: no WebGPU "
              "package found");

    // Convolutions pass GPU validation even without a CPU kernel.
    const std::vector<PipelineOp> conv = {PipelineOp::Filter3x3{}};
    EXPECT_TRUE(prepare_execution(conv, Backend::Gpu));

    // Neither GPU nor CPU: refused, with an "unsupported" record.
    reset_pipeline_operation_telemetry();
    const std::vector<PipelineOp> flip = {PipelineOp::Flip{}};
    plan = prepare_execution(flip, Backend::Gpu);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), VlmError::not_implemented_error("GPU does not support Flip"));
    ASSERT_EQ(finished_operation_telemetry().size(), 1u);
    EXPECT_EQ(finished_operation_telemetry()[0], (OperationTelemetry{"Flip", "unsupported", 0, 0, 0, 0}));

    // Locked to SIMD without a SIMD kernel: refused before anything runs.
    reset_pipeline_operation_telemetry();
    plan = prepare_execution(inv, Backend::Simd);
    ASSERT_FALSE(plan);
    EXPECT_EQ(plan.error(), VlmError::not_implemented_error("SIMD does not support Invert"));
    EXPECT_EQ(finished_operation_telemetry().at(0).path, "unsupported");
    EXPECT_EQ(counters().invert, 0);
}

TEST_F(Dispatch, HybridWalkSegmentsAndHandoffs) {
    attach_cpu_set();
    ASSERT_TRUE(registry::attach_simd_adapter("Invert", simd_invert));
    ASSERT_TRUE(registry::attach_simd_adapter("Resize", resize));
    enable({Backend::Simd, Backend::Cpu});
    set_pipeline_telemetry_enabled(true);
    const auto src = rgb_gradient(6, 5);

    // SIMD admits everything: "Resize" ends a segment, so two SIMD runs and no hand-off.
    const std::vector<PipelineOp> a = {PipelineOp::Invert{}, resize_to(3, 3), PipelineOp::Invert{}};
    const DynamicImage expected_a = reference(a, src);
    counters().invert = 0;
    auto plan = prepare_execution(a, std::nullopt);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->backend, Backend::Simd);
    auto out = execute_prepared(*plan, a, src, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, expected_a);
    EXPECT_EQ(counters().simd_invert, 2);
    EXPECT_EQ(counters().invert, 0);
    for (const auto& r : finished_operation_telemetry()) EXPECT_EQ(r.handoff_count, 0u);
    ASSERT_TRUE(last_pipeline_telemetry());
    EXPECT_EQ(last_pipeline_telemetry()->actual_backend, Backend::Simd);
    EXPECT_FALSE(last_pipeline_telemetry()->fallback_reason);
    EXPECT_FALSE(last_pipeline_telemetry()->requested_backend);

    // SIMD refuses the middle one of three size-keeping operations: SIMD, CPU, SIMD.
    counters().simd_invert = 0;
    const std::vector<PipelineOp> b = {PipelineOp::Invert{}, solarize(100), PipelineOp::Invert{}};
    const DynamicImage expected_b = reference(b, src);
    counters().solarize = 0;
    plan = prepare_execution(b, std::nullopt);
    ASSERT_TRUE(plan);
    out = execute_prepared(*plan, b, src, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, expected_b);
    EXPECT_EQ(counters().simd_invert, 2);
    EXPECT_EQ(counters().solarize, 1);
    std::uint64_t handoffs = 0;
    for (const auto& r : finished_operation_telemetry()) handoffs += r.handoff_count;
    EXPECT_EQ(handoffs, 2u);
    const auto& rec = *last_pipeline_telemetry();
    EXPECT_EQ(rec.actual_backend, Backend::Simd);
    EXPECT_EQ(rec.fallback_reason, "exact host semantic control: SIMD image-layout guard for Solarize");
    EXPECT_EQ(rec.operation_count, 3u);
    ASSERT_TRUE(rec.resource);
    EXPECT_EQ(rec.resource->host_buffer_count, 6u);  // each of the three segments: input + result
    EXPECT_FALSE(rec.dispatch_count);
}

TEST_F(Dispatch, SimdRunFailureFallsBackUnlessLocked) {
    attach_cpu_set();
    ASSERT_TRUE(registry::attach_simd_adapter("Invert", simd_invert));
    ASSERT_TRUE(registry::attach_simd_adapter("Solarize", simd_refusing_solarize));
    enable({Backend::Simd, Backend::Cpu});
    set_pipeline_telemetry_enabled(true);
    const auto src = rgb_gradient(5, 4);
    // The Solarize alone: after an Invert the SIMD batch would compose the two
    // into one table pass and never call the refusing adapter.
    const std::vector<PipelineOp> ops = {solarize(90)};

    auto plan = prepare_execution(ops, std::nullopt);
    ASSERT_TRUE(plan);
    auto out = execute_prepared(*plan, ops, src, std::nullopt);
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ(*out, reference(ops, src));
    EXPECT_EQ(counters().simd_solarize, 1);
    const auto& rec = *last_pipeline_telemetry();
    EXPECT_EQ(rec.actual_backend, Backend::Cpu);
    EXPECT_EQ(rec.fallback_reason, std::string(SIMD_RUNTIME_BOUNDARY_REASON));
    // The account describes the CPU run that produced the result.
    ASSERT_EQ(finished_operation_telemetry().size(), 1u);
    EXPECT_EQ(finished_operation_telemetry()[0].path, "cpu");

    // A pipeline locked to SIMD reports the failure.
    plan = prepare_execution(ops, Backend::Simd);
    ASSERT_TRUE(plan);
    out = execute_prepared(*plan, ops, src, std::nullopt);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), VlmError::Kind::NotImplementedError);
    EXPECT_TRUE(out.error().text()->starts_with("SIMD Solarize"));
}

// The generator's draws of the CPU's spread map and noise values, made again from
// a state (which they advance).
std::vector<std::uint32_t> spread_map_from(std::uint32_t w, std::uint32_t h, std::uint32_t d, std::uint32_t& s) {
    std::vector<std::uint32_t> m(std::size_t{w} * h);
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = static_cast<std::uint32_t>(i);
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x) {
            const std::int64_t dx = (s = vellum::ops::process_rng::next_state(s)) % d;
            const std::int64_t dy = (s = vellum::ops::process_rng::next_state(s)) % d;
            const std::int64_t u = x + dx - d / 2, v = y + dy - d / 2;
            if (u < 0 || u >= w || v < 0 || v >= h) continue;
            m[static_cast<std::size_t>(v * w + u)] = static_cast<std::uint32_t>(y * w + x);
            m[static_cast<std::size_t>(y * w + x)] = static_cast<std::uint32_t>(v * w + u);
        }
    return m;
}

std::vector<std::uint8_t> noise_from(std::size_t n, double sigma, std::uint32_t& s) {
    namespace fx = vellum::ops::effects;
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < n; ++i)
        for (;;) {
            const double p = (s = vellum::ops::process_rng::next_state(s)) * fx::NOISE_DRAW_SCALE - 1.0;
            const double q = (s = vellum::ops::process_rng::next_state(s)) * fx::NOISE_DRAW_SCALE - 1.0;
            if (p * p + q * q >= 1.0) continue;
            out.push_back(fx::noise_byte({p, p * p + q * q}, fx::noise_sigma(sigma)));
            break;
        }
    return out;
}

// A SIMD segment that draws a random map, then one that fails as it runs: the
// whole batch runs again on the CPU, which takes the map already drawn, so the
// result and the generator's state are those of a CPU-only run.
TEST_F(Dispatch, RerunOnTheCpuDrawsNoRandomMapTwice) {
    namespace fx = vellum::ops::effects;
    namespace sa = vellum::compute::pool_simd::ops::adapters;
    attach_cpu_set();
    ASSERT_TRUE(registry::attach_cpu_adapter("EffectSpread", fx::cpu_effect_spread));
    ASSERT_TRUE(registry::attach_cpu_adapter("EffectNoise", fx::cpu_effect_noise));
    ASSERT_TRUE(registry::attach_simd_adapter("EffectSpread", sa::simd_effect_spread));
    ASSERT_TRUE(registry::attach_simd_adapter("EffectNoise", sa::simd_effect_noise));
    ASSERT_TRUE(registry::attach_simd_adapter("Solarize", simd_refusing_solarize));
    enable({Backend::Simd, Backend::Cpu});
    set_pipeline_telemetry_enabled(true);
    const std::uint32_t w = 9, h = 5;
    const auto src = DynamicImage(ImageLuma8::from_fn(w, h, [](std::uint32_t x, std::uint32_t y) {
        return vellum::raster::color::types::Luma<std::uint8_t>{{static_cast<std::uint8_t>(x * 29 + y * 3)}};
    }));
    const auto bytes = src.as_bytes();
    for (const bool noise : {false, true}) {
        SCOPED_TRACE(noise ? "noise" : "spread");
        const std::vector<PipelineOp> ops = {
            noise ? PipelineOp(PipelineOp::EffectNoise{30.0}) : PipelineOp(PipelineOp::EffectSpread{3}), solarize(90)};
        std::uint32_t s = vellum::ops::process_rng::current_state();
        std::vector<std::uint8_t> drawn;
        if (noise) {
            drawn = noise_from(std::size_t{w} * h, 30.0, s);
        } else {
            for (std::uint32_t k : spread_map_from(w, h, 3, s)) drawn.push_back(bytes[k]);
        }
        const auto expected =
            test_kernels::solarize(DynamicImage(*ImageLuma8::from_raw(w, h, drawn)), ops[1], std::nullopt);
        counters().simd_solarize = 0;
        auto plan = prepare_execution(ops, std::nullopt);
        ASSERT_TRUE(plan);
        auto out = execute_prepared(*plan, ops, src, std::nullopt);
        ASSERT_TRUE(out) << out.error().to_string();
        EXPECT_EQ(counters().simd_solarize, 1);  // the vector segment after the draw failed
        EXPECT_EQ(*out, *expected);
        EXPECT_EQ(vellum::ops::process_rng::current_state(), s);
        EXPECT_EQ(last_pipeline_telemetry()->fallback_reason, std::string(SIMD_RUNTIME_BOUNDARY_REASON));
    }
}

// Locked to SIMD, a batch whose operation the admission walk refuses fails before
// anything runs, naming the operation and the layout.
TEST_F(Dispatch, LockedSimdRefusalNamesTheLayout) {
    attach_cpu_set();
    ASSERT_TRUE(registry::attach_simd_adapter("Invert", simd_invert));
    enable({Backend::Simd, Backend::Cpu});
    set_pipeline_telemetry_enabled(true);
    const std::vector<PipelineOp> ops = {PipelineOp::Invert{}, PipelineOp::Invert{}};
    const auto wide = DynamicImage(vellum::raster::dynamic::ImageRgb16(4, 2));  // no 8-bit layout
    counters().invert = counters().simd_invert = 0;
    auto plan = prepare_execution(ops, Backend::Simd);
    ASSERT_TRUE(plan);
    const auto out = execute_prepared(*plan, ops, wide, std::nullopt);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(),
              VlmError::not_implemented_error("SIMD does not support Invert for the current image layout/mode"));
    EXPECT_EQ(counters().invert + counters().simd_invert, 0);
    // One Invert of an 8-bit image runs through the adapter.
    const std::vector<PipelineOp> one = {PipelineOp::Invert{}};
    plan = prepare_execution(one, Backend::Simd);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(execute_prepared(*plan, one, rgb_gradient(4, 2), std::nullopt));
    EXPECT_EQ(counters().simd_invert, 1);
}

TEST_F(Dispatch, SingleBackendRecordAndFailureKeepsThePreviousOne) {
    attach_cpu_set();
    set_pipeline_telemetry_enabled(true);
    const auto src = rgb_gradient(8, 8);
    const std::vector<PipelineOp> ops = {PipelineOp::Invert{}, resize_to(4, 2)};
    auto plan = prepare_execution(ops, std::nullopt);
    ASSERT_TRUE(plan);
    auto out = execute_prepared(*plan, ops, src, std::nullopt);
    ASSERT_TRUE(out);
    ASSERT_TRUE(last_pipeline_telemetry());
    const PipelineTelemetry first = *last_pipeline_telemetry();
    EXPECT_EQ(first.operation_count, 2u);
    EXPECT_EQ(first.actual_backend, Backend::Cpu);
    EXPECT_FALSE(first.requested_backend);
    EXPECT_FALSE(first.dispatch_count);
    EXPECT_FALSE(first.fallback_reason);
    ASSERT_TRUE(first.resource);
    EXPECT_EQ(first.resource->host_buffer_count, 3u);
    EXPECT_EQ(first.resource->host_buffer_bytes, 192u + 192u + 24u);
    ASSERT_EQ(finished_operation_telemetry().size(), 2u);
    EXPECT_EQ(finished_operation_telemetry()[1], (OperationTelemetry{"Resize", "cpu", 0, 0, 0, 0}));

    // A second execution replaces the record and the operation list.
    const std::vector<PipelineOp> one = {resize_to(2, 2)};
    plan = prepare_execution(one, Backend::Cpu);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(execute_prepared(*plan, one, src, std::nullopt));
    EXPECT_EQ(last_pipeline_telemetry()->operation_count, 1u);
    EXPECT_EQ(last_pipeline_telemetry()->requested_backend, Backend::Cpu);
    EXPECT_EQ(finished_operation_telemetry().size(), 1u);

    // A failing execution leaves that record in place.
    const std::vector<PipelineOp> bad = {PipelineOp::Invert{}};
    plan = prepare_execution(bad, std::nullopt);
    ASSERT_TRUE(plan);
    const auto wide = DynamicImage(vellum::raster::dynamic::ImageLuma16(2, 2));
    ASSERT_FALSE(execute_prepared(*plan, bad, wide, std::nullopt));  // 8-bit test kernel only
    EXPECT_EQ(last_pipeline_telemetry()->operation_count, 1u);
    EXPECT_FALSE(last_pipeline_resource_telemetry());

    // Switched off: nothing recorded.
    set_pipeline_telemetry_enabled(false);
    clear_thread_telemetry();
    ASSERT_TRUE(execute_prepared(*plan, bad, src, std::nullopt));
    EXPECT_FALSE(last_pipeline_telemetry());
    EXPECT_TRUE(finished_operation_telemetry().empty());
}

TEST_F(Dispatch, GpuWithoutDeviceIsNeverChosenAndFailsWhenHandedABatch) {
    attach_cpu_set();
    ASSERT_TRUE(set_backend_enabled(Backend::Gpu, true));
    set_pipeline_telemetry_enabled(true);
    const auto src = rgb_gradient(3, 3);
    const std::vector<PipelineOp> ops = {PipelineOp::Invert{}};
    auto routed = prepare_execution(ops, std::nullopt);
    ASSERT_TRUE(routed);
    EXPECT_EQ(routed->backend, Backend::Cpu);
    EXPECT_EQ(routed->fallback_reason, "GPU does not support Invert");
    // A batch handed to it anyway gets the cached build error, not a silent CPU run.
    ExecutionPlan plan;
    plan.backend = Backend::Gpu;
    auto out = execute_prepared(plan, ops, src, std::nullopt);
    ASSERT_FALSE(out);
    EXPECT_TRUE(out.error().text()->starts_with("GPU adapter not available: "));
    ASSERT_TRUE(set_backend_enabled(Backend::Gpu, false));
}

TEST_F(Dispatch, ResizeCoefficientCacheCountsReachTheRecord) {
    for (const auto& b : registry::builtin_cpu_adapters()) ASSERT_TRUE(registry::attach_cpu_adapter(b.key, b.adapter));
    set_pipeline_telemetry_enabled(true);
    const auto src = rgb_gradient(37, 23);
    PipelineOp::Resize r;
    r.filter = 1;  // bilinear: weight tables are built and cached
    r.width = 19;
    r.height = 29;
    const std::vector<PipelineOp> ops = {r};
    auto plan = prepare_execution(ops, std::nullopt);
    ASSERT_TRUE(plan);
    ASSERT_TRUE(execute_prepared(*plan, ops, src, std::nullopt));
    const PipelineTelemetry first = *last_pipeline_telemetry();
    ASSERT_TRUE(execute_prepared(*plan, ops, src, std::nullopt));
    const PipelineTelemetry second = *last_pipeline_telemetry();
    // Whatever the first run found in the process-wide cache, the second finds both
    // axes' tables there, and neither run's counts leak into the other's record.
    EXPECT_EQ(second.resize_coeff_cache_misses, 0u);
    EXPECT_GE(second.resize_coeff_cache_hits, 1u);
    EXPECT_GE(first.resize_coeff_cache_hits + first.resize_coeff_cache_misses, second.resize_coeff_cache_hits);
    EXPECT_EQ(take_resize_coeff_cache_stats(), (std::pair<std::uint64_t, std::uint64_t>{0, 0}));
}

TEST_F(Dispatch, SegmentBoundaryKinds) {
    EXPECT_TRUE(keeps_size_and_mode(PipelineOp::Invert{}));
    EXPECT_TRUE(keeps_size_and_mode(PipelineOp::DrawPoint{}));
    EXPECT_TRUE(keeps_size_and_mode(PipelineOp::BoxBlurXY{}));
    EXPECT_FALSE(keeps_size_and_mode(PipelineOp::Resize{}));
    EXPECT_FALSE(keeps_size_and_mode(PipelineOp::ExtractBand{}));
    EXPECT_FALSE(keeps_size_and_mode(PipelineOp::PutAlpha{}));
}

}  // namespace
