// The exact typed resize passes on the fake device: admission from the source
// samples, the shaders, the parameter words (control code and constant) and the
// split-f64 tables, and the refusals.
#include "vellum/compute/pool_gpu/typed_resize_passes.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fake_driver.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "vellum/compute/pool_gpu/tiled_f_resize.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "tests/vellum/compute/gpu/gpu_test_helpers.hpp"

namespace {

using namespace vellum_test::gpu_fake;
using namespace vellum::compute::pool_gpu;
using vellum::compute::ModeText;
using vellum::compute::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgba8;
namespace vr = vellum::ops::vlm_resize;

using gpu_test::resize;

DynamicImage words_image(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(bytes)));
}

std::vector<std::uint32_t> f64_words(std::uint32_t out, std::uint32_t in, vr::ResampleFilter f) {
    const auto fk = vellum::ops::resize::float_resize::float_filter_kernel(f);
    auto words = encode_resize_coeffs_f64(*vr::precompute_coeffs_f64(out, in, fk.kernel, fk.support));
    return {words->begin(), words->end()};
}

TEST(GpuTypedResizePasses, AdmissionFollowsTheSamples) {
    std::mt19937 rng(6);
    std::vector<std::uint32_t> random(12 * 8);
    for (auto& w : random) w = 0x3f800000u + (rng() & 0x7fffff);  // [1, 2)
    const PipelineOp op = resize(5, 3, 1);
    EXPECT_EQ(gpu_typed_resize_admitted({&op, 1}, words_image(12, 8, random), ModeText("F")).code, TYPED_F_EXACT);
    // One word everywhere: the constant code with that word; -0 is no constant.
    const auto constant = gpu_typed_resize_admitted({&op, 1}, words_image(12, 8, std::vector<std::uint32_t>(96, 0x40490fdbu)), ModeText("F"));
    EXPECT_EQ(constant.code, TYPED_F_CONSTANT);
    EXPECT_EQ(constant.constant, 0x40490fdbu);
    std::vector<std::uint32_t> zeros(96, 0x80000000u);
    EXPECT_NE(gpu_typed_resize_admitted({&op, 1}, words_image(12, 8, zeros), ModeText("F")).code, TYPED_F_CONSTANT);
    // Small integers in "I", enlarged: the exact integer code.
    std::vector<std::uint32_t> ints(96);
    for (auto& w : ints) w = static_cast<std::uint32_t>(static_cast<std::int32_t>(rng() % 2001) - 1000);
    const PipelineOp up = resize(24, 16, 1);
    EXPECT_EQ(gpu_typed_resize_admitted({&up, 1}, words_image(12, 8, ints), ModeText("I")).code, TYPED_I_EXACT);
    // Not admitted: nearest, two ops, other modes, an "I" row needing tiles ("F"
    // runs such rows in tiles).
    const PipelineOp nearest = resize(5, 3, 0);
    EXPECT_EQ(gpu_typed_resize_admitted({&nearest, 1}, words_image(12, 8, random), ModeText("F")).code, 0u);
    const std::vector<PipelineOp> two = {op, op};
    EXPECT_EQ(gpu_typed_resize_admitted(two, words_image(12, 8, random), ModeText("F")).code, 0u);
    EXPECT_EQ(gpu_typed_resize_admitted({&op, 1}, words_image(12, 8, random), ModeText("RGBA")).code, 0u);
    EXPECT_EQ(gpu_typed_resize_admitted({&op, 1}, words_image(12, 8, random), std::nullopt).code, 0u);
    const PipelineOp box = resize(1, 1, 4);
    std::vector<std::uint32_t> wide(16385, 0x3f800000u);
    wide[0] = 0x40000000u;
    EXPECT_EQ(gpu_typed_resize_admitted({&box, 1}, words_image(16385, 1, wide), ModeText("F")).code, TYPED_F_TILED);
    EXPECT_EQ(gpu_typed_resize_admitted({&box, 1}, words_image(16385, 1, wide), ModeText("I")).code, 0u);
    wide.pop_back();
    EXPECT_EQ(gpu_typed_resize_admitted({&box, 1}, words_image(16384, 1, wide), ModeText("F")).code, TYPED_F_INTEGER);
}

