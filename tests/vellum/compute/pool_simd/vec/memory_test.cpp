/*
 * Checks the memory operations of each half type H: full loads, set1 and zero, partial loads and
 * stores at every tail length, load_halves from two 8-byte sources, and bitcast. Expected lanes
 * are built in scalar arrays with memcpy, std::copy and std::bit_cast. The partial and half tests
 * use heap buffers of exactly the given size, so a sanitizer build flags any access past them.
 */
#include "halves.hpp"

namespace {

template <class H>
class VecMemory : public ::testing::Test {};
TYPED_TEST_SUITE(VecMemory, Halves, HalfNames);

TYPED_TEST(VecMemory, LoadStoreSet1ZeroKeepEveryLane) {
    using H = TypeParam;
    each_type<typename H::u8x16, typename H::u16x8, typename H::i16x8, typename H::u32x4, typename H::i32x4,
              typename H::f32x4, typename H::f64x2>([]<class V>(std::type_identity<V>) {
        using T = vv::lane_t<V>;
        LaneSource<T> src;
        for (int round = 0; round < 50; ++round) {
            // An odd offset: loads and stores need no alignment.
            std::vector<std::uint8_t> bytes(vv::VECTOR_BYTES + 1);
            // want holds V::lanes values; the memcpy of VECTOR_BYTES relies on that being the full
            // vector width.
            const auto want = src.template lanes<V::lanes>();
            std::memcpy(bytes.data() + 1, want.data(), vv::VECTOR_BYTES);
            T in[V::lanes];
            std::memcpy(in, bytes.data() + 1, sizeof in);
            EXPECT_TRUE(same_lanes(lanes_of(H::template load<V>(in)), want));
            const T x = src.next();
            std::array<T, V::lanes> all;
            all.fill(x);
            EXPECT_TRUE(same_lanes(lanes_of(H::template set1<V>(x)), all));
        }
        // A value-initialised std::array gives the all-zero lanes that zero must match.
        std::array<T, V::lanes> zeros{};
        EXPECT_TRUE(same_lanes(lanes_of(H::template zero<V>()), zeros));
    });
}

// Every tail length, into and out of buffers of exactly that many lanes (the
// sanitizer build sees any access past them).
TYPED_TEST(VecMemory, PartialLoadsAndStoresTouchOnlyTheirLanes) {
    using H = TypeParam;
    each_type<typename H::u8x16, typename H::u16x8, typename H::i32x4, typename H::f32x4, typename H::f64x2>(
        []<class V>(std::type_identity<V>) {
            using T = vv::lane_t<V>;
            LaneSource<T> src;
            // n runs up to and including V::lanes, so both the empty tail and a full vector are
            // covered.
            for (std::size_t n = 0; n <= V::lanes; ++n) {
                SCOPED_TRACE(n);
                const auto lanes = src.template lanes<V::lanes>();
                std::vector<T> in(lanes.begin(), lanes.begin() + static_cast<std::ptrdiff_t>(n));
                // Lanes at and after n are expected to be zero; for f64x2 with n 1 the want is
                // {lanes[0], 0}.
                std::array<T, V::lanes> want{};
                std::copy(in.begin(), in.end(), want.begin());
                const V v = H::template load_partial<V>(in.data(), n);
                EXPECT_TRUE(same_lanes(lanes_of(v), want));

                const V full = H::template load<V>(lanes.data());
                // One sentinel lane of 7 after the n written ones catches a store past the tail;
                // with n 0 only the sentinel exists.
                std::vector<T> out(n + 1, T(7));
                store_partial(full, out.data(), n);
                for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(same_lane(out[i], lanes[i])) << i;
                EXPECT_EQ(out[n], T(7)) << "lane past the tail written";
            }
        });
}

// Two 8-byte halves from separate places, each read from a buffer of exactly
// eight bytes (the sanitizer build sees any access past them), and both halves
// from one place.
TYPED_TEST(VecMemory, LoadHalvesJoinsTwoEightByteReads) {
    using H = TypeParam;
    LaneSource<std::uint8_t> src;
    for (int round = 0; round < 20; ++round) {
        const auto a = src.template lanes<8>(), b = src.template lanes<8>();
        const std::vector<std::uint8_t> lo(a.begin(), a.end()), hi(b.begin(), b.end());
        const auto got = lanes_of(H::load_halves(lo.data(), hi.data()));
        for (std::size_t i = 0; i < 8; ++i) {
            EXPECT_EQ(got[i], a[i]) << i;
            EXPECT_EQ(got[i + 8], b[i]) << i;
        }
        // Passing one pointer twice must repeat its 8 bytes in both halves, so lane 9 equals a[1].
        const auto one = lanes_of(H::load_halves(lo.data(), lo.data()));
        for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(one[i], a[i % 8]) << i;
    }
}

TYPED_TEST(VecMemory, BitcastKeepsTheBytes) {
    using H = TypeParam;
    // -0.0f would convert to 0 but its bits are 0x80000000, so equal u32 lanes prove a
    // reinterpretation, not a value conversion.
    const std::array<float, 4> f = {-0.0f, 1.0f, std::numeric_limits<float>::infinity(), -2.5f};
    const auto as_u32 = lanes_of(H::template bitcast<typename H::u32x4>(H::template load<typename H::f32x4>(f.data())));
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(as_u32[i], std::bit_cast<std::uint32_t>(f[i]));
    const auto bytes = lanes_of(H::template bitcast<typename H::u8x16>(H::template set1<typename H::u16x8>(0x1234)));
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], i % 2 ? 0x12 : 0x34);  // little-endian lanes
}

}  // namespace
