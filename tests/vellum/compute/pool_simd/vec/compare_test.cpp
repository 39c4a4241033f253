/*
 * Checks the compare and select ops of both halves. eq, lt and gt must give all-ones lanes where
 * the scalar relation holds and zero lanes elsewhere, across every lane type. select must take
 * each bit from its second or third operand according to the mask bit. Results are compared as
 * bytes after a bitcast to u8x16.
 */
#include "halves.hpp"

namespace {

template <class H>
class VecCompare : public ::testing::Test {};
TYPED_TEST_SUITE(VecCompare, Halves, HalfNames);

TYPED_TEST(VecCompare, MasksAreAllOnesWhereTheRelationHolds) {
    using H = TypeParam;
    each_type<typename H::u8x16, typename H::u16x8, typename H::i16x8, typename H::u32x4, typename H::i32x4,
              typename H::f32x4, typename H::f64x2>([]<class V>(std::type_identity<V>) {
        using T = vv::lane_t<V>;
        for_random_pairs<T, V::lanes>([](const auto& a, auto b) {
            // b is taken by value so that lane 0 can be forced equal; random pairs would rarely
            // hit equality otherwise.
            b[0] = a[0];  // equal lanes in every round
            std::array<T, V::lanes> w_eq, w_lt, w_gt;
            for (std::size_t i = 0; i < V::lanes; ++i) {
                // NaN lanes compare false, -0 equals +0.
                w_eq[i] = mask_lane<T>(a[i] == b[i]);
                w_lt[i] = mask_lane<T>(a[i] < b[i]);
                w_gt[i] = mask_lane<T>(a[i] > b[i]);
            }
            const V va = H::template load<V>(a.data()), vb = H::template load<V>(b.data());
            // An all-ones float lane is a NaN, and same_lane counts any two NaNs as equal, so
            // masks are compared as bytes so that every mask bit counts.
            auto bits = [](V v) { return lanes_of(H::template bitcast<typename H::u8x16>(v)); };
            auto want = [&](const std::array<T, V::lanes>& w) {
                return lanes_of(H::template bitcast<typename H::u8x16>(H::template load<V>(w.data())));
            };
            EXPECT_TRUE(same_lanes(bits(eq(va, vb)), want(w_eq)));
            EXPECT_TRUE(same_lanes(bits(lt(va, vb)), want(w_lt)));
            EXPECT_TRUE(same_lanes(bits(gt(va, vb)), want(w_gt)));
        });
    });
}

TYPED_TEST(VecCompare, SelectTakesBitsFromYesWhereTheMaskIsSet) {
    using H = TypeParam;
    using V = typename H::i16x8;
    for_random_pairs<std::int16_t, 8>([](const auto& a, const auto& b) {
        const V va = H::template load<V>(a.data()), vb = H::template load<V>(b.data());
        // The gt mask takes va where a > b and vb elsewhere, which is the lane maximum.
        const auto got = lanes_of(select(gt(va, vb), va, vb));
        for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(got[i], std::max(a[i], b[i]));
    });
    // A mask with mixed bits inside a lane selects bit by bit.
    using B = typename H::u8x16;
    // Mask 0x0f takes the low nibble from 0xaa, giving 0xa, and the high nibble from 0x55, giving
    // 0x50, so the result is 0x5a.
    const auto got = lanes_of(select(H::template set1<B>(0x0f), H::template set1<B>(0xaa), H::template set1<B>(0x55)));
    for (auto x : got) EXPECT_EQ(x, 0x5a);
}

}  // namespace
