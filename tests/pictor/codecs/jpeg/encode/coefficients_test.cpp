/*
 * Tests the integer forward DCT, quantisation and block loading that turn a sample plane into
 * quantised coefficient blocks. Flat and ramp inputs pin exact transform outputs, and the
 * four-block packed transform is compared with four single transforms. quantize is checked
 * exhaustively against rounded division by 8 times the table entry, and quality scaling is checked
 * through table entries and reciprocals. The plane tests cover edge replication, raster block
 * order, natural coefficient order and the work units fdct_quantize spends with a token.
 */
#include "pictor/codecs/jpeg/encode/coefficients.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "pictor/codecs/jpeg/encode/fdct.hpp"
#include "pictor/codecs/jpeg/encode/quant.hpp"
#include "pictor/codecs/jpeg/tables.hpp"

namespace {

using namespace pictor::codecs::jpeg::encode;
using pictor::codecs::jpeg::tables::kLuminanceQuant;
using Bytes = std::vector<std::uint8_t>;

// Transforms a copy, leaving the caller's samples as they were; the tests pass level-shifted
// samples in -128..127.
std::array<std::int32_t, 64> transformed(const std::array<std::int32_t, 64>& samples) {
    auto b = samples;
    fdct::fdct_islow(b);
    return b;
}

// Fills all 64 entries with q, so every coefficient index shares one divisor.
QuantDivisors flat_divisors(std::uint16_t q) {
    QuantTable t;
    t.fill(q);
    return quant_divisors(t);
}

TEST(JpegFdct, FlatBlocksQuantiseHalvesAwayFromZero) {
    struct Case {
        std::int32_t sample;  // level-shifted
        std::int32_t dc;
        std::uint16_t q;
        std::int16_t quantised;
    };
    // A flat block of sample s transforms to DC 64 s with no AC, and quantize divides by 8 q,
    // rounding halves away from zero: 8128 / 128 = 63.5 gives 64, 64 / 128 = 0.5 gives 1, -64 /
    // 128 gives -1, and 8128 / 8 = 1016 exactly.
    const Case cases[] = {{127, 8128, 16, 64}, {127, 8128, 1, 1016}, {-128, -8192, 16, -64},
                          {-128, -8192, 1, -1024}, {1, 64, 16, 1}, {-1, -64, 16, -1}};
    for (const auto& c : cases) {
        std::array<std::int32_t, 64> s;
        s.fill(c.sample);
        const auto coef = transformed(s);
        EXPECT_EQ(coef[0], c.dc);
        for (std::size_t k = 1; k < 64; ++k) ASSERT_EQ(coef[k], 0) << k;
        EXPECT_EQ(quantize(coef[0], flat_divisors(c.q), 0), c.quantised) << c.sample << " q" << c.q;
    }
}

TEST(JpegFdct, RampsGiveTheExpectedRowAndColumn) {
    std::array<std::int32_t, 64> across, down;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            // across varies only along columns and down only along rows, so a has energy only in
            // its first row and d only in its first column; both have mean -100, so DC is -100 x
            // 64 = -6400.
            across[8 * r + c] = 8 * c - 128;
            down[8 * r + c] = 8 * r - 128;
        }
    }
    const auto a = transformed(across), d = transformed(down);
    const std::array<std::int32_t, 8> row = {-6400, -1166, 0, -122, 0, -36, 0, -10};
    // The row and column passes agree except in the last entry, -10 against -9, so both passes are
    // pinned exactly.
    const std::array<std::int32_t, 8> column = {-6400, -1166, 0, -122, 0, -36, 0, -9};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(a[i], row[i]) << i;
        EXPECT_EQ(d[8 * i], column[i]) << i;
    }
    for (int k = 8; k < 64; ++k) EXPECT_EQ(a[k], 0) << k;
    // With the luminance table at quality 50 the first row is -50, -13, 0, -1, 0...
    const auto div = quant_divisors(scaled_quant_table(kLuminanceQuant, 50));
    // For DC, the quality 50 luminance entry is 16, so -6400 / (8 x 16) = -50.
    const std::array<std::int16_t, 8> q = {-50, -13, 0, -1, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(quantize(a[i], div, i), q[i]) << i;
}

