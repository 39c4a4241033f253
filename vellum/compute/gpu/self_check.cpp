/*
 * Checks the device's arithmetic against the host's before the device is used: compiles the
 * self-check shader through the pipeline cache and runs it once. It uploads float operand pairs
 * and four integer words, then dispatches with `internal` set so shader coverage is not reported.
 * It reads the results back and compares them bit for bit with the same IEEE operations done on
 * the host. Returns the first mismatching operation's name, or a phase-prefixed error text, or
 * nothing when every word matches.
 */
#include "vellum/compute/gpu/self_check.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "vellum/compute/shaders/embedded.hpp"

namespace vellum::compute::gpu {

namespace {

struct Case {
    const char* name;
    float a, b;
};

// Operands whose results depend on correct rounding, or are or produce subnormals.
constexpr Case CASES[] = {
    {"0.1 and 0.2", 0.1f, 0.2f},
    {"1 and 3", 1.0f, 3.0f},
    {"2^24 and 1 (ties to even)", 16777216.0f, 1.0f},
    {"1/3 and 3", 1.0f / 3.0f, 3.0f},
    {"subnormal and 0.5", 1.0e-40f, 0.5f},
    {"small normals to a subnormal", 1.0e-20f, 1.0e-19f},
    {"smallest subnormal and 2", 1.4e-45f, 2.0f},
    {"2 and 7", 2.0f, 7.0f},
    {"large and small", 3.0e38f, 1.0e-7f},
};
// Nine cases, which give 18 input words and 45 float result words.
constexpr std::uint32_t CASE_COUNT = sizeof(CASES) / sizeof(CASES[0]);
constexpr std::uint32_t NAN_WORD = 0x7fc12345u;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

}  // namespace

std::optional<std::string> run_self_check(const GpuInner& gpu) {
    const std::string_view src = shaders::shader_source_for_file("self_check.wgsl");
    auto pipeline = gpu.resolve_pipeline("__internal_self_check", "self_check.wgsl", src);
    if (!pipeline) return "shader: " + (pipeline.error().text() ? *pipeline.error().text() : std::string());

    // Input layout: a then b for each case, then four integer words, 22 words in all.
    std::vector<std::uint32_t> in;
    for (const Case& c : CASES) {
        in.push_back(bits(c.a));
        in.push_back(bits(c.b));
    }
    in.insert(in.end(), {0xFFFFFFFFu, 0x80000001u, 0u, NAN_WORD});
    // Output layout: five results per case (add, multiply, divide, square root, fma), then one
    // word per integer check, 45 + 4 = 49 words.
    const std::uint32_t out_words = 5 * CASE_COUNT + 4;

    Driver& d = gpu.driver();
    BufferPool set = gpu.acquire_buffers(out_words);
    std::vector<std::uint8_t> bytes(in.size() * 4);
    std::memcpy(bytes.data(), in.data(), bytes.size());  // texels are little-endian words
    d.write_buffer(set.buf_a.get(), 0, bytes.data(), bytes.size());
    // Replaces the pooled params buffer with one of exactly PARAM_BLOCK_BYTES, and records that
    // size so the pool's byte count stays right when the set is recycled.
    set.batch_params = Object(&d, ObjectKind::Buffer,
                              d.create_buffer("gpu_batch_params", PARAM_BLOCK_BYTES, usage::UNIFORM | usage::COPY_DST));
    set.batch_params_size = PARAM_BLOCK_BYTES;
    const ParamBlock block = make_param_block({CASE_COUNT, 1, 0, 0}, {}, 1, 1);
    d.write_buffer(set.batch_params.get(), 0, &block, sizeof block);

    Object encoder(&d, ObjectKind::CommandEncoder, d.create_encoder());
    {
        // Scoped so the pass is ended and released before the encoder records the copy and is
        // submitted.
        Object pass(&d, ObjectKind::ComputePass, d.begin_compute_pass(encoder.get()));
        auto grid = gpu.encode_dispatch(pass.get(), **pipeline, set.buf_a.get(), set.buf_b.get(),
                                        {set.batch_params.get(), 0, PARAM_BLOCK_BYTES}, 1, 1, true);
        // Early returns skip recycling; the local set and staging buffers are then released by
        // their destructors instead of being pooled.
        if (!grid) return "dispatch: " + *grid.error().text();
        d.end_compute_pass(pass.get());
    }
    StagingBuffer staging = gpu.acquire_staging(std::uint64_t{out_words} * 4);
    d.copy_buffer(encoder.get(), set.buf_b.get(), 0, staging.buffer.get(), 0, std::uint64_t{out_words} * 4);
    d.submit(encoder.get());
    auto read = gpu.readback_bytes(staging, std::uint64_t{out_words} * 4);
    if (!read) return "readback: " + (read.error().text() ? *read.error().text() : std::string());
    std::vector<std::uint32_t> out(out_words);
    std::memcpy(out.data(), read->data(), read->size());

    // volatile keeps the compiler from folding the host side at build time with
    // other rules than the run time's (it must be the same IEEE arithmetic).
    for (std::uint32_t i = 0; i < CASE_COUNT; ++i) {
        // The fma term yields the rounding error of a*b, so it tests whether the device's fma
        // keeps the full product.
        volatile float a = CASES[i].a, b = CASES[i].b;
        volatile float product = a * b;
        const std::uint32_t want[5] = {bits(a + b), bits(a * b), bits(a / b), bits(std::sqrt(static_cast<float>(a))),
                                       bits(std::fma(static_cast<float>(a), static_cast<float>(b), -product))};
        static constexpr const char* OPS[5] = {"add", "multiply", "divide", "square root", "prelude fma"};
        for (int k = 0; k < 5; ++k) {
            // Reports the first mismatch only, for example "divide of 1 and 3".
            if (out[5 * i + k] != want[k]) return std::string(OPS[k]) + " of " + CASES[i].name;
        }
    }
    const std::uint32_t o = 5 * CASE_COUNT;
    // Each of the four integer words is checked against a fixed expected word.
    if (out[o] != 1u) return "u32 wrapping add";
    if (out[o + 1] != 0x80000003u) return "u32 wrapping multiply";
    if (out[o + 2] != 0x80000000u) return "negative zero";
    if (out[o + 3] != NAN_WORD) return "NaN payload";
    // Reached only when all 49 words match.
    gpu.recycle_staging(std::move(staging));
    gpu.recycle_buffers(std::move(set));
    return std::nullopt;
}

}  // namespace vellum::compute::gpu
