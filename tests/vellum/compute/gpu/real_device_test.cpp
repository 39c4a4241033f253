// The GPU backend on the real device (Mesa's software Vulkan driver where there
// is no GPU): Duplicate and Invert give the CPU backend's bytes on the four 8-bit
// layouts, one dispatch each, and a broken shader is refused without harming the
// device. These tests fail, not skip, when no device can be built.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "vellum/compute/gpu/library.hpp"
#include "vellum/compute/gpu/self_check.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/shader_coverage.hpp"
#include "vellum/compute/telemetry.hpp"

namespace {

using vellum::compute::Backend;
using vellum::compute::backend_impl;
using vellum::compute::pool_gpu::GpuInner;
using vellum::compute::pool_gpu::GpuPool;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::DynamicTag;
namespace rd = vellum::raster::dynamic;

const GpuInner* device() {
    vellum::compute::gpu::set_package_dir(VELLUM_WGPU_PACKAGE_DIR);
    auto g = GpuPool::ensure_init();
    if (!g) ADD_FAILURE() << "no GPU device: " << (g.error().text() ? *g.error().text() : "");
    return g ? *g : nullptr;
}

template <typename B>
DynamicImage random_image(std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * B::CHANNEL_COUNT);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return DynamicImage(*B::from_raw(w, h, std::move(bytes)));
}

DynamicImage random_image(DynamicTag tag, std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
    switch (tag) {
        case DynamicTag::ImageLuma8: return random_image<rd::ImageLuma8>(w, h, rng);
        case DynamicTag::ImageLumaA8: return random_image<rd::ImageLumaA8>(w, h, rng);
        case DynamicTag::ImageRgb8: return random_image<rd::ImageRgb8>(w, h, rng);
        default: return random_image<rd::ImageRgba8>(w, h, rng);
    }
}

struct TelemetryOn {
    TelemetryOn() {
        vellum::compute::set_pipeline_telemetry_enabled(true);
        vellum::compute::set_gpu_shader_coverage_enabled(true);
        vellum::compute::clear_gpu_shader_coverage();
    }
    ~TelemetryOn() {
        vellum::compute::set_pipeline_telemetry_enabled(false);
        vellum::compute::set_gpu_shader_coverage_enabled(false);
    }
};

void expect_same(const DynamicImage& gpu, const DynamicImage& cpu, const std::string& what) {
    EXPECT_EQ(gpu.tag(), cpu.tag()) << what;
    EXPECT_EQ(gpu.dimensions(), cpu.dimensions()) << what;
    const auto a = gpu.as_bytes(), b = cpu.as_bytes();
    const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    EXPECT_TRUE(diff.first == a.end() && diff.second == b.end())
        << what << ": first difference at byte " << (diff.first - a.begin());
}

TEST(GpuRealDevice, ArithmeticSelfCheckPasses) {
    const GpuInner* g = device();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(vellum::compute::gpu::run_self_check(*g), std::nullopt);
}

TEST(GpuRealDevice, DuplicateAndInvertEqualTheCpu) {
    ASSERT_NE(device(), nullptr);
    const GpuPool gpu;
    std::mt19937 rng(78);
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{0, 0}, {1, 1}, {17, 3}, {257, 255}};
    for (DynamicTag tag : {DynamicTag::ImageLuma8, DynamicTag::ImageLumaA8, DynamicTag::ImageRgb8,
                           DynamicTag::ImageRgba8}) {
        for (auto [w, h] : sizes) {
            const DynamicImage src = random_image(tag, w, h, rng);
            for (const PipelineOp& op : {PipelineOp(PipelineOp::Duplicate{}), PipelineOp(PipelineOp::Invert{})}) {
                const std::string what = std::string(rd::tag_name(tag)) + " " + std::to_string(w) + "x" +
                                         std::to_string(h) + " " + std::string(op.key());
                const std::span<const PipelineOp> ops(&op, 1);
                auto cpu = backend_impl(Backend::Cpu).execute_batch(ops, src, std::nullopt);
                ASSERT_TRUE(cpu) << what;
                TelemetryOn on;
                vellum::compute::take_pipeline_backend_override();
                auto out = gpu.execute_batch(ops, src, std::nullopt);
                ASSERT_TRUE(out) << what << ": " << (out.error().text() ? *out.error().text() : "");
                expect_same(*out, *cpu, what);
                const auto dispatches = vellum::compute::take_pipeline_dispatch_count();
                const auto cov = vellum::compute::gpu_shader_coverage_snapshot(true);
                const auto override_ = vellum::compute::take_pipeline_backend_override();
                if (w == 0) {
                    // Nothing to dispatch: the CPU answers.
                    EXPECT_TRUE(override_.has_value()) << what;
                    continue;
                }
                EXPECT_FALSE(override_.has_value()) << what;
                EXPECT_EQ(dispatches, 1u) << what;
                ASSERT_EQ(cov.size(), 1u) << what;
                EXPECT_EQ(cov[0].variant_name, op.key());
                EXPECT_EQ(cov[0].entry.dispatches, 1u);
                EXPECT_EQ(cov[0].entry.workgroups, std::uint64_t{(w + 15) / 16} * ((h + 15) / 16)) << what;
            }
        }
    }
}

