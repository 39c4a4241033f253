// The GPU backend on the real device (Mesa's software Vulkan driver where there
// is no GPU): Duplicate and Invert give the CPU backend's bytes on the four 8-bit
// layouts, one dispatch each, and a broken shader is refused without harming the
// device. These tests fail, not skip, when no device can be built.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "vellum/compute/gpu/library.hpp"
#include "vellum/compute/gpu/self_check.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "tests/vellum/compute/gpu/gpu_test_helpers.hpp"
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
namespace gpu = vellum::compute::gpu;

// Points the library at the packaged runtime and builds the shared device. On failure it records
// the reason with ADD_FAILURE and returns null, so every caller's ASSERT_NE fails instead of
// skipping.
const GpuInner* real_device() {
    vellum::compute::gpu::set_package_dir(VELLUM_WGPU_PACKAGE_DIR);
    auto g = GpuPool::ensure_init();
    if (!g) ADD_FAILURE() << "no GPU device: " << (g.error().text() ? *g.error().text() : "");
    return g ? *g : nullptr;
}

// Fills w × h × channels bytes with the low byte of each Mersenne Twister draw. A caller's fixed
// seed therefore gives the same image on every run.
template <typename B>
DynamicImage random_image(std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * B::CHANNEL_COUNT);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    return DynamicImage(*B::from_raw(w, h, std::move(bytes)));
}

// L, LA and RGB map to their own image types. Any other tag gets RGBA8.
DynamicImage random_image(DynamicTag tag, std::uint32_t w, std::uint32_t h, std::mt19937& rng) {
    switch (tag) {
        case DynamicTag::ImageLuma8: return random_image<rd::ImageLuma8>(w, h, rng);
        case DynamicTag::ImageLumaA8: return random_image<rd::ImageLumaA8>(w, h, rng);
        case DynamicTag::ImageRgb8: return random_image<rd::ImageRgb8>(w, h, rng);
        default: return random_image<rd::ImageRgba8>(w, h, rng);
    }
}

// Turns dispatch telemetry and shader coverage on and clears earlier coverage on construction. It
// turns both off on destruction, so counting stays limited to the scope that holds the object.
struct CoverageTelemetryOn {
    CoverageTelemetryOn() {
        vellum::compute::set_pipeline_telemetry_enabled(true);
        vellum::compute::set_gpu_shader_coverage_enabled(true);
        vellum::compute::clear_gpu_shader_coverage();
    }
    ~CoverageTelemetryOn() {
        vellum::compute::set_pipeline_telemetry_enabled(false);
        vellum::compute::set_gpu_shader_coverage_enabled(false);
    }
};

// std::mismatch with both ends stops at the shorter buffer. The check therefore also fails when
// the byte counts differ. The reported offset is the first byte that differs.
void expect_same(const DynamicImage& gpu, const DynamicImage& cpu, const std::string& what) {
    EXPECT_EQ(gpu.tag(), cpu.tag()) << what;
    EXPECT_EQ(gpu.dimensions(), cpu.dimensions()) << what;
    const auto a = gpu.as_bytes(), b = cpu.as_bytes();
    const auto diff = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    EXPECT_TRUE(diff.first == a.end() && diff.second == b.end())
        << what << ": first difference at byte " << (diff.first - a.begin());
}

// run_self_check returns nullopt when the device's arithmetic passes, and an error text otherwise.
TEST(GpuRealDevice, ArithmeticSelfCheckPasses) {
    const GpuInner* g = real_device();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(vellum::compute::gpu::run_self_check(*g), std::nullopt);
}

TEST(GpuRealDevice, DuplicateAndInvertEqualTheCpu) {
    ASSERT_NE(real_device(), nullptr);
    const GpuPool gpu;
    std::mt19937 rng(78);
    // The sizes include 0 × 0 and sizes that are not multiples of 16, so partial workgroups are
    // covered. With 16 × 16 workgroups, 17 × 3 needs 2 × 1 = 2 workgroups and 257 × 255 needs 17 ×
    // 16 = 272.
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
                // The coverage scope is renewed for each op, so cov describes only this one batch.
                // The override is taken first so that a leftover from an earlier batch is not read
                // as this one's.
                CoverageTelemetryOn on;
                vellum::compute::take_pipeline_backend_override();
                auto out = gpu.execute_batch(ops, src, std::nullopt);
                ASSERT_TRUE(out) << what << ": " << (out.error().text() ? *out.error().text() : "");
                expect_same(*out, *cpu, what);
                const auto dispatches = vellum::compute::take_pipeline_dispatch_count();
                const auto cov = vellum::compute::gpu_shader_coverage_snapshot(true);
                const auto override_ = vellum::compute::take_pipeline_backend_override();
                // Only the 0 × 0 size has no width. For it, the CPU answers and an override is
                // recorded, and the dispatch checks are skipped.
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
                // Workgroups are counted as ceil(w / 16) × ceil(h / 16), the same grid the 16 × 16
                // kernels cover.
                EXPECT_EQ(cov[0].entry.workgroups, std::uint64_t{(w + 15) / 16} * ((h + 15) / 16)) << what;
            }
        }
    }
}

