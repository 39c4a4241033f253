/*
 * Pins the fixed-point helpers to exact results. It covers 16.16 multiply and divide with their
 * rounding and zero-divisor saturation, 26.6 pixel rounding, overflow-checked size arithmetic and
 * saturating float-to-integer casts. It also checks a 64-bit multiply-divide, and vector length
 * and normalisation against std::hypot over seeded random inputs. Each table prints its inputs on
 * failure.
 */
#include "lettrine/fixed.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

namespace fx = lettrine::fixed;

// mul_fix(a, b) is a * b / 65536 rounded half away from zero, kept in 32 bits. For example,
// 0x18000 * 0x18000 is 1.5 * 1.5 = 2.25 = 0x24000. In the last case 2^30 * 2^18 = 2^48, and
// shifting that down gives 2^32, which leaves 0.
TEST(Fixed, MulFixRoundsHalfAwayFromZero) {
    struct Case {
        std::int32_t a, b, want;
    };
    const Case cases[] = {
        {0x10000, 0x10000, 0x10000},
        {0x18000, 0x18000, 0x24000},    // 1.5 * 1.5
        {1, 0x8000, 1},                 // 0.5 ulp rounds up
        {-1, 0x8000, -1},               // and away from zero when negative
        {1, 0x7FFF, 0},
        {-1, 0x7FFF, 0},
        {-0x10000, 0x20000, -0x20000},
        {0x7FFFFFFF, 0x10000, 0x7FFFFFFF},
        {std::numeric_limits<std::int32_t>::min(), 0x10000, std::numeric_limits<std::int32_t>::min()},
        {0x40000000, 0x40000, 0},  // 2^46 >> 16 = 2^30 * 4 wraps to 0 in 32 bits
    };
    for (const Case& c : cases) EXPECT_EQ(fx::mul_fix(c.a, c.b), c.want) << c.a << " * " << c.b;
}

// div_fix(a, b) is a * 65536 / b rounded half away from zero, with the sign taken from both
// operands. A zero divisor saturates to ±0x7FFFFFFF by the sign of a, and 0 / 0 is the positive
// limit.
TEST(Fixed, DivFixRoundsAndSaturatesOnZero) {
    struct Case {
        std::int32_t a, b, want;
    };
    const Case cases[] = {
        {0x10000, 0x20000, 0x8000},
        {1, 3, 0x5555},           // 65536/3 = 21845.33
        {2, 3, 0xAAAB},           // 43690.67 rounds up
        {-2, 3, -0xAAAB},
        {2, -3, -0xAAAB},
        {-2, -3, 0xAAAB},
        {5, 0, 0x7FFFFFFF},
        {-5, 0, -0x7FFFFFFF},
        {0, 0, 0x7FFFFFFF},
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min(), 0x10000},
    };
    for (const Case& c : cases) EXPECT_EQ(fx::div_fix(c.a, c.b), c.want) << c.a << " / " << c.b;
}

// Values are 26.6, so 64 is one pixel: floor clears the low six bits, ceil rounds up to the next
// multiple of 64, and round goes to the nearest one. For example, 32 rounds to 64 but -32 rounds
// to 0, and -33 rounds to -64.
TEST(Fixed, PixelRounding) {
    struct Case {
        std::int32_t v, round, floor, ceil;
    };
    const Case cases[] = {
        {0, 0, 0, 0},       {31, 0, 0, 64},    {32, 64, 0, 64},     {63, 64, 0, 64},
        {64, 64, 64, 64},   {-1, 0, -64, 0},   {-32, 0, -64, 0},    {-33, -64, -128 + 64, -0},
        {-65, -64, -128, -64},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fx::pix_round(c.v), c.round) << c.v;
        EXPECT_EQ(fx::pix_floor(c.v), c.floor) << c.v;
        EXPECT_EQ(fx::pix_ceil(c.v), c.ceil) << c.v;
    }
    // Near the top the sums wrap instead of overflowing.
    EXPECT_EQ(fx::pix_round(0x7FFFFFFF), std::numeric_limits<std::int32_t>::min());
}

