// Proof selection for "F" and "I" resize batches and the per-axis table checks.
#include "vellum/compute/pool_gpu/proofs/typed_path_flags.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "tests/vellum/compute/pool_gpu/proofs/proof_helpers.hpp"

namespace {

using namespace vellum::compute::pool_gpu;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgba8;

using proof_test::f_image;
DynamicImage i_image(std::uint32_t w, std::uint32_t h, const std::vector<std::int32_t>& v) {
    std::vector<std::uint8_t> bytes(v.size() * 4);
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(bytes)));
}

using proof_test::resize;

const ModeName F{"F"};

TEST(GpuTypedPathFlags, ConstantSource) {
    const auto flags = select_typed_path_flags(resize(3, 5, 1), f_image(4, 4, std::vector<float>(16, 1.5f)), F);
    EXPECT_TRUE(flags.f_constant);
    EXPECT_EQ(flags.f_constant_bits, 0x3fc00000u);
    // Every constant proof needs a filtered resize; a nearest one copies.
    EXPECT_FALSE(select_typed_path_flags(resize(3, 5, 0), f_image(4, 4, std::vector<float>(16, 1.5f)), F).f_constant);
    // An infinity is no constant the shader may write.
    EXPECT_FALSE(
        select_typed_path_flags(resize(3, 5, 1), f_image(4, 4, std::vector<float>(16, INFINITY)), F).f_constant);
}

TEST(GpuTypedPathFlags, NegativeZeroBlocksTheStructuralProofs) {
    for (const auto& v : {std::vector<float>(16, -0.0f), std::vector<float>{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -0.0f}}) {
        const auto flags = select_typed_path_flags(resize(2, 2, 4), f_image(4, 4, v), F);
        EXPECT_FALSE(flags.f_constant);
        EXPECT_FALSE(flags.f_box_halving);
        EXPECT_FALSE(flags.f_integer_exact);
    }
}

TEST(GpuTypedPathFlags, BoxHalvingFloor) {
    struct Case {
        float small;
        std::uint32_t tw, th;
        bool halving;
    };
    const Case cases[] = {
        {0x1p-20f, 2, 2, true},
        {0x1p-21f, 2, 2, false},  // a magnitude below 2^-20
        {0.25f, 2, 4, true},      // width halved, height kept
        {0.25f, 4, 2, true},
        {0.25f, 3, 2, false},     // not a halving
        {-0.25f, 2, 2, false},    // two signs
    };
    for (const Case& c : cases) {
        std::vector<float> v(16, 1.0f);
        v[3] = c.small;
        const auto flags = select_typed_path_flags(resize(c.tw, c.th, 4), f_image(4, 4, v), F);
        EXPECT_EQ(flags.f_box_halving, c.halving) << c.small << " " << c.tw << "x" << c.th;
    }
    // Only Box halves.
    std::vector<float> v(16, 1.0f);
    v[0] = 2.0f;
    EXPECT_FALSE(select_typed_path_flags(resize(2, 2, 1), f_image(4, 4, v), F).f_box_halving);
}

TEST(GpuTypedPathFlags, DyadicSpan) {
    // Powers of two from 2^-10 up to 2^6 (span 16) pass; up to 2^7 (span 17) fail.
    for (int top : {6, 7}) {
        std::vector<float> v(16, 1.0f);
        v[0] = std::ldexp(1.0f, -10);
        v[9] = std::ldexp(1.0f, top);
        const auto flags = select_typed_path_flags(resize(2, 2, 4), f_image(4, 4, v), F);
        EXPECT_EQ(flags.f_integer_exact, top == 6) << top;
        // A bilinear doubling has two taps of weights 1/4 and 3/4.
        const auto bil = select_typed_path_flags(resize(8, 8, 1), f_image(4, 4, v), F);
        EXPECT_EQ(bil.f_integer_exact, top == 6) << top;
    }
    // Not powers of two, and too wide a range for 53-bit integer sums: neither proof.
    std::vector<float> v(16, 1.0f);
    v[2] = 3.0f;
    v[3] = 0x1p-60f;
    EXPECT_FALSE(select_typed_path_flags(resize(2, 2, 4), f_image(4, 4, v), F).f_integer_exact);
    // A bilinear reduction reads four taps: no dyadic filter proof.
    EXPECT_FALSE(select_typed_path_flags(resize(2, 2, 1), f_image(4, 4, std::vector<float>(16, 0.5f)), F)
                     .f_integer_exact);
}

TEST(GpuTypedPathFlags, ChainsAndSameSize) {
    std::vector<float> v(16);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i) * 0.1f;
    const auto up = select_typed_path_flags(resize(8, 9, 4), f_image(4, 4, v), F);
    EXPECT_TRUE(up.f_box_upscale);
    EXPECT_FALSE(up.f64_ordered);  // a structural proof takes precedence
    EXPECT_FALSE(select_typed_path_flags(resize(8, 3, 4), f_image(4, 4, v), F).f_box_upscale);
    EXPECT_TRUE(select_typed_path_flags(resize(4, 4, 2), f_image(4, 4, v), F).f_same_size);
    EXPECT_FALSE(select_typed_path_flags(resize(4, 5, 2), f_image(4, 4, v), F).f_same_size);
}