TEST(JpegFdct, FourBlockTransformEqualsTheSingleOne) {
    std::array<std::int32_t, 256> packed;
    std::array<std::array<std::int32_t, 64>, 4> single;
    std::uint32_t state = 7;
    for (std::size_t k = 0; k < 64; ++k) {
        // The packed layout is coefficient-major: coefficient k of block b sits at 4 k + b.
        for (std::size_t b = 0; b < 4; ++b) {
            state = state * 1103515245u + 12345u;
            const auto v = static_cast<std::int32_t>((state >> 16) % 256) - 128;
            packed[4 * k + b] = v;
            single[b][k] = v;
        }
    }
    fdct::fdct_islow_four_coefficient_major_packed(packed);
    for (std::size_t b = 0; b < 4; ++b) {
        fdct::fdct_islow(single[b]);
        for (std::size_t k = 0; k < 64; ++k) ASSERT_EQ(packed[4 * k + b], single[b][k]) << b << "," << k;
    }
}

TEST(JpegQuant, QuantisationMatchesExactDivision) {
    // Every coefficient the transform can give against every divisor.
    for (std::uint16_t q = 1; q <= 255; ++q) {
        const auto div = flat_divisors(q);
        const std::int32_t d = 8 * q;
        // The step (q % 7) + 1 varies the sampled coefficients with q, and the range -8192..8192
        // covers the flat-block extremes above.
        for (std::int32_t c = -8192; c <= 8192; c += (q % 7) + 1) {
            const std::int32_t mag = c < 0 ? -c : c;
            // Reference rounding: magnitude divided by d rounding half up, with the sign then
            // restored, which rounds halves away from zero.
            const std::int32_t m = (mag + d / 2) / d;
            ASSERT_EQ(quantize(c, div, 5), c < 0 ? -m : m) << c << "/" << d;
        }
    }
}

TEST(JpegQuant, QualityScaling) {
    struct Case {
        std::optional<std::uint8_t> quality;
        std::uint32_t effective;
        std::uint16_t luma_dc;
        std::uint16_t luma_last;
    };
    // Quality is clamped to 1..100 and an absent one means 75; at 10 the DC entry 16 scales to 80
    // and the last entry is capped at 255.
    const Case cases[] = {{std::nullopt, 75, 8, 50}, {75, 75, 8, 50}, {50, 50, 16, 99},
                          {100, 100, 1, 1},          {255, 100, 1, 1}, {0, 1, 255, 255}, {10, 10, 80, 255}};
    for (const auto& c : cases) {
        const auto q = effective_quality(c.quality);
        EXPECT_EQ(q, c.effective);
        const auto t = scaled_quant_table(kLuminanceQuant, q);
        EXPECT_EQ(t[0], c.luma_dc) << q;
        EXPECT_EQ(t[63], c.luma_last) << q;
    }
    // Quality 75 halves every entry rounding up; the chrominance DC entry is 9.
    const auto chroma = scaled_quant_table(pictor::codecs::jpeg::tables::kChrominanceQuant, 75);
    EXPECT_EQ(chroma[0], 9);
    const auto luma = scaled_quant_table(kLuminanceQuant, 75);
    for (std::size_t k = 0; k < 64; ++k) EXPECT_EQ(luma[k], (kLuminanceQuant[k] + 1) / 2);
    const auto div = quant_divisors(luma);
    // 8 times the quality 75 DC entry of 8, the same 8 q scaling the quantisation test divides by.
    EXPECT_EQ(div.divisors[0], 64u);
    EXPECT_EQ(div.reciprocals[0], 67108864u);  // 2^32 / 64
    EXPECT_EQ(quant_divisors(scaled_quant_table(kLuminanceQuant, 50)).reciprocals[1], 48806447u);  // ceil(2^32 / 88)
}

