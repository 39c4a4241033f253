#include "vellum/compute/pool_simd/ops/adapters/blend_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/blend_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/ops/combine_kernels.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops;
using namespace vellum::compute::pool_simd::ops::adapters;
using vellum::ops::combine_kernels::blend_sample;

// Every (a, b) pair in rows of 1 to 300 samples (every tail length, runs past
// 256), through the scalar rows and the vector rows in both encodings; bytes past
// each row stay untouched.
void expect_window_rows_give_the_cpu(const kernels::BlendWindow& form, double one_minus, double alpha) {
    std::vector<std::uint8_t> a(65536), b(65536), want(65536);
    for (std::uint32_t i = 0; i < 65536; ++i) {
        // A spread order, so that rows mix flagged and plain pairs.
        const std::uint32_t p = (i * 40503u) & 65535u;
        a[i] = static_cast<std::uint8_t>(p >> 8);
        b[i] = static_cast<std::uint8_t>(p);
        want[i] = blend_sample(one_minus, alpha, a[i], b[i]);
    }
    std::vector<const kernels::BlendRows*> sets = {&kernels::scalar_blend_rows()};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (kernels::vector_rows_supported()) sets.push_back(&kernels::vector_blend_rows());
#endif
    for (const bool baseline : {false, true}) {
        pictor::cpu::force_baseline_for_tests(baseline);
        for (const kernels::BlendRows* rows : sets) {
            std::vector<std::uint8_t> got(65536 + 16, 0xA5);
            std::size_t at = 0;
            for (std::size_t len = 1; at < 65536; len = len % 300 + 1) {
                const std::size_t n = std::min(len, 65536 - at);
                rows->blend_window(a.data() + at, b.data() + at, got.data() + at, n, form);
                at += n;
            }
            for (std::size_t i = 0; i < 65536; ++i)
                ASSERT_EQ(got[i], want[i])
                    << "pair " << int{a[i]} << "," << int{b[i]} << " alpha " << alpha << (baseline ? " baseline" : "");
            for (std::size_t i = 65536; i < got.size(); ++i) ASSERT_EQ(got[i], 0xA5);
        }
    }
    pictor::cpu::force_baseline_for_tests(false);
}

TEST(SimdBlendWindow, ProvedFormsGiveTheCpuOnEveryPair) {
    int proved = 0;
    for (const double alpha : {0.3, 0.7, 1.0 / 3.0, 0.37, 0.123, 0.999, 0.0001}) {
        const double one_minus = 1.0 - alpha;
        const auto form = prove_blend_window(one_minus, alpha);
        if (!form) continue;
        ++proved;
        EXPECT_LE(form->flagged, 65536u / 8) << alpha;
        expect_window_rows_give_the_cpu(form->form, one_minus, alpha);
    }
    // 0.3 is the weight this form is for (no exact fixed-point form has it).
    ASSERT_NE(prove_blend_window(0.7, 0.3), nullptr);
    EXPECT_GE(proved, 1);
}

// The walk over every pair is what makes the form safe: a window one narrower,
// or another bias, leaves a pair the form gets wrong (a form taken on trust would
// be such a form); weights outside [0, 1) and non-finite ones have no form.
TEST(SimdBlendWindow, CheckRefusesANarrowerWindowAndWeightsOutOfRange) {
    const auto proved = prove_blend_window(0.7, 0.3);
    ASSERT_NE(proved, nullptr);
    EXPECT_TRUE(blend_window_holds(proved->form, 0.7, 0.3));
    kernels::BlendWindow narrower = proved->form;
    ASSERT_GT(narrower.window, 0);
    --narrower.window;
    EXPECT_FALSE(blend_window_holds(narrower, 0.7, 0.3));
    kernels::BlendWindow none = proved->form;
    none.window = 0;
    EXPECT_FALSE(blend_window_holds(none, 0.7, 0.3));
    for (const double alpha : {-0.5, 1.5, 2.0, std::nan(""), std::numeric_limits<double>::infinity()})
        EXPECT_EQ(prove_blend_window(1.0 - alpha, alpha), nullptr) << alpha;
    // The kept answer is the proved one.
    const auto kept = blend_window_for(0.7, 0.3);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->form.bias, proved->form.bias);
    EXPECT_EQ(blend_window_for(0.7, 0.3), kept);
}

}  // namespace