TEST(GpuTypedPathFlags, ReplayedPaths) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-3.0f, 3.0f);
    std::vector<float> v(20 * 12);
    for (float& s : v) s = d(rng);
    // Random finite samples: the ordered path is proven for every filter.
    for (std::uint8_t f = 1; f <= 5; ++f) {
        const auto flags = select_typed_path_flags(resize(7, 5, f), f_image(20, 12, v), F);
        EXPECT_TRUE(flags.f64_exact || flags.f64_ordered) << int(f);
        EXPECT_FALSE(flags.f64_exact && flags.f64_ordered);
    }
    // Small integers under bilinear halving: exact sums.
    std::vector<float> ints(8 * 4);
    for (std::size_t i = 0; i < ints.size(); ++i) ints[i] = static_cast<float>(i % 7) - 3.0f;
    EXPECT_TRUE(gpu_f_resize_f64_is_exact(resize(4, 2, 1), f_image(8, 4, ints), F));
    EXPECT_FALSE(gpu_f_resize_f64_is_exact(resize(4, 2, 1), f_image(8, 4, ints), ModeName("I")));
    // The CPU reduces very tall images vertically first: not modelled, refused.
    std::vector<float> tall(1 * 300, 1.0f);
    tall[7] = 2.5f;
    EXPECT_FALSE(gpu_f_resize_f64_ordered_is_exact(resize(2, 100, 1), f_image(1, 300, tall), F));
    EXPECT_FALSE(gpu_f_resize_f64_is_exact(resize(2, 100, 1), f_image(1, 300, tall), F));
    // Nothing for other modes.
    EXPECT_EQ(select_typed_path_flags(resize(7, 5, 1), f_image(20, 12, v), ModeName("L")), TypedPathFlags{});
}

TEST(GpuTypedPathFlags, IntegerImages) {
    std::vector<std::int32_t> v(10 * 6);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<std::int32_t>(i * 7919 % 20001) - 10000;
    v[0] = INT32_MIN;
    v[1] = INT32_MIN;
    const auto flags = select_typed_path_flags(resize(5, 3, 1), i_image(10, 6, v), ModeName("I"));
    EXPECT_TRUE(flags.f64_exact);
    EXPECT_FALSE(flags.f64_ordered);
    EXPECT_FALSE(flags.f_constant);
    // A sum past the i32 range on the CPU: refused.
    std::vector<std::int32_t> big(4 * 4, INT32_MAX);
    big[1] = INT32_MIN;
    EXPECT_FALSE(gpu_i_resize_is_exact(resize(2, 2, 2), i_image(4, 4, big), ModeName("I")));
    // Width kept: the CPU's horizontal pass must give back its input.
    EXPECT_TRUE(gpu_i_resize_is_exact(resize(10, 3, 1), i_image(10, 6, v), ModeName("I")));
}

TEST(GpuTypedPathFlags, AxisChecks) {
    FilterCoeffs two;
    two.xmin = {0, 1};
    two.tap_count = {2, 2};
    two.weight_offset = {0, 2};
    two.weights = {2097152, 2097152, 4194304, 0};
    EXPECT_TRUE(gpu_resize_dyadic_filter_check(two));
    FilterCoeffs negative = two;
    negative.weights[1] = -1;
    EXPECT_FALSE(gpu_resize_dyadic_filter_check(negative));
    FilterCoeffs three = two;
    three.tap_count[1] = 3;
    three.weights.push_back(0);
    EXPECT_FALSE(gpu_resize_dyadic_filter_check(three));
    // Box bit counts.
    const auto eight = gpu_resize_coefficients(2, 16, ResampleFilter::Box);
    EXPECT_EQ(gpu_resize_box_bit_count(*eight), 3u);
    const auto thirds = gpu_resize_coefficients(2, 6, ResampleFilter::Box);
    EXPECT_FALSE(gpu_resize_box_bit_count(*thirds));
    EXPECT_EQ(gpu_resize_box_bit_count(FilterCoeffs{}), 0u);
    // A slice past the weights.
    FilterCoeffs past = two;
    past.weight_offset[1] = 3;
    EXPECT_FALSE(gpu_resize_dyadic_filter_check(past));
    // Table equality: the CPU's Box tables are dyadic, its bilinear thirds are not.
    const auto fk = vellum::ops::vlm_resize::filter_from_resample(ResampleFilter::Box);
    EXPECT_TRUE(gpu_resize_tables_equal(*eight, *vellum::ops::vlm_resize::precompute_coeffs_f64(2, 16, fk.kernel, fk.support)));
    const auto bk = vellum::ops::vlm_resize::filter_from_resample(ResampleFilter::Bilinear);
    EXPECT_FALSE(gpu_resize_tables_equal(*gpu_resize_coefficients(3, 7, ResampleFilter::Bilinear),
                                         *vellum::ops::vlm_resize::precompute_coeffs_f64(3, 7, bk.kernel, bk.support)));
}

}  // namespace
