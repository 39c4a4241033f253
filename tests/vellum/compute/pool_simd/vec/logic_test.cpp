/*
 * Checks each bitwise operation on every listed vector type of each half type H against a
 * byte-by-byte result. Random 16-byte pairs are loaded as u8x16 and reinterpreted as the lane type
 * under test. After the operation they are reinterpreted back to bytes for the comparison.
 */
#include "halves.hpp"

namespace {

template <class H>
class VecLogic : public ::testing::Test {};
TYPED_TEST_SUITE(VecLogic, Halves, HalfNames);

TYPED_TEST(VecLogic, BitwiseOperationsOnAllBits) {
    using H = TypeParam;
    each_type<typename H::u8x16, typename H::i16x8, typename H::u32x4, typename H::f32x4, typename H::f64x2>(
        []<class V>(std::type_identity<V>) {
            using B = typename H::u8x16;
            for_random_pairs<std::uint8_t, 16>([](const auto& a, const auto& b) {
                // Loading bytes and bitcasting hands float and wider lane types arbitrary bit
                // patterns, and the byte-wise expectations require every bit to pass through
                // unchanged.
                const V va = H::template bitcast<V>(H::template load<B>(a.data()));
                const V vb = H::template bitcast<V>(H::template load<B>(b.data()));
                std::array<std::uint8_t, 16> w_and, w_or, w_xor, w_andnot, w_not;
                for (std::size_t i = 0; i < 16; ++i) {
                    w_and[i] = a[i] & b[i];
                    w_or[i] = a[i] | b[i];
                    w_xor[i] = a[i] ^ b[i];
                    // bit_andnot complements its first argument, not its second: a byte 0x0F with
                    // 0xFF gives 0xF0.
                    w_andnot[i] = static_cast<std::uint8_t>(~a[i] & b[i]);
                    w_not[i] = static_cast<std::uint8_t>(~a[i]);
                }
                // Comparing as bytes checks float lanes by bit pattern rather than by numeric
                // value.
                auto bytes = [](V v) { return lanes_of(H::template bitcast<B>(v)); };
                EXPECT_TRUE(same_lanes(bytes(bit_and(va, vb)), w_and));
                EXPECT_TRUE(same_lanes(bytes(bit_or(va, vb)), w_or));
                EXPECT_TRUE(same_lanes(bytes(bit_xor(va, vb)), w_xor));
                EXPECT_TRUE(same_lanes(bytes(bit_andnot(va, vb)), w_andnot));
                EXPECT_TRUE(same_lanes(bytes(bit_not(va)), w_not));
            });
        });
}

}  // namespace
