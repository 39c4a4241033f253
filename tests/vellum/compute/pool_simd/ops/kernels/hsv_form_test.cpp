#include "vellum/compute/pool_simd/ops/kernels/hsv_form.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/ops/convert.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

TEST(SimdHsvForm, IsProvedAndListsTheHuesTheFloatStepsLower) {
    const HsvForm* form = hsv_form();
    ASSERT_NE(form, nullptr);
    // (0, 2, 5): hue 255 * 18 / 30 = 153 exactly, which the CPU's float steps
    // give as 152; (0, 0, 255): 170 exactly, kept.
    EXPECT_TRUE(form->lowers(153));
    EXPECT_FALSE(form->lowers(170));
    EXPECT_FALSE(form->lowers(0));
    struct Case {
        std::uint8_t r, g, b;
    };
    for (const Case c : {Case{0, 2, 5}, Case{2, 5, 0}, Case{0, 14, 17}, Case{0, 0, 255}, Case{10, 20, 30},
                         Case{255, 0, 1}, Case{7, 7, 7}, Case{0, 0, 0}, Case{200, 200, 0}}) {
        EXPECT_EQ(hsv_form_pixel(*form, c.r, c.g, c.b), vellum::ops::convert::rgb_to_hsv(c.r, c.g, c.b))
            << int{c.r} << "," << int{c.g} << "," << int{c.b};
    }
}

// The check is what makes the form safe to use: it refuses the form with any one
// hue moved in or out of the list (a list taken on trust would be one of these).
TEST(SimdHsvForm, CheckRefusesAFormWithOneHueMovedInOrOut) {
    const HsvForm* form = hsv_form();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(hsv_form_holds(*form));
    EXPECT_FALSE(hsv_form_holds(HsvForm{}));
    for (const std::uint32_t x : {153u, 1u, 88u, 85u, 170u}) {
        HsvForm moved = *form;
        moved.down[x / 8] ^= static_cast<std::uint8_t>(1u << (x % 8));
        EXPECT_FALSE(hsv_form_holds(moved)) << "hue " << x;
    }
}

// The vector rows run in two encodings (VEX where the processor has the
// x86-64-v3 set); both give the CPU's bytes on colours that reach every hue
// (smallest channel 0) in rows of every partial-group length.
TEST(SimdHsvForm, VectorRowsInBothEncodingsGiveTheCpuBytes) {
    std::vector<std::uint8_t> in;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            for (const std::uint8_t px : {std::uint8_t{0}, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                          static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), std::uint8_t{0}})
                in.push_back(px);
    const std::size_t n = in.size() / 3;
    std::vector<std::uint8_t> want(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto hsv = vellum::ops::convert::rgb_to_hsv(in[3 * i], in[3 * i + 1], in[3 * i + 2]);
        std::copy(hsv.begin(), hsv.end(), want.begin() + static_cast<std::ptrdiff_t>(3 * i));
    }
    for (const bool baseline : {false, true}) {
        pictor::cpu::force_baseline_for_tests(baseline);
        const HsvRows& rows = hsv_rows();
        std::vector<std::uint8_t> got(3 * n, 0xA5);
        // Rows of 1 to 17 pixels, then the rest in one.
        std::size_t at = 0;
        for (std::size_t len = 1; len <= 17; ++len, at += len - 1) rows.convert(in.data() + 3 * at, 3, got.data() + 3 * at, len);
        rows.convert(in.data() + 3 * at, 3, got.data() + 3 * at, n - at);
        EXPECT_EQ(got, want) << (baseline ? "baseline" : "processor's own") << " encoding";
    }
    pictor::cpu::force_baseline_for_tests(false);
}

}  // namespace