TEST(GpuRealDevice, TwelveMegapixelInvert) {
    ASSERT_NE(device(), nullptr);
    std::mt19937 rng(12);
    const DynamicImage src = random_image(DynamicTag::ImageRgba8, 4000, 3000, rng);
    const PipelineOp op = PipelineOp::Invert{};
    auto cpu = backend_impl(Backend::Cpu).execute_batch({&op, 1}, src, std::nullopt);
    auto out = GpuPool().execute_batch({&op, 1}, src, std::nullopt);
    ASSERT_TRUE(cpu && out);
    expect_same(*out, *cpu, "4000x3000 RGBA Invert");
}

TEST(GpuRealDevice, ChainedOpsPingPong) {
    ASSERT_NE(device(), nullptr);
    std::mt19937 rng(3);
    const DynamicImage src = random_image(DynamicTag::ImageRgb8, 33, 20, rng);
    const PipelineOp ops[] = {PipelineOp::Invert{}, PipelineOp::Duplicate{}, PipelineOp::Invert{}};
    TelemetryOn on;
    auto out = GpuPool().execute_batch(ops, src, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), 3u);
    expect_same(*out, src, "invert twice");
}

TEST(GpuRealDevice, BrokenShaderIsRefusedAndTheDeviceStaysHealthy) {
    const GpuInner* g = device();
    ASSERT_NE(g, nullptr);
    const std::string_view broken[] = {
        // Not WGSL.
        "@group(0) @binding(0) var<storage, read> input: array<u32>;\n"
        "@group(0) @binding(1) var<storage, read_write> output: array<u32>;\n"
        "@group(0) @binding(2) var<uniform> params: vec4<u32>;\nfn main( {",
        // Valid WGSL whose declarations disagree with the derived layout (binding 1 read-only).
        "@group(0) @binding(0) var<storage, read> input: array<u32>;\n"
        "@group(0) @binding(1) var<storage, read> output: array<u32>;\n"
        "@group(0) @binding(2) var<uniform> params: vec4<u32>;\n"
        "@compute @workgroup_size(1) fn main() { let x = input[0] + output[0] + params.x; }\n",
    };
    for (std::string_view src : broken) {
        auto r = g->resolve_pipeline("__test_broken", "broken.wgsl", src);
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error().text(), "GPU operation '__test_broken' has no validated executable pipeline");
        EXPECT_EQ(g->failure_detail(), std::nullopt);
    }
    std::mt19937 rng(5);
    const DynamicImage src = random_image(DynamicTag::ImageLuma8, 5, 5, rng);
    const PipelineOp op = PipelineOp::Duplicate{};
    TelemetryOn on;
    auto out = GpuPool().execute_batch({&op, 1}, src, std::nullopt);
    ASSERT_TRUE(out);
    expect_same(*out, src, "after a refused shader");
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), 1u);
}

TEST(GpuRealDevice, ThreadsShareTheDevice) {
    ASSERT_NE(device(), nullptr);
    // Batches of different sizes from several threads at once: pooled sets and
    // staging buffers are handed to one batch at a time.
    std::vector<DynamicImage> sources, expected;
    std::mt19937 rng(21);
    for (std::uint32_t i = 0; i < 4; ++i) {
        sources.push_back(random_image(DynamicTag::ImageRgb8, 40 + 13 * i, 30 + 7 * i, rng));
        const PipelineOp op = PipelineOp::Invert{};
        expected.push_back(*backend_impl(Backend::Cpu).execute_batch({&op, 1}, sources.back(), std::nullopt));
    }
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const PipelineOp op = PipelineOp::Invert{};
            for (int round = 0; round < 8; ++round) {
                const std::size_t k = (t + round) % 4;
                auto out = GpuPool().execute_batch({&op, 1}, sources[k], std::nullopt);
                if (!out || out->as_bytes().size() != expected[k].as_bytes().size() ||
                    !std::equal(out->as_bytes().begin(), out->as_bytes().end(), expected[k].as_bytes().begin()))
                    ++wrong[t];
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

TEST(GpuRealDevice, OtherLayoutsAndOpsRunOnTheCpu) {
    ASSERT_NE(device(), nullptr);
    std::mt19937 rng(9);
    const DynamicImage src = random_image(DynamicTag::ImageRgba8, 4, 4, rng);
    const PipelineOp op = PipelineOp::Invert{};
    TelemetryOn on;
    vellum::compute::take_pipeline_backend_override();
    auto cpu = backend_impl(Backend::Cpu).execute_batch({&op, 1}, src, std::string("CMYK"));
    auto out = GpuPool().execute_batch({&op, 1}, src, std::string("CMYK"));
    ASSERT_TRUE(cpu && out);
    expect_same(*out, *cpu, "CMYK");
    const auto o = vellum::compute::take_pipeline_backend_override();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Backend::Cpu);
    EXPECT_EQ(o->reason, "GPU layout guard: ImageRgba8 in mode CMYK");
}

}  // namespace
