/*
 * Checks the lane-rearranging operations of each half type H. zip_lo and zip_hi interleave lanes
 * of two vectors. bytes_from takes 16 consecutive bytes from the 32-byte concatenation of a then
 * b, at every offset from 0 through 16.
 */
#include "halves.hpp"

#include <utility>

namespace {

template <class H>
class VecShuffle : public ::testing::Test {};
TYPED_TEST_SUITE(VecShuffle, Halves, HalfNames);

TYPED_TEST(VecShuffle, ZipInterleavesTheLowerAndUpperHalves) {
    using H = TypeParam;
    each_type<typename H::u8x16, typename H::u16x8, typename H::i16x8, typename H::u32x4, typename H::i32x4>(
        []<class V>(std::type_identity<V>) {
            using T = vv::lane_t<V>;
            for_random_pairs<T, V::lanes>([](const auto& a, const auto& b) {
                // h is half the lane count; zip_lo pairs the lower halves of a and b, and zip_hi
                // the upper halves, so u32x4 zip_lo gives a0 b0 a1 b1.
                constexpr std::size_t h = V::lanes / 2;
                std::array<T, V::lanes> lo, hi;
                for (std::size_t i = 0; i < h; ++i) {
                    lo[2 * i] = a[i];
                    lo[2 * i + 1] = b[i];
                    hi[2 * i] = a[h + i];
                    hi[2 * i + 1] = b[h + i];
                }
                const V va = H::template load<V>(a.data()), vb = H::template load<V>(b.data());
                EXPECT_TRUE(same_lanes(lanes_of(zip_lo(va, vb)), lo));
                EXPECT_TRUE(same_lanes(lanes_of(zip_hi(va, vb)), hi));
            });
        });
}

// Every shift of the 32 bytes a then b, on both halves.
TYPED_TEST(VecShuffle, BytesFromTakeSixteenBytesAcrossAPair) {
    using H = TypeParam;
    using V = typename H::u8x16;
    for_random_pairs<std::uint8_t, 16>([](const auto& a, const auto& b) {
        const V va = H::template load<V>(a.data()), vb = H::template load<V>(b.data());
        // The template lambda over 0..16 makes each K a compile-time constant, which bytes_from<K>
        // needs, and the comma fold runs one check per K.
        [&]<std::size_t... K>(std::index_sequence<K...>) {
            (
                [&] {
                    std::array<std::uint8_t, 16> want;
                    // K 0 gives a unchanged and K 16 gives b; K 5 gives a[5..15] followed by
                    // b[0..4].
                    for (std::size_t i = 0; i < 16; ++i) want[i] = i + K < 16 ? a[i + K] : b[i + K - 16];
                    EXPECT_TRUE(same_lanes(lanes_of(bytes_from<K>(va, vb)), want)) << "K " << K;
                }(),
                ...);
        }(std::make_index_sequence<17>{});
    });
}

}  // namespace
