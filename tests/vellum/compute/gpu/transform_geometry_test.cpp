// The binary64 arithmetic the transform records pass emulates in 32-bit words:
// its fused multiply-add against std::fma on the real device (Mesa's software
// Vulkan driver where there is no GPU), over random operands, cancellations,
// exact ties and the shapes the bilinear and bicubic steps take.
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "vellum/compute/gpu/library.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/shaders/embedded.hpp"

namespace {

using vellum::compute::pool_gpu::GpuInner;
using vellum::compute::pool_gpu::GpuPool;
namespace gpu = vellum::compute::gpu;

// The records shader with a second entry point that runs fma64 on operand
// triples read from the table and writes each result's two words.
std::string fma_test_source() {
    // The shader's own main is renamed to records_main, so the appended function becomes the entry
    // point. The appended code relies on the shader's word, table, output and fma64 helpers.
    std::string src(vellum::compute::shaders::shader_source_for_file("transform_geometry.wgsl"));
    const std::size_t at = src.find("fn main(");
    // A missing main yields an empty string, which the test asserts against.
    if (at == std::string::npos) return {};
    // 8 is the length of "fn main(".
    src.replace(at, 8, "fn records_main(");
    src += R"(
@compute @workgroup_size(16, 16)
fn main(@builtin(global_invocation_id) gid: vec3<u32>) {
    let n = word(0u);
    if (gid.x >= n || gid.y != 0u) { return; }
    let i = gid.x;
    let a = f64_from_bits(table[6u * i], table[6u * i + 1u]);
    let b = f64_from_bits(table[6u * i + 2u], table[6u * i + 3u]);
    let c = f64_from_bits(table[6u * i + 4u], table[6u * i + 5u]);
    let r = f64_to_bits(fma64(a, b, c));
    output[2u * i] = r.x;
    output[2u * i + 1u] = r.y;
}
)";
    return src;
}