// checked_size_mul and checked_size_add give no value when the 64-bit result would overflow: 2^32
// * 2^31 = 2^63 fits, but 2^64 does not. saturating_cast clamps to the target range, maps NaN to 0
// and truncates toward zero, so -2.9 becomes -2.
TEST(Fixed, CheckedSizesAndSaturatingCasts) {
    EXPECT_EQ(fx::checked_size_mul(1ull << 32, 1ull << 31), 1ull << 63);
    EXPECT_FALSE(fx::checked_size_mul(1ull << 32, 1ull << 32));
    EXPECT_FALSE(fx::checked_size_add(~0ull, 1));
    EXPECT_EQ(fx::checked_size_add(~0ull - 1, 1), ~0ull);
    EXPECT_EQ(fx::saturating_cast<std::int32_t>(1e20), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(fx::saturating_cast<std::int32_t>(-1e20), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(fx::saturating_cast<std::int32_t>(std::nan("")), 0);
    EXPECT_EQ(fx::saturating_cast<std::int32_t>(-2.9), -2);
    EXPECT_EQ(fx::saturating_cast<std::uint16_t>(-1.0f), 0);
    EXPECT_EQ(fx::saturating_cast<std::uint16_t>(70000.0f), 65535);
}

// lt_mul_div_long(a, b, c) rounds a * b / c half away from zero with the sign of all three: -3 *
// -5 / -2 = -7.5 gives -8. A zero divisor saturates to ±0x7FFFFFFF, and 2^40 * 2^20 passes through
// 2^60 before the divide.
TEST(Fixed, MulDivLong) {
    EXPECT_EQ(fx::lt_mul_div_long(-3, 5, 2), -8);  // 7.5 rounded away from zero
    EXPECT_EQ(fx::lt_mul_div_long(3, 5, 2), 8);
    EXPECT_EQ(fx::lt_mul_div_long(3, 5, -2), -8);
    EXPECT_EQ(fx::lt_mul_div_long(-3, -5, -2), -8);
    EXPECT_EQ(fx::lt_mul_div_long(7, 1, 3), 2);
    EXPECT_EQ(fx::lt_mul_div_long(5, 6, 0), 0x7FFFFFFF);
    EXPECT_EQ(fx::lt_mul_div_long(-5, 6, 0), -0x7FFFFFFF);
    EXPECT_EQ(fx::lt_mul_div_long(1ll << 40, 1ll << 20, 1ll << 30), 1ll << 30);
    // The most negative value has a magnitude; nothing traps.
    EXPECT_EQ(fx::lt_mul_div_long(std::numeric_limits<std::int64_t>::min(), 1, -1),
              std::numeric_limits<std::int64_t>::min());
}

// Random coordinates span 1 to 30 bits in all four quadrants, and the result may miss std::hypot
// by 1 unit plus 2e-7 of the length.
TEST(Fixed, VectorLengthIsWithinOneOfTheTrueLength) {
    EXPECT_EQ(fx::lt_vector_length_long(3, 4), 5);
    EXPECT_EQ(fx::lt_vector_length_long(-3, 4), 5);
    EXPECT_EQ(fx::lt_vector_length_long(0, -7), 7);
    EXPECT_EQ(fx::lt_vector_length_long(-9, 0), 9);
    EXPECT_EQ(fx::lt_vector_length_long(0, 0), 0);
    EXPECT_EQ(fx::lt_vector_length_long(0x10000, 0x10000), 92682);  // sqrt(2) * 65536 = 92681.9
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        const int bits = 1 + static_cast<int>(rng() % 30);
        std::uniform_int_distribution<std::int64_t> d(-(1ll << bits), 1ll << bits);
        const std::int64_t x = d(rng);
        const std::int64_t y = d(rng);
        const double want = std::hypot(static_cast<double>(x), static_cast<double>(y));
        const auto got = fx::lt_vector_length_long(x, y);
        // Four quadrants and every scale land within the CORDIC's error.
        ASSERT_LE(std::abs(static_cast<double>(got) - want), 1.0 + want * 2e-7) << x << "," << y;
    }
}

// lt_vector_norm_len returns a 16.16 unit vector and the length together, with all zeros for the
// zero vector. The random loop skips axis-aligned inputs, which the exact cases above cover, and
// allows 4 units on each component.
TEST(Fixed, VectorNormLenGivesAUnitVectorAndTheLength) {
    const auto axis = fx::lt_vector_norm_len(0, -5);
    EXPECT_EQ(axis.nx, 0);
    EXPECT_EQ(axis.ny, -0x10000);
    EXPECT_EQ(axis.length, 5);
    const auto xaxis = fx::lt_vector_norm_len(-9, 0);
    EXPECT_EQ(xaxis.nx, -0x10000);
    EXPECT_EQ(xaxis.length, 9);
    const auto zero = fx::lt_vector_norm_len(0, 0);
    EXPECT_EQ(zero.nx, 0);
    EXPECT_EQ(zero.ny, 0);
    EXPECT_EQ(zero.length, 0);

    std::mt19937 rng(11);
    for (int i = 0; i < 20000; ++i) {
        const int bits = 1 + static_cast<int>(rng() % 29);
        std::uniform_int_distribution<std::int32_t> d(-(1 << bits), 1 << bits);
        const std::int32_t x = d(rng);
        const std::int32_t y = d(rng);
        if (x == 0 || y == 0) continue;
        const auto r = fx::lt_vector_norm_len(x, y);
        const double len = std::hypot(static_cast<double>(x), static_cast<double>(y));
        ASSERT_LE(std::abs(r.length - len), 1.0 + len * 1e-4) << x << "," << y;
        ASSERT_NEAR(r.nx, 65536.0 * x / len, 4.0) << x << "," << y;
        ASSERT_NEAR(r.ny, 65536.0 * y / len, 4.0) << x << "," << y;
    }
}
