#include "vellum/compute/pool_simd/ops/adapters/hsv_form_proof.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/ops/convert.hpp"
#include "vellum/ops/convert_rows.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
using vellum::compute::pool_simd::ops::adapters::hsv_form;
using vellum::compute::pool_simd::ops::adapters::hsv_form_holds;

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

// With the proved form, the vector rows give the CPU rows' bytes for every
// 24-bit colour (from 3- and 4-byte pixels, rows ending in every partial group),
// and in both encodings and the scalar rows on colours that reach every hue.
TEST(SimdHsvForm, RowsWithTheProvedFormGiveTheCpuBytes) {
    const HsvForm* form = hsv_form();
    ASSERT_NE(form, nullptr);
    constexpr std::size_t ROW = 4099;
    std::vector<std::uint8_t> in3(3 * ROW), in4(4 * ROW), want(3 * ROW), got(3 * ROW + 8);
    const HsvRows& rows = hsv_rows();
    std::size_t n = 0;
    for (std::uint32_t start = 0, row = 0; start < (1u << 24); start += static_cast<std::uint32_t>(n), ++row) {
        n = std::min<std::size_t>(ROW - row % 16, (1u << 24) - start);
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t c = start + static_cast<std::uint32_t>(i);
            for (std::size_t k = 0; k < 3; ++k)
                in3[3 * i + k] = in4[4 * i + k] = static_cast<std::uint8_t>(c >> (16 - 8 * k));
            in4[4 * i + 3] = static_cast<std::uint8_t>(c * 7);
        }
        vellum::ops::convert_rows::hsv_rows(in3.data(), 3, want.data(), n);
        for (const std::size_t source : {std::size_t{3}, std::size_t{4}}) {
            std::fill(got.begin(), got.end(), 0xA5);
            rows.convert_form(source == 3 ? in3.data() : in4.data(), source, got.data(), n, form);
            ASSERT_TRUE(std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(3 * n), got.begin()))
                << "row from colour " << start << " source " << source;
            ASSERT_EQ(got[3 * n], 0xA5);
        }
    }
    std::vector<std::uint8_t> in;
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y)
            for (const std::uint8_t px : {std::uint8_t{0}, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y),
                                          static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), std::uint8_t{0}})
                in.push_back(px);
    const std::size_t count = in.size() / 3;
    std::vector<std::uint8_t> cpu(3 * count);
    vellum::ops::convert_rows::hsv_rows(in.data(), 3, cpu.data(), count);
    for (const bool baseline : {false, true}) {
        pictor::cpu::force_baseline_for_tests(baseline);
        for (const HsvRows* set : {&scalar_hsv_rows(), &hsv_rows()}) {
            std::vector<std::uint8_t> out(3 * count, 0xA5);
            set->convert_form(in.data(), 3, out.data(), count, form);
            EXPECT_EQ(out, cpu) << (baseline ? "baseline" : "processor's own") << " encoding";
        }
    }
    pictor::cpu::force_baseline_for_tests(false);
}

}  // namespace
