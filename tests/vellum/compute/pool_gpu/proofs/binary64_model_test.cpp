// The integer binary64 model against the host's own IEEE arithmetic: rounding of
// wide integers, ordered accumulation of products (fused and separate) and the
// single roundings to f32 and i32.
#include "vellum/compute/pool_gpu/proofs/binary64_model.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include "tests/vellum/compute/pool_gpu/proofs/proof_helpers.hpp"

namespace {

using namespace vellum::compute::pool_gpu;

constexpr u128 ONE = 1;

using proof_test::value_of;

// A double as a model state (exact: its significand and lowest-bit exponent).
OrderedF64 state_of(double d) {
    if (d == 0.0) return OrderedF64{0, 0, std::signbit(d), F64Kind::Finite};
    int e = 0;
    const double frac = std::frexp(std::fabs(d), &e);
    const auto m = static_cast<std::uint64_t>(std::ldexp(frac, 53));
    return OrderedF64{m, e - 53, d < 0, F64Kind::Finite};
}

TEST(GpuBinary64Model, RoundingMatchesTheHostOnRandomIntegers) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t m = rng() >> (rng() % 64);
        // Exponents covering subnormal results, normal ones and overflow.
        const std::int64_t s = static_cast<std::int64_t>(rng() % 2300) - 1200;
        const bool neg = (rng() & 1) != 0;
        if (m == 0) continue;  // the model's zero is +0 whatever the sign
        const auto r = gpu_f64_ordered_round(m, s, neg);
        ASSERT_TRUE(r.has_value());
        // One rounding on the host: the integer to double is exact below 2^53,
        // otherwise the ldexp that follows is exact unless the result is subnormal.
        double expect;
        if (m < (std::uint64_t{1} << 53) || s > -1000) {
            expect = std::ldexp(static_cast<double>(m), static_cast<int>(s));
        } else {
            continue;  // two roundings on the host: no oracle
        }
        if (neg) expect = -expect;
        const double got = value_of(*r);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expect))
            << static_cast<unsigned long long>(m) << " * 2^" << s;
    }
}

TEST(GpuBinary64Model, RoundingEdges) {
    // A right shift of exactly 128 bits into the subnormal units rounds to one unit
    // only above half of it; a left shift of 128 bits is undecidable.
    const auto above = gpu_f64_ordered_round((ONE << 127) + 1, -1074 - 128, false);
    ASSERT_TRUE(above);
    EXPECT_EQ(above->magnitude, 1u);
    EXPECT_EQ(above->exponent, -1074);
    const auto half = gpu_f64_ordered_round(ONE << 127, -1074 - 128, true);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->magnitude, 0u);
    EXPECT_TRUE(half->negative);
    EXPECT_FALSE(gpu_f64_ordered_round(1, std::int64_t{1} << 50, false));
    // The largest finite value and the carry past it.
    const auto max = gpu_f64_ordered_round((ONE << 53) - 1, 971, false);
    ASSERT_TRUE(max);
    EXPECT_EQ(value_of(*max), 1.7976931348623157e308);
    const auto over = gpu_f64_ordered_round((ONE << 54) - 1, 970, true);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->kind, F64Kind::Infinity);
    EXPECT_TRUE(over->negative);
    // Just below the smallest normal rounds up into it.
    const auto up = gpu_f64_ordered_round((ONE << 53) - 1, -1075, false);
    ASSERT_TRUE(up);
    EXPECT_EQ(value_of(*up), 0x1p-1022);
}

TEST(GpuBinary64Model, OrderedAddMatchesFusedAndSeparateHostArithmetic) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> weight(-1.5, 1.5);
    for (int i = 0; i < 100000; ++i) {
        const int scale = static_cast<int>(rng() % 80) - 40;
        const double acc = std::ldexp(weight(rng), static_cast<int>(rng() % 60) - 30);
        const double w = weight(rng);
        const float s = static_cast<float>(std::ldexp(weight(rng), scale));
        const bool separate = (rng() & 1) != 0;
        if (w == 0.0 || s == 0.0f) continue;
        // The exact product of the significands.
        const OrderedF64 ws = state_of(w), ss = state_of(static_cast<double>(s));
        const u128 p = ws.magnitude * ss.magnitude;
        const auto got = gpu_f64_ordered_add_product(state_of(acc), p, ws.exponent + ss.exponent,
                                                     ws.negative != ss.negative, separate);
        ASSERT_TRUE(got);
        double expect;
        if (separate) {
            const double prod = w * static_cast<double>(s);
            expect = acc + prod;
        } else {
            expect = std::fma(w, static_cast<double>(s), acc);
        }
        ASSERT_EQ(std::bit_cast<std::uint64_t>(value_of(*got) + 0.0), std::bit_cast<std::uint64_t>(expect + 0.0))
            << acc << " + " << w << " * " << s << (separate ? " separate" : " fused");
    }
}

