/*
 * Checks the conversions between f32x4 and f64x2 for both halves. Widening takes the low or the
 * high pair of float lanes. Narrowing packs two double vectors into one float vector, first
 * operand first. trunc on doubles must equal std::trunc. Each is checked on random lanes and on a
 * fixed list of close cases.
 */
#include "halves.hpp"

namespace {

template <class H>
class VecFloatDouble : public ::testing::Test {};
TYPED_TEST_SUITE(VecFloatDouble, Halves, HalfNames);

// Widening is exact, narrowing is the scalar cast, truncation is std::trunc, on
// random lanes and on values whose narrowing or truncation is a close call.
TYPED_TEST(VecFloatDouble, ConversionsMatchTheScalarCasts) {
    using H = TypeParam;
    using F = typename H::f32x4;
    using D = typename H::f64x2;
    for_random_pairs<float, 4>([](const auto& a, const auto&) {
        const F v = H::template load<F>(a.data());
        EXPECT_TRUE(same_lanes(lanes_of(to_f64_lo(v)), std::array<double, 2>{a[0], a[1]}));
        EXPECT_TRUE(same_lanes(lanes_of(to_f64_hi(v)), std::array<double, 2>{a[2], a[3]}));
    });
    // Float epsilon is 2^-23, so 1 + 2^-24 lies halfway between two floats and rounds to even,
    // giving 1. 1 + 3*2^-24 is also a tie and rounds up to 1 + 2^-22. 16777217 is 2^24 + 1, which
    // float cannot hold.
    const std::array<double, 12> edges = {1.0 + 0x1p-24, 1.0 + 0x3p-24, -(1.0 + 0x1p-24),   0.1,   -0.0,
                                          2.9999999999,  -2.5,          0.8333333333333334, 1e300, -1e-300,
                                          16777217.0,    4294967295.75};
    // Windows of four start at 0, 2, 4, 6 and 8, so every edge is narrowed. Only the window's
    // first two edges go through trunc, so the last two edges are never truncated.
    for (std::size_t i = 0; i + 4 <= edges.size(); i += 2) {
        const D a = H::template load<D>(&edges[i]);
        const D b = H::template load<D>(&edges[i + 2]);
        std::array<float, 4> narrow;
        for (std::size_t k = 0; k < 4; ++k) narrow[k] = static_cast<float>(edges[i + k]);
        EXPECT_TRUE(same_lanes(lanes_of(to_f32(a, b)), narrow)) << i;
        EXPECT_TRUE(
            same_lanes(lanes_of(trunc(a)), std::array<double, 2>{std::trunc(edges[i]), std::trunc(edges[i + 1])}))
            << i;
    }
    for_random_pairs<double, 2>([](const auto& a, const auto& b) {
        const D x = H::template load<D>(a.data()), y = H::template load<D>(b.data());
        EXPECT_TRUE(same_lanes(lanes_of(to_f32(x, y)),
                               std::array<float, 4>{static_cast<float>(a[0]), static_cast<float>(a[1]),
                                                    static_cast<float>(b[0]), static_cast<float>(b[1])}));
        EXPECT_TRUE(same_lanes(lanes_of(trunc(x)), std::array<double, 2>{std::trunc(a[0]), std::trunc(a[1])}));
    });
}

}  // namespace
