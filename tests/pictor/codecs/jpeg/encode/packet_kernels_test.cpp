// The vector forms of the packet data moves give exactly what their portable scalar forms give
// (the scalar forms are what builds without SSE2, such as ARM64, run).
#include "pictor/codecs/jpeg/encode/packet_kernels.hpp"

#include "pictor/codecs/jpeg/encode/fdct.hpp"
#include "pictor/codecs/jpeg/encode/quant.hpp"
#include "pictor/cpu_clones.hpp"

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
    std::array<std::int32_t, 64> spread{};
    spread_row_scalar(row.data(), spread.data(), 8);
    EXPECT_EQ(spread[0], -128);         // block 0, column 0
    EXPECT_EQ(spread[1], 8 * 8 - 128);  // block 1, column 0
    EXPECT_EQ(spread[8 * 7 + 3], (8 * 3 + 7) * 8 - 128);
    EXPECT_EQ(spread[8 * 7 + 4], 0);    // lanes 4..7 are another call's

    std::array<std::int16_t, 512> q;
    for (std::size_t i = 0; i < 512; ++i) q[i] = static_cast<std::int16_t>(i);
    std::array<std::int16_t, 512> blocks{};
    deinterleave_blocks_scalar(q.data(), blocks.data());
    EXPECT_EQ(blocks[64 * 6 + 5], 8 * 5 + 6);
    // In zig-zag order: position 2 of a block is natural position 8, position 63 is 63.
    std::array<std::int16_t, 512> zigzag{};
    deinterleave_blocks_zigzag_scalar(q.data(), zigzag.data());
    EXPECT_EQ(zigzag[64 * 6 + 2], 8 * 8 + 6);
    EXPECT_EQ(zigzag[64 * 3 + 63], 8 * 63 + 3);
    EXPECT_EQ(zigzag[64 * 7 + 0], 7);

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
        for (const std::size_t lanes : {4U, 8U}) {
            std::array<std::int32_t, 64> a{}, b{};
            spread_row_scalar(row.data(), a.data(), lanes);
            spread_row_sse2(row.data(), b.data(), lanes);
            ASSERT_EQ(a, b) << round;
        }

        std::array<std::int16_t, 512> q;
        for (auto& v : q) v = static_cast<std::int16_t>(next(state));
        std::array<std::int16_t, 512> x{}, y{};
        deinterleave_blocks_scalar(q.data(), x.data());
        deinterleave_blocks_sse2(q.data(), y.data());
        ASSERT_EQ(x, y) << round;
        deinterleave_blocks_zigzag_scalar(q.data(), x.data());
        deinterleave_blocks_zigzag_sse2(q.data(), y.data());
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

namespace {

// The eight-block transform gives every block what the one-block transform gives it, extreme
// samples included.
TEST(JpegPacketKernels, EightBlockTransformEqualsSingleBlocks) {
    std::uint32_t state = 5;
    std::array<std::int32_t, 512> packed;
    std::array<std::array<std::int32_t, 64>, 8> single;
    for (std::size_t b = 0; b < 8; ++b) {
        for (std::size_t k = 0; k < 64; ++k) {
            const std::int32_t v = b == 0 ? -128 : b == 1 ? 127 : b == 2 ? ((k + k / 8) % 2 ? 127 : -128)
                                                                         : static_cast<std::int32_t>(next(state) % 256) - 128;
            single[b][k] = v;
            packed[8 * k + b] = v;
        }
        pictor::codecs::jpeg::encode::fdct::fdct_islow(single[b]);
    }
    // At every instruction-set level the packed transform runs with.
    using pictor::cpu::Level;
    for (const Level cap : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4}) {
        pictor::cpu::cap_level_for_tests(cap);
        std::array<std::int32_t, 512> transformed = packed;
        pictor::codecs::jpeg::encode::fdct::fdct_islow_eight_coefficient_major_packed(transformed);
        for (std::size_t b = 0; b < 8; ++b) {
            for (std::size_t k = 0; k < 64; ++k) {
                ASSERT_EQ(transformed[8 * k + b], single[b][k]) << b << " " << k << " level " << static_cast<int>(cap);
            }
        }
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
}

}  // namespace

namespace {

// The multiply-and-shift quantiser equals the general path's for every table entry and every
// coefficient up to twice the largest the transform of 8-bit samples makes, both signs.
TEST(JpegPacketKernels, ShiftQuantiserIsExact) {
    for (std::uint32_t entry = 1; entry <= 255; ++entry) {
        const std::uint32_t d = 8 * entry;
        const std::uint32_t reciprocal = static_cast<std::uint32_t>((std::uint64_t{d} + (std::uint64_t{1} << 32) - 1) / d);
        const ShiftDivisor s = shift_divisor(d);
        for (std::int32_t c = -16384; c <= 16384; ++c) {
            ASSERT_EQ(quantize_shift(c, s.half, s.multiplier, s.shift),
                      pictor::codecs::jpeg::encode::quantize_with(c, d, reciprocal))
                << "entry " << entry << " c " << c;
        }
    }
}

}  // namespace
