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
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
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
    EXPECT_EQ(gpu_typed_resize_admitted({&op, 1}, words_image(12, 8, random), ModeText("F")).code, TYPED_F_ORDERED);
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
    // Not admitted: nearest, two ops, other modes, a row needing tiles.
    const PipelineOp nearest = resize(5, 3, 0);
    EXPECT_EQ(gpu_typed_resize_admitted({&nearest, 1}, words_image(12, 8, random), ModeText("F")).code, 0u);
    const std::vector<PipelineOp> two = {op, op};
    EXPECT_EQ(gpu_typed_resize_admitted(two, words_image(12, 8, random), ModeText("F")).code, 0u);
    EXPECT_EQ(gpu_typed_resize_admitted({&op, 1}, words_image(12, 8, random), ModeText("RGBA")).code, 0u);
    EXPECT_EQ(gpu_typed_resize_admitted({&op, 1}, words_image(12, 8, random), std::nullopt).code, 0u);
    const PipelineOp box = resize(1, 1, 4);
    std::vector<std::uint32_t> wide(16385, 0x3f800000u);
    wide[0] = 0x40000000u;
    EXPECT_EQ(gpu_typed_resize_admitted({&box, 1}, words_image(16385, 1, wide), ModeText("F")).code, 0u);
    wide.pop_back();
    EXPECT_EQ(gpu_typed_resize_admitted({&box, 1}, words_image(16384, 1, wide), ModeText("F")).code, TYPED_F_ORDERED);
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
             {1, 8, 9}, {0, 8, TYPED_F_ORDERED}, {1, 7, TYPED_F_ORDERED}, {1, 8, TYPED_I_EXACT}, {1, 3, 12}}) {
        auto r = plan_typed_resize_passes(*f.gpu, 10, 6, 4, 3, filter, mode, code, 0, 1u << 24);
        ASSERT_FALSE(r);
        EXPECT_EQ(*r.error().text(), "GPU resize of typed samples is not proven");
    }
    auto small = plan_typed_resize_passes(*f.gpu, 10, 6, 40, 30, 1, 8, TYPED_F_ORDERED, 0, 100);
    ASSERT_FALSE(small);
    EXPECT_EQ(*small.error().text(), "GPU buffer capacity 100 < output image size 1200");
}

}  // namespace