TEST(GpuRealDevice, TwelveMegapixelInvert) {
    ASSERT_NE(real_device(), nullptr);
    std::mt19937 rng(12);
    // 4000 × 3000 RGBA is 12,000,000 texels, or 48,000,000 bytes, in one batch.
    const DynamicImage src = random_image(DynamicTag::ImageRgba8, 4000, 3000, rng);
    const PipelineOp op = PipelineOp::Invert{};
    auto cpu = backend_impl(Backend::Cpu).execute_batch({&op, 1}, src, std::nullopt);
    auto out = GpuPool().execute_batch({&op, 1}, src, std::nullopt);
    ASSERT_TRUE(cpu && out);
    expect_same(*out, *cpu, "4000x3000 RGBA Invert");
}

TEST(GpuRealDevice, ChainedOpsPingPong) {
    ASSERT_NE(real_device(), nullptr);
    std::mt19937 rng(3);
    const DynamicImage src = random_image(DynamicTag::ImageRgb8, 33, 20, rng);
    // The three ops run as three dispatches, each reading the previous one's output. Inverting
    // twice, with a copy in between, must give back the source bytes exactly.
    const PipelineOp ops[] = {PipelineOp::Invert{}, PipelineOp::Duplicate{}, PipelineOp::Invert{}};
    CoverageTelemetryOn on;
    auto out = GpuPool().execute_batch(ops, src, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), 3u);
    expect_same(*out, src, "invert twice");
}

TEST(GpuRealDevice, BrokenShaderIsRefusedAndTheDeviceStaysHealthy) {
    const GpuInner* g = real_device();
    ASSERT_NE(g, nullptr);
    // The first source does not parse. The second parses, but declares binding 1 read-only where
    // the derived layout needs read_write.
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
        // A refused pipeline leaves failure_detail empty, so the device is not marked as failed.
        // The Duplicate batch below then still runs as one dispatch on the same device.
        EXPECT_EQ(g->failure_detail(), std::nullopt);
    }
    std::mt19937 rng(5);
    const DynamicImage src = random_image(DynamicTag::ImageLuma8, 5, 5, rng);
    const PipelineOp op = PipelineOp::Duplicate{};
    CoverageTelemetryOn on;
    auto out = GpuPool().execute_batch({&op, 1}, src, std::nullopt);
    ASSERT_TRUE(out);
    expect_same(*out, src, "after a refused shader");
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), 1u);
}

TEST(GpuRealDevice, ThreadsShareTheDevice) {
    ASSERT_NE(real_device(), nullptr);
    // Batches of different sizes from several threads at once: pooled sets and
    // staging buffers are handed to one batch at a time.
    std::vector<DynamicImage> sources, expected;
    std::mt19937 rng(21);
    // Expected outputs come from the CPU before any thread starts, so the threads only read
    // sources and expected.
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
                // k = (t + round) % 4 gives each thread every size twice. Within any one round,
                // the four threads use four different sizes.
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
    ASSERT_NE(real_device(), nullptr);
    std::mt19937 rng(9);
    const DynamicImage src = random_image(DynamicTag::ImageRgba8, 4, 4, rng);
    const PipelineOp op = PipelineOp::Invert{};
    CoverageTelemetryOn on;
    // The override is taken before the batch, so the one read afterwards can only come from this
    // CMYK batch.
    vellum::compute::take_pipeline_backend_override();
    auto cpu = backend_impl(Backend::Cpu).execute_batch({&op, 1}, src, std::string("CMYK"));
    auto out = GpuPool().execute_batch({&op, 1}, src, std::string("CMYK"));
    ASSERT_TRUE(cpu && out);
    expect_same(*out, *cpu, "CMYK");
    // A CMYK mode sends the batch to the CPU. The CPU records an override whose reason is checked
    // below, and the bytes still match the CPU backend.
    const auto o = vellum::compute::take_pipeline_backend_override();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Backend::Cpu);
    EXPECT_EQ(o->reason, "GPU logical-mode operation contract is not proven");
}

}  // namespace

