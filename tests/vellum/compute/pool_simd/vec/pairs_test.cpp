#include "halves.hpp"

namespace {

template <class H>
class VecPairs : public ::testing::Test {};
TYPED_TEST_SUITE(VecPairs, Halves, HalfNames);

// Lane i is a[2i] b[2i] + a[2i+1] b[2i+1] with exact products and a wrapping sum,
// on random lanes and the extremes (-32768 squared twice wraps to -2^31).
TYPED_TEST(VecPairs, MulAddPairsOfAdjacentLanes) {
    using H = TypeParam;
    using V = typename H::i16x8;
    for_random_pairs<std::int16_t, 8>([](const auto& a, const auto& b) {
        std::array<std::int32_t, 4> want;
        for (std::size_t i = 0; i < 4; ++i) {
            const std::int64_t s = std::int64_t{a[2 * i]} * b[2 * i] + std::int64_t{a[2 * i + 1]} * b[2 * i + 1];
            want[i] = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(s)));
        }
        const auto got = lanes_of(mul_add_pairs(H::template load<V>(a.data()), H::template load<V>(b.data())));
        EXPECT_TRUE(same_lanes(got, want));
    });
    const std::array<std::int16_t, 8> m = {-32768, -32768, 32767, -32768, 255, 511, 0, 1};
    const auto got = lanes_of(mul_add_pairs(H::template load<V>(m.data()), H::template load<V>(m.data())));
    EXPECT_EQ(got[0], std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(got[1], 32767 * 32767 + 32768 * 32768 - 0);
    EXPECT_EQ(got[2], 255 * 255 + 511 * 511);
    EXPECT_EQ(got[3], 1);
}

}  // namespace