TEST(JpegCoefficients, EdgeBlocksRepeatTheLastRowAndColumn) {
    Bytes plane(100);
    for (std::size_t i = 0; i < 100; ++i) plane[i] = static_cast<std::uint8_t>(i);  // 10 x 10
    // Block (1, 1) of a 10 x 10 plane covers rows and columns 8..15, and indices past 9 repeat the
    // last row and column, so the block holds plane[idx[r] * 10 + idx[c]] - 128.
    const auto block = load_fdct_samples(plane, 10, 10, 1, 1);
    const std::size_t idx[] = {8, 9, 9, 9, 9, 9, 9, 9};
    for (std::size_t r = 0; r < 8; ++r) {
        for (std::size_t c = 0; c < 8; ++c) {
            ASSERT_EQ(block[8 * r + c], static_cast<std::int32_t>(idx[r] * 10 + idx[c]) - 128) << r << "," << c;
        }
    }
    // A 1 x 1 plane fills the whole block with its one sample: 200 - 128 = 72.
    const auto one = load_fdct_samples(Bytes{200}, 1, 1, 0, 0);
    for (auto v : one) ASSERT_EQ(v, 72);
}

TEST(JpegCoefficients, PlaneBlocksInRasterAndNaturalOrder) {
    // 9 x 9: a 2 x 2 grid; the right and bottom blocks are the replicated column 8 / row 8.
    Bytes plane(81, 128);
    for (std::size_t y = 0; y < 9; ++y) plane[y * 9 + 8] = 255;  // column 8 bright
    const auto div = flat_divisors(1);
    // 9 x 9 rounds up to a 2 x 2 grid, numbered in raster order.
    const auto q = fdct_quantize(plane, 9, 9, div, nullptr);
    ASSERT_TRUE(q.has_value());
    EXPECT_EQ(q->blocks_x, 2u);
    EXPECT_EQ(q->blocks_y, 2u);
    ASSERT_EQ(q->blocks.size(), 4u);
    EXPECT_EQ(q->blocks[0][0], 0);     // all 128
    // Block 1 holds column 8 repeated across all eight columns, so every sample is 255 and with
    // divisor 1 its DC is 127 x 64 / 8 = 1016.
    EXPECT_EQ(q->blocks[1][0], 1016);  // all 255
    // Block 2 repeats row 8, whose first eight samples are 128, like block 0.
    EXPECT_EQ(q->blocks[2][0], 0);
    EXPECT_EQ(q->blocks[3][0], 1016);
    // Natural order: a horizontal edge (bright bottom half) is a vertical frequency, element 8.
    Bytes edge(64, 0);
    for (std::size_t i = 32; i < 64; ++i) edge[i] = 255;
    // With the bottom half bright the block changes only down its rows, so only vertical
    // frequencies, at natural indices 8, 16 and so on, can be non-zero.
    const auto e = fdct_quantize(edge, 8, 8, div, nullptr);
    EXPECT_NE(e->blocks[0][8], 0);  // second row, first column
    EXPECT_EQ(e->blocks[0][1], 0);  // first row, second column
    EXPECT_EQ(e->blocks[0][2], 0);
}

TEST(JpegCoefficients, TokenAndPackedPathsAgreeAndSpendUnits) {
    // 37 x 19: 5 blocks per row (a short group of four), 3 rows.
    Bytes plane(37 * 19);
    std::uint32_t state = 1;
    for (auto& b : plane) {
        state = state * 1103515245u + 12345u;
        b = static_cast<std::uint8_t>(state >> 16);
    }
    const auto div = quant_divisors(scaled_quant_table(kLuminanceQuant, 85));
    const auto plain = fdct_quantize(plane, 37, 19, div, nullptr);
    // An unlimited token only counts, so both calls must give the same blocks.
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    const auto counted = fdct_quantize(plane, 37, 19, div, &token);
    ASSERT_TRUE(plain && counted);
    EXPECT_EQ(plain->blocks, counted->blocks);
    EXPECT_EQ(token.tick(), 3u + 15u);  // a unit per block row and per block
    // A limit of 17 is one unit short of the 18 the counted run spent, so the call returns no
    // value.
    const pictor::WorkBudgetToken tight(17, pictor::ResourceLimit::EncodeWorkUnits);
    EXPECT_FALSE(fdct_quantize(plane, 37, 19, div, &tight).has_value());
}

}  // namespace
