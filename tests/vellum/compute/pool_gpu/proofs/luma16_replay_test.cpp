// The "I;16" replay against the CPU's own 16-bit resize, in every byte-order name.
#include "vellum/compute/pool_gpu/proofs/luma16_replay.hpp"

#include <gtest/gtest.h>

#include <random>

#include "vellum/compute/pool_gpu/proofs/typed_path_flags.hpp"
#include "tests/vellum/compute/pool_gpu/proofs/proof_helpers.hpp"

namespace {

using namespace vellum::compute::pool_gpu;
using vellum::ops::vlm_resize::ResampleFilter;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageLuma16;

using proof_test::resize;

TEST(GpuLuma16Replay, ShaderStoreRule) {
    struct Case {
        float v;
        std::uint16_t word;
    };
    const Case cases[] = {
        {65535.5f, 0xff00},  // r = 65536: low byte 0, high byte 256 clipped
        {-0.6f, 0x0000},
        {65534.6f, 0xffff},
        {1.5f, 2},
        {0.49999997f, 1},     // v + 0.5 rounds to 1 in f32
        {300.0f, 300},
        {-300.0f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(gpu_luma16_store(c.v), c.word) << c.v;
    // The CPU saturates instead, so such sums are never proven.
    EXPECT_EQ(cpu_luma16_store(65535.5), 65535);
    EXPECT_EQ(cpu_luma16_store(0.49999997f), 0);
}

TEST(GpuLuma16Replay, ProofHoldsOnlyWhenTheCpuAgrees) {
    std::mt19937 rng(4);
    int refused = 0;
    for (const char* name : {"I;16", "I;16L", "I;16B", "I;16N"}) {
        for (std::uint8_t f = 1; f <= 5; ++f) {
            ImageLuma16 img(13, 9);
            for (auto& v : img.inner_pixels_mut()) v = static_cast<std::uint16_t>(rng() % 4000);
            const DynamicImage src(img);
            const auto ops = resize(6, 4, f);
            const bool proven = gpu_luma16_resize_f64_is_exact(ops, src, std::string(name));
            // Independently: the model's value per sample, pass by pass, against the CPU's image.
            // Every byte order of the mode holds sample values.
            const std::vector<std::uint16_t> values(img.as_raw().begin(), img.as_raw().end());
            const auto fk = vellum::ops::vlm_resize::filter_from_resample(static_cast<ResampleFilter>(f));
            const auto hc = vellum::ops::vlm_resize::precompute_coeffs_f64(6, 13, fk.kernel, fk.support);
            const auto vc = vellum::ops::vlm_resize::precompute_coeffs_f64(4, 9, fk.kernel, fk.support);
            const auto inter = gpu_luma16_f64_pass(values, 13, 9, *hc, true);
            const auto out = inter ? gpu_luma16_f64_pass(*inter, 6, 9, *vc, false) : std::nullopt;
            EXPECT_EQ(proven, out.has_value());
            if (!proven) ++refused;
            const auto cpu = vellum::ops::vlm_resize::vlm_resize(src, 6, 4, static_cast<ResampleFilter>(f),
                                                                 std::string_view(name));
            ASSERT_TRUE(cpu);
            if (out) {
                const std::vector<std::uint16_t>& stored = *out;
                const auto* c = cpu->get_if<ImageLuma16>();
                ASSERT_NE(c, nullptr);
                EXPECT_EQ(stored, std::vector<std::uint16_t>(c->as_raw().begin(), c->as_raw().end()))
                    << name << " " << int(f);
            }
            const auto flags = select_typed_path_flags(ops, src, std::string(name));
            EXPECT_EQ(flags.f64_exact, proven);
        }
    }
    // Most of these resizes are proven (the comparison above is not vacuous).
    EXPECT_LT(refused, 10);
}

TEST(GpuLuma16Replay, Refusals) {
    ImageLuma16 img(4, 4);
    const DynamicImage src(img);
    EXPECT_FALSE(gpu_luma16_resize_f64_is_exact(resize(2, 2, 0), src, std::string("I;16")));  // nearest
    EXPECT_FALSE(gpu_luma16_resize_f64_is_exact(resize(4, 4, 1), src, std::string("I;16")));  // same size
    EXPECT_FALSE(gpu_luma16_resize_f64_is_exact(resize(2, 2, 1), src, std::string("L")));
    EXPECT_TRUE(gpu_luma16_resize_f64_is_exact(resize(2, 2, 1), src, std::nullopt));
}

}  // namespace