// One case of the admission order: a w x h "F" image of these words resized.
struct OrderCase {
    const char* name;
    std::uint32_t w, h, tw, th;
    std::uint8_t filter;
    std::vector<std::uint32_t> words;
    std::uint32_t code;
};

std::vector<std::uint32_t> repeat(std::vector<std::uint32_t> cycle, std::size_t n) {
    std::vector<std::uint32_t> out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = cycle[i % cycle.size()];
    return out;
}

TEST(GpuTypedResizePasses, AdmissionTakesTheFirstProofThatHolds) {
    std::mt19937 rng(9);
    auto unit = [&](std::size_t n) {  // [1, 2), as f32 words
        std::vector<std::uint32_t> v(n);
        for (auto& w : v) w = 0x3f800000u + (rng() & 0x7fffff);
        return v;
    };
    auto integers = [&](std::size_t n) {  // whole numbers in [-1000, 1000]
        std::vector<std::uint32_t> v(n);
        for (auto& w : v) {
            const float x = static_cast<float>(static_cast<int>(rng() % 2001) - 1000);
            std::memcpy(&w, &x, 4);
        }
        return v;
    };
    const std::vector<std::uint32_t> specials = {0x7f800001u, 0x80000000u, 0x3f800000u, 0xff800000u, 0x00000001u};
    const std::vector<OrderCase> cases = {
        // A Box enlargement copies, NaN payloads and -0 included.
        {"box upscale", 5, 4, 11, 9, 4, repeat(specials, 20), TYPED_F_BOX_UPSCALE},
        {"box upscale width", 5, 4, 15, 4, 4, unit(20), TYPED_F_BOX_UPSCALE},
        {"same size", 5, 4, 5, 4, 2, repeat(specials, 20), TYPED_F_SAME_SIZE},
        {"box halving", 8, 6, 4, 3, 4, unit(48), TYPED_F_BOX_HALVING},
        {"box halving height", 8, 6, 8, 3, 4, unit(48), TYPED_F_BOX_HALVING},
        // A magnitude below 2^-20 or a -0 leaves the average to the replays.
        {"halving tiny", 8, 6, 4, 3, 4, repeat({0x3f800000u, 0x34000000u}, 48), TYPED_F_EXACT},
        {"halving minus zero", 8, 6, 4, 3, 4, repeat({0x3f800000u, 0x80000000u}, 48), TYPED_F_EXACT},
        // Not an exact halving: 3:1.
        {"box thirds", 9, 6, 3, 6, 4, unit(54), TYPED_F_EXACT},
        {"bilinear", 12, 8, 5, 3, 2, unit(96), TYPED_F_EXACT},
        // Rows of 64 taps pass the exact replay's bound; whole numbers and a
        // power-of-two table keep every sum exact; other values need the ordered replay.
        {"box 64 integers", 128, 2, 2, 2, 4, integers(256), TYPED_F_INTEGER},
        {"box 33 unit", 66, 2, 2, 2, 4, unit(132), TYPED_F_ORDERED},
    };
    for (const OrderCase& c : cases) {
        const PipelineOp op = resize(c.tw, c.th, c.filter);
        EXPECT_EQ(gpu_typed_resize_admitted({&op, 1}, words_image(c.w, c.h, c.words), ModeText("F")).code, c.code)
            << c.name;
    }
}

