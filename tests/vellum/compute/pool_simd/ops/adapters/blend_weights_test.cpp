#include "vellum/compute/pool_simd/ops/adapters/blend_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/chops_rows.hpp"
#include "vellum/ops/combine_kernels.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops;
using vellum::ops::combine_kernels::blend_sample;

struct RowSet {
    std::string name;
    const kernels::ChopsRows* rows;
};

std::vector<RowSet> row_sets() {
    std::vector<RowSet> s = {{"scalar", &kernels::scalar_chops_rows()}};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (kernels::vector_rows_supported()) s.push_back({"vector", &kernels::vector_chops_rows()});
#endif
    return s;
}

// Whether each weight has a fixed-point form, and when it has, that the form gives
// the CPU's byte for every (a, b) pair through both row sets.
TEST(SimdBlendWeights, ProvedFormsEqualTheCpuOverEveryBytePair) {
    struct Case {
        double alpha;
        bool proved;
    };
    const Case cases[] = {
        {0.5, true},  {0.25, true},  {0.1, true},     // the f64 roundings never cross a whole number wrongly
        {0.3, false}, {0.7, false},                   // 0.7·a + 0.3·b lands below whole numbers it should reach
        {0.0, false}, {1.0, false},                   // a weight of 1 needs 2^15, outside 16 bits
        {-0.5, false}, {1.7, false},                  // one weight above 1 in magnitude
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    std::vector<std::uint8_t> a(65536), b(65536), out(65536);
    for (std::size_t i = 0; i < 65536; ++i) a[i] = static_cast<std::uint8_t>(i >> 8), b[i] = static_cast<std::uint8_t>(i);
    for (const auto& c : cases) {
        const double one_minus = 1.0 - c.alpha;
        const auto fixed = adapters::prove_fixed_blend(one_minus, c.alpha);
        ASSERT_EQ(fixed.has_value(), c.proved) << "alpha " << c.alpha;
        if (!fixed) continue;
        for (const auto& [name, rows] : row_sets()) {
            rows->blend_fixed(a.data(), b.data(), out.data(), out.size(), fixed->wa, fixed->wb, fixed->bias);
            for (std::size_t i = 0; i < 65536; ++i)
                ASSERT_EQ(out[i], blend_sample(one_minus, c.alpha, a[i], b[i]))
                    << name << " alpha " << c.alpha << " a " << int{a[i]} << " b " << int{b[i]};
        }
    }
}

// Weights picked at random: every one proved is exact over every pair, and the
// remembered answer is the proof's for weights asked in turn.
TEST(SimdBlendWeights, RandomWeightsAreExactWhenProvedAndRemembered) {
    std::mt19937 g(71);
    std::uniform_real_distribution<double> d(0.0, 1.0);
    std::vector<std::uint8_t> a(65536), b(65536), out(65536);
    for (std::size_t i = 0; i < 65536; ++i) a[i] = static_cast<std::uint8_t>(i >> 8), b[i] = static_cast<std::uint8_t>(i);
    const auto& rows = kernels::chops_rows();
    for (int k = 0; k < 12; ++k) {
        const double alpha = k % 3 == 0 ? std::ldexp(std::floor(d(g) * 64.0), -6) : d(g);  // some dyadic
        const auto fixed = adapters::prove_fixed_blend(1.0 - alpha, alpha);
        for (int again = 0; again < 2; ++again) {
            const auto cached = adapters::fixed_blend_for(1.0 - alpha, alpha);
            ASSERT_EQ(cached.has_value(), fixed.has_value()) << alpha;
            if (fixed) {
                EXPECT_EQ(cached->bias, fixed->bias) << alpha;
            }
        }
        if (k % 3 == 0 && alpha > 0.0) {
            EXPECT_TRUE(fixed.has_value()) << alpha;  // multiples of 1/64 are exact
        }
        if (!fixed) continue;
        rows.blend_fixed(a.data(), b.data(), out.data(), out.size(), fixed->wa, fixed->wb, fixed->bias);
        for (std::size_t i = 0; i < 65536; ++i)
            ASSERT_EQ(out[i], blend_sample(1.0 - alpha, alpha, a[i], b[i])) << alpha << " at " << i;
    }
}

// Every row length 0..70 written over the first operand: only its n bytes change.
TEST(SimdBlendWeights, FixedRowTouchesOnlyItsBytes) {
    const auto fixed = adapters::prove_fixed_blend(0.9, 0.1);
    ASSERT_TRUE(fixed.has_value());
    std::mt19937 g(73);
    for (const auto& [name, rows] : row_sets())
        for (std::size_t n = 0; n <= 70; ++n) {
            std::vector<std::uint8_t> a(n + 2), b(n);
            for (auto& v : a) v = static_cast<std::uint8_t>(g());
            for (auto& v : b) v = static_cast<std::uint8_t>(g());
            const std::vector<std::uint8_t> before = a;
            rows->blend_fixed(a.data() + 1, b.data(), a.data() + 1, n, fixed->wa, fixed->wb, fixed->bias);
            ASSERT_EQ(a.front(), before.front()) << name << " n " << n;
            ASSERT_EQ(a.back(), before.back()) << name << " n " << n;
            for (std::size_t i = 0; i < n; ++i)
                ASSERT_EQ(a[1 + i], blend_sample(0.9, 0.1, before[1 + i], b[i])) << name << " n " << n << " at " << i;
        }
}

}  // namespace
