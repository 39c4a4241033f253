// The vector forms of the packet data moves give exactly what their portable scalar forms give
// (the scalar forms are what builds without SSE2, such as ARM64, run).
#include "pictor/codecs/jpeg/encode/packet_kernels.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

using namespace pictor::codecs::jpeg::encode::packet;

std::uint32_t next(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    return state >> 8;
}

TEST(JpegPacketKernels, ScalarFormsMoveWhatTheyShould) {
    std::array<std::uint8_t, 32> row;
    for (std::size_t i = 0; i < 32; ++i) row[i] = static_cast<std::uint8_t>(i * 8);
    std::array<std::int32_t, 32> spread{};
    spread_row_scalar(row.data(), spread.data());
    EXPECT_EQ(spread[0], -128);       // block 0, column 0
    EXPECT_EQ(spread[1], 8 * 8 - 128);  // block 1, column 0
    EXPECT_EQ(spread[4 * 7 + 3], (8 * 3 + 7) * 8 - 128);

    std::array<std::int16_t, 256> q;
    for (std::size_t i = 0; i < 256; ++i) q[i] = static_cast<std::int16_t>(i);
    std::array<std::int16_t, 256> blocks{};
    deinterleave_blocks_scalar(q.data(), blocks.data());
    EXPECT_EQ(blocks[64 * 2 + 5], 4 * 5 + 2);

    std::array<std::int16_t, 64> zz{};
    zz[0] = 3;
    zz[17] = -1;
    zz[63] = 200;
    EXPECT_EQ(nonzero_mask_scalar(zz.data()), (std::uint64_t{1} << 63) | (std::uint64_t{1} << 17) | 1);
}

#if defined(__SSE2__)
TEST(JpegPacketKernels, VectorFormsEqualScalarForms) {
    std::uint32_t state = 11;
    for (int round = 0; round < 200; ++round) {
        std::array<std::uint8_t, 32> row;
        for (auto& b : row) b = static_cast<std::uint8_t>(round < 2 ? 255 * round : next(state));
        std::array<std::int32_t, 32> a{}, b{};
        spread_row_scalar(row.data(), a.data());
        spread_row_sse2(row.data(), b.data());
        ASSERT_EQ(a, b) << round;

        std::array<std::int16_t, 256> q;
        for (auto& v : q) v = static_cast<std::int16_t>(next(state));
        std::array<std::int16_t, 256> x{}, y{};
        deinterleave_blocks_scalar(q.data(), x.data());
        deinterleave_blocks_sse2(q.data(), y.data());
        ASSERT_EQ(x, y) << round;

        // Sparse blocks, as quantised ones are, including the all-zero and all-set cases.
        std::array<std::int16_t, 64> zz{};
        for (auto& v : zz) {
            const std::uint32_t r = next(state);
            v = round == 0 ? 0 : round == 1 ? -32768 : (r % 4 == 0 ? static_cast<std::int16_t>(r >> 4) : 0);
        }
        ASSERT_EQ(nonzero_mask_scalar(zz.data()), nonzero_mask_sse2(zz.data())) << round;
    }
}
#endif

}  // namespace