TEST(GpuTransformGeometry, EmulatedFmaIsExactlyRounded) {
    gpu::set_package_dir(VELLUM_WGPU_PACKAGE_DIR);
    auto dev = GpuPool::ensure_init();
    ASSERT_TRUE(dev) << (dev.error().text() ? *dev.error().text() : "");
    const GpuInner* g = *dev;
    const std::string source = fma_test_source();
    ASSERT_FALSE(source.empty());
    // The pipeline is built from the modified source under its own test key.
    auto pipeline = g->resolve_pipeline("__test_fma64", "fma64_test.wgsl", source);
    ASSERT_TRUE(pipeline) << *pipeline.error().text();

    std::mt19937_64 rng(64);
    // Each call returns ±m * 2^e with m in [1, 2) and e in [lo, hi]; for example, m = 1.5 and e =
    // 3 gives ±12.
    const auto scaled = [&](int lo, int hi) {
        std::uniform_int_distribution<int> e(lo, hi);
        std::uniform_real_distribution<double> m(1.0, 2.0);
        return std::ldexp(m(rng), e(rng)) * ((rng() & 1) ? -1.0 : 1.0);
    };
    std::vector<std::array<double, 3>> cases;
    // 10 specials give 10^3 = 1,000 triples, including the largest double below 1 and 2^-53.
    const double specials[] = {0.0, -0.0, 1.0, -1.0, 2.0, 0.5, 255.0, -255.0, 0x1.fffffffffffffp-1, 0x1p-53};
    for (double a : specials)
        for (double b : specials)
            for (double c : specials) cases.push_back({a, b, c});
    for (int i = 0; i < 6000; ++i) cases.push_back({scaled(-60, 60), scaled(-60, 60), scaled(-130, 130)});
    for (int i = 0; i < 6000; ++i) {
        // Cancellation: the addend is minus the rounded product, or close to it.
        const double a = scaled(-40, 40), b = scaled(-40, 40), p = a * b;
        // i % 3 selects one of three addends: the exact negated product, that product nudged by a
        // relative 2^-60..2^-45, or its neighbour toward zero. Against a rounded product, only a
        // correctly fused a * b + c keeps the low bits that remain.
        const double c = (i % 3 == 0) ? -p : (i % 3 == 1) ? -p * (1.0 + scaled(-60, -45)) : -std::nextafter(p, 0.0);
        cases.push_back({a, b, c});
    }
    std::uniform_int_distribution<int> byte(0, 255), diff(-255, 255);
    std::uniform_real_distribution<double> frac(0.0, 1.0);
    for (int i = 0; i < 6000; ++i) {
        // Bilinear and bicubic shapes: an integer times a fraction plus an
        // integer, and differences of interpolated values.
        const double d = diff(rng), f = frac(rng), p = byte(rng);
        cases.push_back({d, f, p});
        const double t = std::fma(d, f, p), s = std::fma(diff(rng), f, byte(rng));
        cases.push_back({s, 1.0, -t});
        cases.push_back({s - t, frac(rng), t});
    }
    for (int i = 0; i < 2000; ++i) {
        // Exact ties: (2^53 + 1) halves land between two doubles.
        const double a = std::ldexp(static_cast<double>((rng() >> 11) | 1), -52), b = 0.5;
        cases.push_back({a, b, (i % 2) ? std::ldexp(1.0, -1) : 0.0});
    }
    const auto n = static_cast<std::uint32_t>(cases.size());

    gpu::Driver& d = g->driver();
    // The output buffer holds 2 words per case.
    gpu::BufferPool set = g->acquire_buffers(2 * n);
    // Each case is three host doubles, 24 bytes, and the shader reads each double as its two
    // 32-bit words in memory order.
    gpu::Object table(&d, gpu::ObjectKind::Buffer,
                      d.create_buffer("fma64_operands", cases.size() * sizeof(cases[0]),
                                      gpu::usage::STORAGE | gpu::usage::COPY_DST));
    d.write_buffer(table.get(), 0, cases.data(), cases.size() * sizeof(cases[0]));
    set.batch_params = gpu::Object(&d, gpu::ObjectKind::Buffer,
                                   d.create_buffer("gpu_batch_params", gpu::PARAM_BLOCK_BYTES,
                                                   gpu::usage::UNIFORM | gpu::usage::COPY_DST));
    // The parameter block carries the case count n, which bounds the appended entry's invocations.
    const gpu::ParamBlock block = gpu::make_param_block({n, 1, 0, 0}, {}, n, 1);
    d.write_buffer(set.batch_params.get(), 0, &block, sizeof block);
    gpu::Object enc(&d, gpu::ObjectKind::CommandEncoder, d.create_encoder());
    {
        gpu::Object pass(&d, gpu::ObjectKind::ComputePass, d.begin_compute_pass(enc.get()));
        // The dispatch spans n by 1 invocations, and the entry returns early for gid.x >= n or
        // gid.y != 0.
        ASSERT_TRUE(g->encode_table_dispatch(pass.get(), **pipeline, set.buf_a.get(), set.buf_b.get(),
                                             {set.batch_params.get(), 0, gpu::PARAM_BLOCK_BYTES},
                                             {table.get(), 0, cases.size() * sizeof(cases[0])}, n, 1));
        d.end_compute_pass(pass.get());
    }
    gpu::StagingBuffer st = g->acquire_staging(std::uint64_t{n} * 8);
    // buf_b is copied to staging because it is bound as the shader's output.
    d.copy_buffer(enc.get(), set.buf_b.get(), 0, st.buffer.get(), 0, std::uint64_t{n} * 8);
    d.submit(enc.get());
    auto bytes = g->readback_bytes(st, std::uint64_t{n} * 8);
    ASSERT_TRUE(bytes);
    int wrong = 0;
    // Reporting stops after 10 mismatches so a broken fma64 does not flood the log.
    for (std::uint32_t i = 0; i < n && wrong < 10; ++i) {
        std::uint64_t got = 0;
        std::memcpy(&got, bytes->data() + 8 * i, 8);
        const auto [a, b, c] = cases[i];
        const double want = std::fma(a, b, c);
        // Comparing bits rather than doubles also tells -0 from +0.
        if (got != std::bit_cast<std::uint64_t>(want)) {
            ++wrong;
            ADD_FAILURE() << std::hexfloat << "fma(" << a << ", " << b << ", " << c << ") = " << want << ", shader "
                          << std::bit_cast<double>(got);
        }
    }
    EXPECT_EQ(wrong, 0);
}

}  // namespace
