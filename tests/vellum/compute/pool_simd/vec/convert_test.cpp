/*
 * Checks the lane-width conversions of both halves against scalar casts. Widening takes the low or
 * the high half of a narrow vector. Saturating and truncating narrowing pack two wide vectors into
 * one, with the first operand filling the low lanes and the second the high lanes.
 */
#include "halves.hpp"

#include "pictor/numeric.hpp"

namespace {

namespace num = pictor::numeric;

template <class H>
class VecConvert : public ::testing::Test {};
TYPED_TEST_SUITE(VecConvert, Halves, HalfNames);

template <class H, class N, class W>
void check_widen() {
    using T = vv::lane_t<N>;
    using U = vv::lane_t<W>;
    for_random_pairs<T, N::lanes>([](const auto& a, const auto&) {
        std::array<U, W::lanes> lo, hi;
        for (std::size_t i = 0; i < W::lanes; ++i) {
            // For u8x16 to u16x8, lo holds source lanes 0 to 7 and hi holds lanes 8 to 15.
            lo[i] = static_cast<U>(a[i]);  // zero- or sign-extension by the lane type
            hi[i] = static_cast<U>(a[W::lanes + i]);
        }
        const N v = H::template load<N>(a.data());
        EXPECT_TRUE(same_lanes(lanes_of(widen_lo(v)), lo));
        EXPECT_TRUE(same_lanes(lanes_of(widen_hi(v)), hi));
    });
}

TYPED_TEST(VecConvert, WidenExtendsByTheLaneSign) {
    using H = TypeParam;
    check_widen<H, typename H::u8x16, typename H::u16x8>();
    check_widen<H, typename H::u16x8, typename H::u32x4>();
    check_widen<H, typename H::i16x8, typename H::i32x4>();
}

template <class H, class W, class N, class Op>
void check_narrow(Op op) {
    using T = vv::lane_t<W>;
    using U = vv::lane_t<N>;
    for_random_pairs<T, W::lanes>([&](const auto& a, const auto& b) {
        std::array<U, N::lanes> want;
        for (std::size_t i = 0; i < W::lanes; ++i) {
            // clamp_cast is the model: for i16 to u8, -5 becomes 0 and 300 becomes 255.
            want[i] = num::clamp_cast<U>(a[i]);
            want[W::lanes + i] = num::clamp_cast<U>(b[i]);
        }
        EXPECT_TRUE(same_lanes(lanes_of(op(H::template load<W>(a.data()), H::template load<W>(b.data()))), want));
    });
}

TYPED_TEST(VecConvert, SaturatingNarrowClampsToTheNarrowRange) {
    using H = TypeParam;
    using i16x8 = typename H::i16x8;
    using i32x4 = typename H::i32x4;
    // Signed 16-bit lanes are narrowed to unsigned 8-bit lanes, so negative lanes clamp to 0.
    check_narrow<H, i16x8, typename H::u8x16>([](i16x8 a, i16x8 b) { return narrow_sat_u8(a, b); });
    check_narrow<H, i32x4, i16x8>([](i32x4 a, i32x4 b) { return narrow_sat_i16(a, b); });
    check_narrow<H, i32x4, typename H::u16x8>([](i32x4 a, i32x4 b) { return narrow_sat_u16(a, b); });
}

TYPED_TEST(VecConvert, TruncatingNarrowKeepsTheLowByte) {
    using H = TypeParam;
    using V = typename H::u16x8;
    for_random_pairs<std::uint16_t, 8>([](const auto& a, const auto& b) {
        std::array<std::uint8_t, 16> want;
        for (std::size_t i = 0; i < 8; ++i) {
            // The cast keeps only the low byte: 0x1234 becomes 0x34.
            want[i] = static_cast<std::uint8_t>(a[i]);
            want[8 + i] = static_cast<std::uint8_t>(b[i]);
        }
        EXPECT_TRUE(same_lanes(lanes_of(narrow_trunc_u8(H::template load<V>(a.data()), H::template load<V>(b.data()))),
                               want));
    });
}

}  // namespace
