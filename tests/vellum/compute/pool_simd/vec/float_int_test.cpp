/*
 * Checks the conversions between float or double lanes and int32 lanes for both halves. int32 to
 * float must round to nearest, and int32 to double must be exact. Float to int32 must saturate at
 * both ends and send NaN to 0. trunc_i32 rounds toward zero, and round_i32 rounds ties to even
 * whatever the rounding mode is. Each rule is pinned by a few fixed lanes and then checked on
 * random lanes against saturating_cast.
 */
#include "halves.hpp"

#include <cfenv>

#include "pictor/numeric.hpp"

namespace {

namespace num = pictor::numeric;

template <class H>
class VecFloatInt : public ::testing::Test {};
TYPED_TEST_SUITE(VecFloatInt, Halves, HalfNames);

TYPED_TEST(VecFloatInt, IntToFloatRoundsToNearest) {
    using H = TypeParam;
    for_random_pairs<std::int32_t, 4>([](const auto& a, const auto&) {
        std::array<float, 4> want;
        for (std::size_t i = 0; i < 4; ++i) want[i] = static_cast<float>(a[i]);
        EXPECT_TRUE(same_lanes(lanes_of(to_f32(H::template load<typename H::i32x4>(a.data()))), want));
    });
}

// Saturation at both ends, NaN to 0, ties to even; the processor's rounding
// mode (set to upward here) plays no part.
TYPED_TEST(VecFloatInt, FloatToIntSaturatesAndSendsNanToZero) {
    using H = TypeParam;
    using F = typename H::f32x4;
    // NaN gives 0. 2147483648 is 2^31, one past INT32_MAX, so it saturates, and -3e9 saturates
    // low. 2.5 gives 2 under both truncation and ties-to-even.
    const std::array<float, 4> fixed = {std::numeric_limits<float>::quiet_NaN(), 2147483648.0f, -3e9f, 2.5f};
    EXPECT_TRUE(same_lanes(lanes_of(trunc_i32(H::template load<F>(fixed.data()))),
                           std::array<std::int32_t, 4>{0, INT32_MAX, INT32_MIN, 2}));
    EXPECT_TRUE(same_lanes(lanes_of(round_i32(H::template load<F>(fixed.data()))),
                           std::array<std::int32_t, 4>{0, INT32_MAX, INT32_MIN, 2}));
    for (const int mode : {FE_TONEAREST, FE_UPWARD}) {
        // The model below uses only trunc, exact subtraction and fmod, none of which depends on
        // the mode, so any difference under FE_UPWARD comes from the op.
        std::fesetround(mode);
        for_random_pairs<float, 4>([](const auto& a, const auto&) {
            std::array<std::int32_t, 4> t, r;
            for (std::size_t i = 0; i < 4; ++i) {
                t[i] = num::saturating_cast<std::int32_t>(a[i]);
                // Ties to even, worked out without the rounding mode.
                float whole = std::trunc(a[i]);
                const float frac = a[i] - whole;
                // 3.5 gives whole 3 and frac 0.5, and 3 is odd, so the result is 4. 2.5 stays 2.
                // -2.7 gives whole -2 and frac -0.7, so the result is -3.
                if (std::fabs(frac) > 0.5f || (std::fabs(frac) == 0.5f && std::fmod(whole, 2.0f) != 0.0f))
                    whole += frac > 0 ? 1.0f : -1.0f;
                r[i] = num::saturating_cast<std::int32_t>(whole);
            }
            const F v = H::template load<F>(a.data());
            EXPECT_TRUE(same_lanes(lanes_of(trunc_i32(v)), t));
            EXPECT_TRUE(same_lanes(lanes_of(round_i32(v)), r));
        });
    }
    // The rounding mode is process-wide, so it is put back for the tests that follow.
    std::fesetround(FE_TONEAREST);
}

TYPED_TEST(VecFloatInt, IntToDoubleIsExactPerHalf) {
    using H = TypeParam;
    for_random_pairs<std::int32_t, 4>([](const auto& a, const auto&) {
        const auto v = H::template load<typename H::i32x4>(a.data());
        // Every int32 fits exactly in a double, so the model is a plain cast.
        EXPECT_TRUE(same_lanes(lanes_of(to_f64_lo(v)), std::array<double, 2>{double(a[0]), double(a[1])}));
        EXPECT_TRUE(same_lanes(lanes_of(to_f64_hi(v)), std::array<double, 2>{double(a[2]), double(a[3])}));
    });
}

// Doubles to int32: toward zero, saturating at both ends, NaN to 0, the first
// pair's lanes first.
TYPED_TEST(VecFloatInt, DoubleToIntSaturatesAndSendsNanToZero) {
    using H = TypeParam;
    using D = typename H::f64x2;
    // 2147483647.9 truncates to INT32_MAX without saturating, and -2.99 truncates toward zero to
    // -2.
    const std::array<double, 2> a = {std::numeric_limits<double>::quiet_NaN(), 2147483647.9};
    const std::array<double, 2> b = {-3e12, -2.99};
    EXPECT_TRUE(same_lanes(lanes_of(trunc_i32(H::template load<D>(a.data()), H::template load<D>(b.data()))),
                           std::array<std::int32_t, 4>{0, INT32_MAX, INT32_MIN, -2}));
    // 2147483648.0 is the first double past the range, while -2147483648.5 truncates to exactly
    // INT32_MIN. -0.0 gives 0, and 255.999 gives 255.
    const std::array<double, 2> c = {2147483648.0, -2147483648.5};
    const std::array<double, 2> d = {-0.0, 255.999};
    EXPECT_TRUE(same_lanes(lanes_of(trunc_i32(H::template load<D>(c.data()), H::template load<D>(d.data()))),
                           std::array<std::int32_t, 4>{INT32_MAX, INT32_MIN, 0, 255}));
    for_random_pairs<double, 2>([](const auto& x, const auto& y) {
        std::array<std::int32_t, 4> want;
        for (std::size_t i = 0; i < 2; ++i) {
            want[i] = num::saturating_cast<std::int32_t>(x[i]);
            // Lanes of the first vector fill result lanes 0 and 1, and the second fills lanes 2
            // and 3.
            want[i + 2] = num::saturating_cast<std::int32_t>(y[i]);
        }
        EXPECT_TRUE(same_lanes(lanes_of(trunc_i32(H::template load<D>(x.data()), H::template load<D>(y.data()))), want));
    });
}

}  // namespace
