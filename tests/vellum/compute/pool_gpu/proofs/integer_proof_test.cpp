// The bounded integer proof of "F" resizes against the CPU's own float resize.
#include "vellum/compute/pool_gpu/proofs/integer_proof.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <random>

#include "vellum/compute/pool_gpu/proofs/typed_path_flags.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "tests/vellum/compute/pool_gpu/proofs/proof_helpers.hpp"

namespace {

using namespace vellum::compute::pool_gpu;
using vellum::ops::vlm_resize::ResampleFilter;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgba8;

using proof_test::f_image;
// Reinterprets the RGBA8 bytes as one 32-bit word per pixel, so each word is the bit pattern of
// one float sample as f_image stored it. memcpy keeps this free of aliasing casts.
std::vector<std::uint32_t> words_of(const DynamicImage& img) {
    const auto raw = img.get_if<ImageRgba8>()->as_raw();
    std::vector<std::uint32_t> w(raw.size() / 4);
    std::memcpy(w.data(), raw.data(), raw.size());
    return w;
}
using proof_test::resize;

// For every case the proof accepts, this replays the model pass by pass and requires its words to
// equal the CPU float resize bit for bit. It also requires the typed path flags to mark the
// integer path exact.
TEST(GpuIntegerProof, ModelEqualsTheCpuWhereItHolds) {
    std::mt19937 rng(12);
    struct Case {
        std::uint32_t w, h, tw, th;
        ResampleFilter f;
        bool must_hold;  // dyadic tables throughout (bilinear edges renormalise to thirds and sevenths)
    };
    const Case cases[] = {
        {16, 8, 8, 4, ResampleFilter::Bilinear, false},
        {8, 6, 16, 12, ResampleFilter::Bilinear, false},
        {12, 12, 6, 3, ResampleFilter::Box, true},
        {9, 4, 9, 2, ResampleFilter::Box, true},  // width kept
        {8, 5, 4, 5, ResampleFilter::Box, true},  // height kept
        {8, 5, 4, 5, ResampleFilter::Hamming, false},
    };
    for (const Case& c : cases) {
        std::vector<float> v(c.w * c.h);
        // rng() % 2001 gives 0..2000, so every sample is a whole number in [-1000, 1000].
        for (float& s : v) s = static_cast<float>(static_cast<int>(rng() % 2001) - 1000);
        // A positive zero, which the proof accepts; the Refusals test shows a -0 is refused.
        v[1] = 0.0f;
        const DynamicImage src = f_image(c.w, c.h, v);
        const bool proven = gpu_f_resize_integer_is_exact(resize(c.tw, c.th, static_cast<std::uint8_t>(c.f)), src,
                                                          std::string("F"));
        // A refusal fails the case only when must_hold is set. The bilinear and hamming cases may
        // be refused.
        EXPECT_TRUE(proven || !c.must_hold) << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
        if (!proven) continue;
        // The model's words, pass by pass, are the CPU's.
        std::vector<std::uint32_t> cur = words_of(src);
        std::uint32_t cw = c.w;
        // Width goes first. After it, cw holds the new width, so the vertical pass reads cur as cw
        // x c.h. A dimension that is unchanged skips its pass.
        if (c.tw != c.w) {
            // The table maps c.w inputs to c.tw outputs; true marks the horizontal pass.
            cur = *gpu_f_resize_integer_pass_bits(cur, c.w, c.h, *gpu_resize_coefficients(c.tw, c.w, c.f), true);
            cw = c.tw;
        }
        if (c.th != c.h) cur = *gpu_f_resize_integer_pass_bits(cur, cw, c.h, *gpu_resize_coefficients(c.th, c.h, c.f), false);
        const auto cpu = vellum::ops::resize::float_resize::resize_f(src, c.tw, c.th, c.f);
        ASSERT_TRUE(cpu);
        EXPECT_EQ(cur, words_of(*cpu)) << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
        // The same operation list and mode must set f_integer_exact, tying the flag to the proof.
        const auto flags = select_typed_path_flags(resize(c.tw, c.th, static_cast<std::uint8_t>(c.f)), src,
                                                   std::string("F"));
        EXPECT_TRUE(flags.f_integer_exact);
    }
}

TEST(GpuIntegerProof, Refusals) {
    std::vector<float> v(16 * 8, 3.0f);
    v[5] = 7.0f;
    const auto ops = resize(8, 4, 4);
    // A proven baseline: 16x8 to 8x4 with filter 4 over constant 3s and a single 7. Each refusal
    // below changes exactly one thing from this baseline.
    EXPECT_TRUE(gpu_f_resize_integer_is_exact(ops, f_image(16, 8, v), std::string("F")));
    // A -0 anywhere, even in a sample no tap reads; subnormals; infinities.
    for (std::uint32_t bad : {0x80000000u, 0x00000001u, 0x7f800000u, 0x7fc00000u}) {
        std::vector<float> b = v;
        // Only the last sample is changed, to -0, the smallest subnormal, +infinity or a quiet
        // NaN.
        b.back() = std::bit_cast<float>(bad);
        EXPECT_FALSE(gpu_f_resize_integer_is_exact(ops, f_image(16, 8, b), std::string("F"))) << bad;
    }
    // Widening while lowering, same size, other modes, several ops.
    EXPECT_FALSE(gpu_f_resize_integer_is_exact(resize(32, 4, 4), f_image(16, 8, v), std::string("F")));
    EXPECT_FALSE(gpu_f_resize_integer_is_exact(resize(16, 8, 4), f_image(16, 8, v), std::string("F")));
    EXPECT_FALSE(gpu_f_resize_integer_is_exact(ops, f_image(16, 8, v), std::string("I")));
    std::vector<PipelineOp> two = ops;
    two.push_back(ops[0]);
    // Two identical resizes in one list.
    EXPECT_FALSE(gpu_f_resize_integer_is_exact(two, f_image(16, 8, v), std::string("F")));
    // Partial sums past 2^53: wide exponent range.
    std::vector<float> wide(16 * 8, 1.0f);
    // 2^40 beside 2^-40 spans 80 binary orders, more than the 53 bits an exact double sum can
    // hold.
    wide[0] = 0x1p40f;
    wide[1] = 0x1p-40f;
    EXPECT_FALSE(gpu_f_resize_integer_is_exact(ops, f_image(16, 8, wide), std::string("F")));
    // Bicubic thirds are not dyadic: the tables differ.
    EXPECT_FALSE(gpu_f_resize_integer_is_exact(resize(5, 3, 2), f_image(16, 8, v), std::string("F")));
}

}  // namespace