TEST(GpuBinary64Model, SpecialStates) {
    const OrderedF64 inf{0, 0, false, F64Kind::Infinity};
    const OrderedF64 nan{0, 0, false, F64Kind::NaN};
    // An infinite state absorbs finite products; NaN stays.
    EXPECT_EQ(gpu_f64_ordered_add_product(inf, 3, 0, true, false), inf);
    EXPECT_EQ(gpu_f64_ordered_add_product(nan, 3, 0, false, true), nan);
    // A separate product that overflows meets an infinity of the other sign: NaN.
    const auto both = gpu_f64_ordered_add_product(inf, (ONE << 53) - 1, 1000, true, true);
    ASSERT_TRUE(both);
    EXPECT_EQ(both->kind, F64Kind::NaN);
    // An overflowing separate product replaces a finite state.
    const auto big = gpu_f64_ordered_add_product(state_of(1.0), 1, 2000, false, true);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->kind, F64Kind::Infinity);
    // A zero product leaves the state as it is.
    EXPECT_EQ(gpu_f64_ordered_add_product(state_of(2.5), 0, 0, true, false), state_of(2.5));
}

TEST(GpuBinary64Model, SingleRoundingToF32MatchesTheHost) {
    std::mt19937_64 rng(3);
    for (int i = 0; i < 100000; ++i) {
        const std::uint64_t m = (rng() >> 11) >> (rng() % 53);  // below 2^53: exact as a double
        const std::int64_t e = static_cast<std::int64_t>(rng() % 340) - 200;
        const bool neg = (rng() & 1) != 0;
        const auto got = gpu_f64_u128_integer_to_f32(m, neg, e);
        ASSERT_TRUE(got);
        const double exact = std::ldexp(static_cast<double>(m), static_cast<int>(e));
        const float expect = static_cast<float>(neg ? -exact : exact);
        if (m == 0) {
            EXPECT_EQ(*got, neg ? 0x80000000u : 0u);  // the given sign, unlike the host's +0 sum
            continue;
        }
        ASSERT_EQ(*got, std::bit_cast<std::uint32_t>(expect)) << m << " * 2^" << e;
    }
    // Two's complement sums: zero is +0, the most negative value is undecidable.
    EXPECT_EQ(gpu_f64_integer_to_f32(0, -5), 0u);
    EXPECT_EQ(gpu_f64_integer_to_f32(-3, -1), std::bit_cast<std::uint32_t>(-1.5f));
    EXPECT_FALSE(gpu_f64_integer_to_f32(static_cast<i128>(ONE << 127), 0));
    // Far below the smallest subnormal: a zero of the sum's sign.
    EXPECT_EQ(gpu_f64_u128_integer_to_f32(1, true, -300), 0x80000000u);
    // Half of the smallest subnormal ties to even (zero), just above rounds up.
    EXPECT_EQ(gpu_f64_u128_integer_to_f32(1, false, -150), 0u);
    EXPECT_EQ(gpu_f64_u128_integer_to_f32(3, false, -151), 1u);
}

TEST(GpuBinary64Model, IntegerRoundingHalfAwayFromZero) {
    struct Case {
        i128 sum;
        std::int64_t e_min;
        std::optional<std::uint32_t> word;
    };
    const Case cases[] = {
        {5, -1, 3u},                     // 2.5 -> 3
        {-5, -1, 0xfffffffdu},           // -2.5 -> -3
        {3, -2, 1u},                     // 0.75 -> 1
        {1, -2, 0u},                     // 0.25 -> 0
        {-1, 31, 0x80000000u},           // -2^31 stored as its own word
        {1, 31, std::nullopt},           // 2^31 does not fit
        {-3, 31, std::nullopt},          // -3 * 2^31 does not fit
        {1, -200, 0u},                   // shifted out entirely
        {0x7fffffff, 0, 0x7fffffffu},
        {0, 0, 0u},
        {static_cast<i128>(ONE << 127), 0, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(gpu_i_f64_integer_to_i32(c.sum, c.e_min), c.word);
}

TEST(GpuBinary64Model, SignMagnitudeAddition) {
    u128 sum = 0;
    bool neg = false;
    ASSERT_TRUE(sign_magnitude_add(sum, neg, 5, true));   // zero sum takes the term's sign
    EXPECT_TRUE(neg);
    ASSERT_TRUE(sign_magnitude_add(sum, neg, 5, false));  // cancels, keeps its sign
    EXPECT_EQ(sum, 0u);
    EXPECT_TRUE(neg);
    ASSERT_TRUE(sign_magnitude_add(sum, neg, 2, false));
    EXPECT_FALSE(neg);
    ASSERT_TRUE(sign_magnitude_add(sum, neg, 7, true));   // larger magnitude wins
    EXPECT_EQ(sum, 5u);
    EXPECT_TRUE(neg);
    sum = ~u128{0};
    EXPECT_FALSE(sign_magnitude_add(sum, neg, 1, true));  // carry out of 128 bits
    // Shift helpers never shift by 128 or more.
    EXPECT_EQ(u128_shl(1, 128), 0u);
    EXPECT_EQ(u128_shr(~u128{0}, 200), 0u);
    EXPECT_EQ(u128_shr_round_even(3, 1), 2u);  // 1.5 -> 2
    EXPECT_EQ(u128_shr_round_even(5, 1), 2u);  // 2.5 -> 2
    EXPECT_EQ(u128_bit_length(ONE << 100), 101u);
}

}  // namespace
