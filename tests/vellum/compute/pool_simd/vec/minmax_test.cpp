/*
 * Checks integer min and max and the floating min_num and max_num of each half type H. Integer
 * lanes are compared against std::min and std::max. Float lanes are compared against the two
 * scalar models, first on fixed pairs of signed zeros, NaNs and infinities, then on random lane
 * pairs.
 */
#include "halves.hpp"

#include <algorithm>

namespace {

template <class H>
class VecMinMax : public ::testing::Test {};
TYPED_TEST_SUITE(VecMinMax, Halves, HalfNames);

TYPED_TEST(VecMinMax, IntegerMinMaxCompareLaneValues) {
    using H = TypeParam;
    each_type<typename H::u8x16, typename H::u16x8, typename H::i16x8, typename H::u32x4, typename H::i32x4>(
        []<class V>(std::type_identity<V>) {
            using T = vv::lane_t<V>;
            for_random_pairs<T, V::lanes>([](const auto& a, const auto& b) {
                std::array<T, V::lanes> lo, hi;
                for (std::size_t i = 0; i < V::lanes; ++i) {
                    // std::min runs on the lane type, so signed and unsigned order both count: -1
                    // is below 1 for i16, but 0xFFFF is above 1 for u16.
                    lo[i] = std::min(a[i], b[i]);
                    hi[i] = std::max(a[i], b[i]);
                }
                const V va = H::template load<V>(a.data()), vb = H::template load<V>(b.data());
                EXPECT_TRUE(same_lanes(lanes_of(min(va, vb)), lo));
                EXPECT_TRUE(same_lanes(lanes_of(max(va, vb)), hi));
            });
        });
}

// The model: a number beats NaN, -0 is below +0, else the usual order.
template <class T>
T model_min_num(T a, T b) {
    // A NaN in either argument yields the other one, so only a pair of NaNs gives NaN.
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    // With NaN ruled out, equal values can differ only as -0 and +0, and the sign bit decides: min
    // of 0.0 and -0.0 gives -0.0 in either order.
    if (a == b) return std::signbit(a) ? a : b;
    return a < b ? a : b;
}
template <class T>
T model_max_num(T a, T b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    // This mirrors the min rule: max of -0.0 and 0.0 returns the +0.0 in b.
    if (a == b) return std::signbit(a) ? b : a;
    return a > b ? a : b;
}

TYPED_TEST(VecMinMax, FloatMinMaxOrderSignedZerosAndPreferNumbers) {
    using H = TypeParam;
    each_type<typename H::f32x4, typename H::f64x2>([]<class V>(std::type_identity<V>) {
        using T = vv::lane_t<V>;
        // Both argument orders of the cases the rules are about, then random lanes.
        const T nan = std::numeric_limits<T>::quiet_NaN(), inf = std::numeric_limits<T>::infinity();
        // The pairs with -inf and -0.0 against NaN check that a number wins even when it is an
        // extreme or a negative zero; {2, 2} covers plain equality.
        const std::vector<std::pair<T, T>> cases = {{T(-0.0), T(0.0)}, {T(0.0), T(-0.0)}, {nan, T(1)},
                                                    {T(1), nan},       {nan, nan},         {-inf, nan},
                                                    {T(-0.0), nan},    {inf, -inf},        {T(2), T(2)}};
        for (const auto& [x, y] : cases) {
            const V a = H::template set1<V>(x), b = H::template set1<V>(y);
            // Only lane 0 is read because set1 fills every lane with the same value.
            EXPECT_TRUE(same_lane(lanes_of(min_num(a, b))[0], model_min_num(x, y))) << x << " " << y;
            EXPECT_TRUE(same_lane(lanes_of(max_num(a, b))[0], model_max_num(x, y))) << x << " " << y;
        }
        // The zero's sign is checked directly for the argument orders where taking the first
        // operand would give the wrong zero.
        EXPECT_TRUE(std::signbit(lanes_of(min_num(H::template set1<V>(T(0.0)), H::template set1<V>(T(-0.0))))[0]));
        EXPECT_FALSE(std::signbit(lanes_of(max_num(H::template set1<V>(T(-0.0)), H::template set1<V>(T(0.0))))[0]));
        for_random_pairs<T, V::lanes>([](const auto& a, const auto& b) {
            std::array<T, V::lanes> lo, hi;
            for (std::size_t i = 0; i < V::lanes; ++i) {
                lo[i] = model_min_num(a[i], b[i]);
                hi[i] = model_max_num(a[i], b[i]);
            }
            const V va = H::template load<V>(a.data()), vb = H::template load<V>(b.data());
            EXPECT_TRUE(same_lanes(lanes_of(min_num(va, vb)), lo));
            EXPECT_TRUE(same_lanes(lanes_of(max_num(va, vb)), hi));
        });
    });
}

}  // namespace
