/*
 * Checks the token coder's rate model against fixed numbers and against real output. It covers the
 * bit cost per probability, the fixed cost per level, the cost of an empty block and of a lone
 * last coefficient, and a 3% agreement between summed estimates and the bytes write_block sends
 * through a BoolEncoder. It also checks quantize_block's rounding, dead zone, zigzag output and
 * in-place dequantisation. Costs are in 1/256 bit: BIT_COST[128] is 256, one bit, and BIT_COST[0]
 * is 1792, seven bits.
 */
#include "pictor/codecs/webp/encode/vp8/cost.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/encode/vp8/bool_encoder.hpp"
#include "pictor/codecs/webp/encode/vp8/partitions.hpp"

namespace vp8 = pictor::codecs::webp::encode::vp8;
using pictor::codecs::webp::native::vp8_tables::kDefaultCoeffProbs;

TEST(WebpEncodeCost, BitCostEntries) {
    EXPECT_EQ(vp8::BIT_COST[0], 1792);
    EXPECT_EQ(vp8::BIT_COST[127], 256);
    EXPECT_EQ(vp8::BIT_COST[128], 256);
    EXPECT_EQ(vp8::BIT_COST[129], 256);
    EXPECT_EQ(vp8::BIT_COST[173], 146);
    EXPECT_EQ(vp8::BIT_COST[255], 3);
    // The cost must never rise as the probability of a 0 grows from 0 to 255.
    for (int p = 1; p < 256; ++p) EXPECT_LE(vp8::BIT_COST[p], vp8::BIT_COST[p - 1]) << p;
}

TEST(WebpEncodeCost, LevelFixedCostEntries) {
    const std::pair<int, int> cases[] = {{0, 0},    {1, 256},   {4, 256},   {5, 432},   {6, 618},    {7, 630},
                                         {8, 731},  {9, 640},   {10, 640},  {11, 828},  {19, 1042},  {35, 1280},
                                         {67, 1727}, {2047, 7761}};
    // The entries are not monotone: 8 costs 731 but 9 and 10 cost 640, and 1 through 4 share 256.
    for (const auto& [level, cost] : cases) EXPECT_EQ(vp8::LEVEL_FIXED_COST[level], cost) << level;
}

TEST(WebpEncodeCost, EmptyBlockAndLastPosition) {
    const vp8::Levels zero{};
    const auto& p = kDefaultCoeffProbs;
    // An empty block costs only its end-of-block decision at index 0 of the first position's band.
    // For first 1 that is band kCoeffBands[1], read here as p[0][1][2][0].
    EXPECT_EQ(vp8::residual_cost(zero, 0, 2, 1, p), vp8::BIT_COST[p[2][0][1][0]]);
    EXPECT_EQ(vp8::residual_cost(zero, 1, 0, 2, p), vp8::BIT_COST[p[0][1][2][0]]);
    // A lone level at position 15 has no end-of-block decision after it.
    vp8::Levels last{};
    last[15] = 1;
    // Position 0 is not the end of the block, which costs the complement probability 255 - p.
    std::uint32_t want = vp8::BIT_COST[255 - p[3][0][0][0]];
    int ctx = 0;
    // Positions 0..14 are zeros, each costing the zero decision at index 1. A zero sets the next
    // context to 0, and no end-of-block decision follows a zero.
    for (int n = 0; n < 15; ++n) {
        want += vp8::BIT_COST[p[3][pictor::codecs::webp::native::vp8_tables::kCoeffBands[n]][ctx][1]];
        ctx = 0;
    }
    // Position 15 lies in band 7. level_cost adds the value and sign, and since 15 is the last
    // position no end-of-block decision is charged.
    want += vp8::level_cost(1, p[3][7][0]);
    EXPECT_EQ(vp8::residual_cost(last, 0, 3, 0, p), want);
}

// The rate tracks what the token writer really spends: over many random blocks the coded
// size is within a few percent of the summed estimates.
TEST(WebpEncodeCost, RateMatchesWrittenTokens) {
    std::mt19937 rng(3);
    vp8::BoolEncoder enc;
    std::uint64_t estimate = 0;
    for (int i = 0; i < 3000; ++i) {
        vp8::Levels levels{};
        const int count = static_cast<int>(rng() % 8);
        for (int k = 0; k < count; ++k) {
            const int magnitude = static_cast<int>(rng() % 5 == 0 ? rng() % 300 : rng() % 4);
            levels[rng() % 16] = static_cast<std::int16_t>(rng() % 2 ? magnitude : -magnitude);
        }
        const int type = static_cast<int>(rng() % 4), ctx = static_cast<int>(rng() % 3);
        // Type 0 blocks start at position 1 and the other types at 0, so the estimate and the
        // writer see the same layout.
        const int first = type == 0 ? 1 : 0;
        estimate += vp8::residual_cost(levels, first, type, ctx, kDefaultCoeffProbs);
        vp8::write_block(enc, levels, first, type, ctx, kDefaultCoeffProbs);
    }
    const double written_bits = static_cast<double>(enc.finish().size()) * 8;
    // Dividing by 256 turns the 1/256-bit units into bits. The written size also includes the
    // encoder's closing bytes, which the 3% margin absorbs.
    const double estimated_bits = static_cast<double>(estimate) / 256;
    EXPECT_NEAR(written_bits / estimated_bits, 1.0, 0.03);
}

TEST(WebpEncodeCost, QuantizeBlock) {
    vp8::QuantMatrix m{};
    for (int i = 0; i < 16; ++i) {
        m.q[i] = 10;
        m.iq[i] = static_cast<std::uint16_t>((1 << 17) / 10);
        m.bias[i] = 1U << 16;  // round to nearest
        // With iq = 131072 / 10 = 13107 and bias 65536, zthresh is (131071 - 65536) / 13107 = 5.
        // Magnitudes up to 5 therefore give level 0: 5 * 13107 + 65536 = 131071, and shifting by
        // 17 gives 0.
        m.zthresh[i] = ((1U << 17) - 1 - m.bias[i]) / m.iq[i];
    }
    vp8::Coeffs c{};
    // 26 * 13107 + 65536 = 406318, and 406318 >> 17 = 3. The coefficient is rewritten as 3 * 10 =
    // 30.
    c[0] = 26;   // -> 3 (2.6 rounds up)
    c[1] = -14;  // -> -1
    c[4] = 4;    // below the threshold -> 0
    // 5000 * 13107 + 65536 = 65600536, and shifting by 17 gives 500. This stays below the 2047
    // clamp.
    c[15] = 5000;
    vp8::Levels levels{};
    EXPECT_TRUE(vp8::quantize_block(c, levels, m));
    EXPECT_EQ(levels[0], 3);
    // Levels come out in zigzag order while the coefficients stay in raster order.
    EXPECT_EQ(levels[1], -1);   // zigzag 1 is raster 1
    EXPECT_EQ(levels[2], 0);    // zigzag 2 is raster 4
    EXPECT_EQ(levels[15], 500);
    EXPECT_EQ(c[0], 30);
    EXPECT_EQ(c[1], -10);
    EXPECT_EQ(c[4], 0);
    vp8::Coeffs small{};
    small[5] = 3;
    // No level is nonzero, so false is returned, and the coefficient below the dead zone is zeroed
    // in place.
    EXPECT_FALSE(vp8::quantize_block(small, levels, m));
    EXPECT_EQ(small[5], 0);
}