TEST(GpuTypedResizePasses, PassesCarryTheControlCodeAndSplitTables) {
    static FakeContext f = make_fake_context();
    auto two = plan_typed_resize_passes(*f.gpu, 10, 6, 4, 3, 2, 8, TYPED_F_ORDERED, 0, 1u << 24);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2u);
    EXPECT_EQ((*two)[0].pipeline->variant_key, "__internal_resize_typed_h");
    EXPECT_EQ((*two)[1].pipeline->variant_key, "__internal_resize_typed_v");
    EXPECT_EQ(std::vector<std::uint32_t>((*two)[0].params.words.begin(), (*two)[0].params.words.begin() + 8),
              (std::vector<std::uint32_t>{10, 6, 8, 0, 4, 3, 0, 12}));
    EXPECT_EQ(std::vector<std::uint32_t>((*two)[1].params.words.begin(), (*two)[1].params.words.begin() + 8),
              (std::vector<std::uint32_t>{4, 6, 8, 0, 4, 3, 0, 12}));
    // The CPU's "F" tables (its own Lanczos for Lanczos), four words a weight.
    EXPECT_EQ((*two)[0].table, f64_words(4, 10, vr::ResampleFilter::Bicubic));
    EXPECT_EQ((*two)[1].table, f64_words(3, 6, vr::ResampleFilter::Bicubic));
    auto lanczos = plan_typed_resize_passes(*f.gpu, 10, 6, 10, 3, 3, 7, TYPED_I_EXACT, 0, 1u << 24);
    ASSERT_TRUE(lanczos);
    ASSERT_EQ(lanczos->size(), 1u);  // the width is kept
    EXPECT_EQ((*lanczos)[0].params.words[7], TYPED_I_EXACT);
    EXPECT_EQ((*lanczos)[0].table, f64_words(3, 6, vr::ResampleFilter::Lanczos));
    auto constant = plan_typed_resize_passes(*f.gpu, 10, 6, 4, 3, 1, 8, TYPED_F_CONSTANT, 0x3fc00000u, 1u << 24);
    ASSERT_TRUE(constant);
    EXPECT_EQ((*constant)[0].params.words[6], 0x3fc00000u);
    // Same size: nothing to run. Unknown codes, nearest, a code of the other mode,
    // a target past the buffers: refused.
    EXPECT_TRUE(plan_typed_resize_passes(*f.gpu, 10, 6, 10, 6, 1, 8, TYPED_F_ORDERED, 0, 1u << 24)->empty());
    for (const auto& [filter, mode, code] : std::vector<std::tuple<std::uint8_t, std::uint32_t, std::uint32_t>>{
             {1, 8, 13}, {0, 8, TYPED_F_ORDERED}, {1, 8, 7}, {1, 7, TYPED_F_ORDERED}, {1, 8, TYPED_I_EXACT}, {1, 3, 12}}) {
        auto r = plan_typed_resize_passes(*f.gpu, 10, 6, 4, 3, filter, mode, code, 0, 1u << 24);
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error().text(), "GPU resize of typed samples is not proven");
    }
    auto small = plan_typed_resize_passes(*f.gpu, 10, 6, 40, 30, 1, 8, TYPED_F_ORDERED, 0, 100);
    ASSERT_FALSE(small);
    EXPECT_EQ(*small.error().text(), "GPU buffer capacity 100 < output image size 1200");
}

}  // namespace

namespace {

TEST(GpuTypedResizePasses, TallFloatReductionsTakeTheHostResultInTheCpuPassOrder) {
    // The CPU reduces a tall "F" image that also changes width vertical pass
    // first; the typed passes run the other order, so the routing takes the
    // host's result and one GPU copy of it.
    FakeContext f = make_fake_context();
    vellum::compute::set_pipeline_telemetry_enabled(true);
    std::vector<std::uint32_t> words(200);
    std::mt19937 rng(8);
    for (auto& w : words) w = 0x3f800000u + (rng() & 0x7fffff);
    const DynamicImage src = words_image(1, 200, words);
    const PipelineOp op = resize(2, 100, 2);
    auto out = execute_batch_with_policy(f.gpu.get(), {&op, 1}, src, ModeText("F"), Policy::Fallback);
    ASSERT_TRUE(out);  // (the fake device runs no shader: the words are checked from Python)
    EXPECT_EQ(out->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{2, 100}));
    EXPECT_EQ(f.state->dispatches.size(), 1u);
    auto o = vellum::compute::take_pipeline_backend_override();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->reason, "exact host semantic control: F Resize requires Vellum vertical-first pass order");
    vellum::compute::set_pipeline_telemetry_enabled(false);
    vellum::compute::clear_thread_telemetry();
}

}  // namespace