namespace {

// The shared prelude's fma_exact against std::fma: random operands of every
// class, products near the subnormal and overflow ranges, and additions that
// cancel the rounded product (leaving exactly its rounding error).
TEST(GpuRealDevice, PreludeFmaIsExactlyRounded) {
    const GpuInner* g = real_device();
    ASSERT_NE(g, nullptr);
    // The prelude is read from the source tree and a test kernel is appended. Each invocation
    // reads three consecutive words as floats a, b and c and writes the bits of fma_exact(a, b,
    // c). The bounds test skips invocations past the edge of the last partial workgroup.
    std::ifstream f(std::string(VELLUM_SOURCE_DIR) + "/vellum/compute/shaders/prelude.wgsl");
    std::stringstream prelude;
    prelude << f.rdbuf();
    const std::string source = prelude.str() + R"(
struct Params { width: u32, height: u32, mode: u32, _pad: u32, }
@group(0) @binding(0) var<storage, read> input: array<u32>;
@group(0) @binding(1) var<storage, read_write> output: array<u32>;
@group(0) @binding(2) var<uniform> params: Params;
@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    if (gid.x >= params.width || gid.y >= params.height) { return; }
    let i = gid.y * params.width + gid.x;
    let r = fma_exact(bitcast<f32>(input[3u * i]), bitcast<f32>(input[3u * i + 1u]), bitcast<f32>(input[3u * i + 2u]));
    output[i] = bitcast<u32>(r);
}
)";
    auto pipeline = g->resolve_pipeline("__test_fma", "fma_test.wgsl", source);
    ASSERT_TRUE(pipeline) << *pipeline.error().text();

    std::mt19937 rng(2024);
    // Reinterpreting 32 random bits produces every float class, including NaNs, infinities and
    // subnormals.
    auto any_float = [&] { return std::bit_cast<float>(static_cast<std::uint32_t>(rng())); };
    // Returns a mantissa in [1, 2) times 2^e, for e drawn uniformly from [lo, hi], with a random
    // sign. Its magnitude therefore lies in [2^lo, 2^(hi+1)).
    auto scaled = [&](int lo, int hi) {
        std::uniform_int_distribution<int> e(lo, hi);
        std::uniform_real_distribution<float> m(1.0f, 2.0f);
        return std::ldexp(m(rng), e(rng)) * ((rng() & 1) ? -1.0f : 1.0f);
    };
    std::vector<std::array<float, 3>> cases;
    // These specials include signed zeros, infinities, NaN and values at the edges of the float
    // range. Every ordered triple of the twelve gives 1728 cases.
    const float specials[] = {0.0f, -0.0f, 1.0f, -1.0f, INFINITY, -INFINITY, NAN, 1.0e-45f, 1.17549435e-38f,
                              3.4028235e38f, 0.5f, 3.0f};
    for (float a : specials)
        for (float b : specials)
            for (float c : specials) cases.push_back({a, b, c});
    for (int i = 0; i < 6000; ++i) cases.push_back({any_float(), any_float(), any_float()});
    for (int i = 0; i < 6000; ++i) {
        const float a = scaled(-80, 80), b = scaled(-80, 80);
        const float p = a * b;
        // Every third c is -p, which cancels the rounded product exactly and leaves only its
        // rounding error. Another third of the cases use an unrelated addend. The rest use -p
        // times 1 plus a signed term of magnitude between 2^-30 and 2^-20, which cancels most of
        // p's bits.
        const float c = (i % 3 == 0) ? -p : (i % 3 == 1) ? scaled(-200, 140) : -p * (1.0f + scaled(-30, -20));
        cases.push_back({a, b, c});
    }
    for (int i = 0; i < 4000; ++i) {
        // Products near and below the subnormal range, and near overflow.
        const bool tiny = i % 2 == 0;
        // In the tiny half, a is below 2^-39 and b is below 2^-59, so products fall to at most
        // 2^-98, overlapping and passing below the subnormal range. In the other half, the
        // exponents add to as much as 2^136, which can overflow.
        const float a = tiny ? scaled(-80, -40) : scaled(60, 70), b = tiny ? scaled(-110, -60) : scaled(55, 64);
        const float c = tiny ? ((i % 4 == 0) ? -(a * b) : scaled(-149, -120)) : scaled(100, 127);
        cases.push_back({a, b, c});
    }
    // The cases total 1728 + 6000 + 6000 + 4000 = 17,728. Each is three floats, or 12 bytes,
    // packed word after word.
    const auto n = static_cast<std::uint32_t>(cases.size());

    // The dispatch gets the packed triples (3n words in all) and reads back n result words, which
    // is 4n bytes.
    auto bytes = gpu_test::dispatch_once(*g, **pipeline, cases.data(), cases.size() * sizeof(cases[0]), 3 * n, n,
                                         std::uint64_t{n} * 4);
    ASSERT_TRUE(bytes);
    int wrong = 0;
    // The loop stops after ten mismatches, so a broken kernel cannot flood the log.
    for (std::uint32_t i = 0; i < n && wrong < 10; ++i) {
        std::uint32_t got = 0;
        std::memcpy(&got, bytes->data() + 4 * i, 4);
        const auto [a, b, c] = cases[i];
        const float want = std::fma(a, b, c);
        // NaN results are compared by class only, since payloads may differ. Every other result
        // must match bit for bit, so +0 and -0 count as different.
        const bool same = std::isnan(want) ? std::isnan(std::bit_cast<float>(got)) : got == std::bit_cast<std::uint32_t>(want);
        if (!same) {
            ++wrong;
            ADD_FAILURE() << std::hexfloat << "fma(" << a << ", " << b << ", " << c << ") = " << want << ", shader "
                          << std::bit_cast<float>(got);
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
