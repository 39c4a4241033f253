/*
 * Checks the arithmetic ops of the vector layer against per-lane scalar models, once for the
 * scalar half and once for the native half through the typed suite. Each test walks its vector
 * types with each_type and pushes 300 random pairs, about a third of them edge values, through
 * both the vector op and a model. Lanes are then compared bit for bit, with any NaN matching any
 * NaN. Integer models wrap or clamp in a wider type. Float models use the C++ operator, std::sqrt
 * or std::fma, each rounding once. The mul_add test flips the process-wide baseline switch and
 * sets it back before it returns.
 */
#include "halves.hpp"

#include "pictor/cpu_clones.hpp"
#include "pictor/numeric.hpp"

namespace {

namespace num = pictor::numeric;

template <class H>
class VecArith : public ::testing::Test {};
// Every TYPED_TEST below runs once per half, and HalfNames labels the runs scalar and native.
TYPED_TEST_SUITE(VecArith, Halves, HalfNames);

// Applies a two-operand vector op and its lane model to random pairs.
template <class H, class V, class VecOp, class Model>
void check_binary(VecOp op, Model model) {
    using T = vv::lane_t<V>;
    // The model only ever sees lane i of a and of b, so this check also fails any op that mixes
    // values across lanes.
    for_random_pairs<T, V::lanes>([&](const auto& a, const auto& b) {
        std::array<T, V::lanes> want;
        for (std::size_t i = 0; i < V::lanes; ++i) want[i] = model(a[i], b[i]);
        const auto got = lanes_of(op(H::template load<V>(a.data()), H::template load<V>(b.data())));
        EXPECT_TRUE(same_lanes(got, want));
    });
}

TYPED_TEST(VecArith, IntegerAddSubMulWrap) {
    using H = TypeParam;
    each_type<typename H::u8x16, typename H::u16x8, typename H::i16x8, typename H::u32x4, typename H::i32x4>(
        []<class V>(std::type_identity<V>) {
            using T = vv::lane_t<V>;
            check_binary<H, V>([](V a, V b) { return add(a, b); }, [](T x, T y) { return num::wrapping_add(x, y); });
            check_binary<H, V>([](V a, V b) { return sub(a, b); }, [](T x, T y) { return num::wrapping_sub(x, y); });
            // u8x16 is the only one-byte type listed here, so it is checked for add and sub but
            // not for mul.
            if constexpr (sizeof(T) >= 2)
                check_binary<H, V>([](V a, V b) { return mul(a, b); },
                                   [](T x, T y) { return num::wrapping_mul(x, y); });
        });
}

TYPED_TEST(VecArith, FloatAddSubMulRoundOnce) {
    using H = TypeParam;
    each_type<typename H::f32x4, typename H::f64x2>([]<class V>(std::type_identity<V>) {
        using T = vv::lane_t<V>;
        check_binary<H, V>([](V a, V b) { return add(a, b); }, [](T x, T y) { return x + y; });
        check_binary<H, V>([](V a, V b) { return sub(a, b); }, [](T x, T y) { return x - y; });
        check_binary<H, V>([](V a, V b) { return mul(a, b); }, [](T x, T y) { return x * y; });
        // Division is checked only on the float types; the integer test above has no div.
        check_binary<H, V>([](V a, V b) { return div(a, b); }, [](T x, T y) { return x / y; });
    });
}

// Every lane rounded once: random and edge lanes (negatives, -0, infinities,
// NaN, subnormals) against std::sqrt, and exact squares staying exact.
TYPED_TEST(VecArith, SqrtRoundsOnceAsTheLibrary) {
    using H = TypeParam;
    each_type<typename H::f32x4, typename H::f64x2>([]<class V>(std::type_identity<V>) {
        using T = vv::lane_t<V>;
        for_random_pairs<T, V::lanes>([&](const auto& a, const auto& b) {
            for (const auto& in : {a, b}) {
                std::array<T, V::lanes> want, mag;
                for (std::size_t i = 0; i < V::lanes; ++i) {
                    want[i] = std::sqrt(in[i]);
                    mag[i] = std::fabs(in[i]);
                }
                EXPECT_TRUE(same_lanes(lanes_of(sqrt(H::template load<V>(in.data()))), want));
                for (std::size_t i = 0; i < V::lanes; ++i) want[i] = std::sqrt(mag[i]);
                EXPECT_TRUE(same_lanes(lanes_of(sqrt(H::template load<V>(mag.data()))), want));
            }
        });
        // 6561 is 81 squared, and both are exact in float and double, so a correctly rounded sqrt
        // must return exactly 81.
        const auto sq = lanes_of(sqrt(H::template set1<V>(T(6561))));
        for (T x : sq) EXPECT_EQ(x, T(81));
        // IEEE 754 defines sqrt(-0) as -0; the signbit test tells it from +0, which x == 0 alone
        // would accept.
        const auto nz = lanes_of(sqrt(H::template set1<V>(-T(0))));
        for (T x : nz) EXPECT_TRUE(x == 0 && std::signbit(x));
    });
}

TYPED_TEST(VecArith, SaturatingAddSubClampToTheLaneRange) {
    using H = TypeParam;
    each_type<typename H::u8x16, typename H::u16x8, typename H::i16x8>([]<class V>(std::type_identity<V>) {
        using T = vv::lane_t<V>;
        // The sum is formed in int, where 8- and 16-bit lanes cannot overflow, and then clamped;
        // for example u8 200 + 100 is 300, which clamps to 255.
        check_binary<H, V>([](V a, V b) { return add_sat(a, b); },
                           [](T x, T y) { return num::clamp_cast<T>(int{x} + int{y}); });
        check_binary<H, V>([](V a, V b) { return sub_sat(a, b); },
                           [](T x, T y) { return num::clamp_cast<T>(int{x} - int{y}); });
    });
}

TYPED_TEST(VecArith, MulHiIsTheUpperHalfOfTheExactProduct) {
    using H = TypeParam;
    each_type<typename H::u16x8, typename H::i16x8>([]<class V>(std::type_identity<V>) {
        using T = vv::lane_t<V>;
        // The exact product of two 16-bit lanes fits in int64, and shifting it right by 16 keeps
        // the upper half; for example i16 -32768 * -32768 is 2^30, giving 0x4000.
        check_binary<H, V>([](V a, V b) { return mul_hi(a, b); },
                           [](T x, T y) { return static_cast<T>((std::int64_t{x} * std::int64_t{y}) >> 16); });
    });
}

TYPED_TEST(VecArith, AvgRoundIsTheMeanRoundedUp) {
    using H = TypeParam;
    each_type<typename H::u8x16, typename H::u16x8>([]<class V>(std::type_identity<V>) {
        using T = vv::lane_t<V>;
        // The sum is taken in 32 bits so it cannot overflow: u8 255 and 0 give (255 + 0 + 1) >> 1
        // = 128, which is the mean rounded up.
        check_binary<H, V>([](V a, V b) { return avg_round(a, b); },
                           [](T x, T y) { return static_cast<T>((std::uint32_t{x} + y + 1) >> 1); });
    });
}

TYPED_TEST(VecArith, ShiftsAreLogicalForUnsignedAndArithmeticForSigned) {
    using H = TypeParam;
    each_type<typename H::u16x8, typename H::i16x8, typename H::u32x4, typename H::i32x4>(
        []<class V>(std::type_identity<V>) {
            using T = vv::lane_t<V>;
            using U = std::make_unsigned_t<T>;
            // The widest legal shift count: 15 for 16-bit lanes, 31 for 32-bit lanes.
            constexpr int top = 8 * sizeof(T) - 1;
            auto check = [&]<int N>(std::integral_constant<int, N>) {
                for_random_pairs<T, V::lanes>([](const auto& a, const auto&) {
                    std::array<T, V::lanes> l, r;
                    for (std::size_t i = 0; i < V::lanes; ++i) {
                        // The left-shift model works in the unsigned type, so bits pushed past the
                        // top drop off the same way for signed and unsigned lanes.
                        l[i] = static_cast<T>(static_cast<U>(static_cast<U>(a[i]) << N));
                        r[i] = static_cast<T>(a[i] >> N);  // arithmetic for signed lanes
                    }
                    const V v = H::template load<V>(a.data());
                    EXPECT_TRUE(same_lanes(lanes_of(H::template shl<N>(v)), l)) << "shl " << N;
                    EXPECT_TRUE(same_lanes(lanes_of(H::template shr<N>(v)), r)) << "shr " << N;
                });
            };
            // Counts 0 and top are the ends of the legal range; 1 and 8 are ordinary counts in
            // between.
            check(std::integral_constant<int, 0>{});
            check(std::integral_constant<int, 1>{});
            check(std::integral_constant<int, 8>{});
            check(std::integral_constant<int, top>{});
        });
}

// One rounding: (1+u)^2 - (1+2u) is u^2 exactly, and 0 if the product were rounded first.
TYPED_TEST(VecArith, MulAddRoundsOnceWithAndWithoutFma) {
    using H = TypeParam;
    // Each float case runs twice, once on the processor's path and once with the per-lane baseline
    // path forced.
    for (const bool baseline : {false, true}) {
        SCOPED_TRACE(baseline ? "per-lane path" : "processor's path");
        pictor::cpu::force_baseline_for_tests(baseline);
        each_type<typename H::f32x4, typename H::f64x2>([]<class V>(std::type_identity<V>) {
            using T = vv::lane_t<V>;
            // u is epsilon, so 1 + u is the next value above 1 and u * u is exactly representable.
            const T u = std::numeric_limits<T>::epsilon();
            const auto got = lanes_of(mul_add(H::template set1<V>(1 + u), H::template set1<V>(1 + u),
                                              H::template set1<V>(-(1 + 2 * u))));
            for (T x : got) EXPECT_EQ(x, u * u);
            LaneSource<T> src;
            for (int round = 0; round < 300; ++round) {
                const auto a = src.template lanes<V::lanes>();
                const auto b = src.template lanes<V::lanes>();
                const auto c = src.template lanes<V::lanes>();
                std::array<T, V::lanes> want;
                // std::fma rounds a*b+c once, which is the rule both paths must meet.
                for (std::size_t i = 0; i < V::lanes; ++i) want[i] = std::fma(a[i], b[i], c[i]);
                EXPECT_TRUE(same_lanes(lanes_of(mul_add(H::template load<V>(a.data()), H::template load<V>(b.data()),
                                                        H::template load<V>(c.data()))),
                                       want));
            }
        });
    }
    // The switch is process-wide, so it is cleared here so that later tests run on the processor's
    // path; failed EXPECTs do not abort, so this line still runs.
    pictor::cpu::force_baseline_for_tests(false);
}

}  // namespace
