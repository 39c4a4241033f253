// The 512-bit digit rows of the 8-bit resample: the digit split and the tables'
// refusals on every processor, and where the processor has the rows, both passes
// against the plain fixed-point sums on random tables whose weights reach the ends
// of the digits' range (the CPU's own passes are compared in the adapter's tests).
#include "vellum/compute/pool_simd/ops/kernels/resample_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace vr = vellum::ops::vlm_resize;
using vellum::ops::resize::fixed_point::clip8;

std::vector<std::uint8_t> digit_test_bytes(std::size_t n, std::mt19937& g) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) {
        const unsigned r = g() % 4;
        b = r == 0 ? 0 : r == 1 ? 255 : static_cast<std::uint8_t>(g());
    }
    return v;
}

TEST(SimdResampleDigitTables, DigitsRebuildEachWeightInTheirRange) {
    std::mt19937 g(14);
    std::vector<std::int64_t> ws = {0, 1, -1, 127, 128, -128, 16383, 16384, -16384, -16385,
                                    (1 << 21) - 1, -(1 << 21), 123456, -654321};
    for (int i = 0; i < 2000; ++i) ws.push_back(static_cast<std::int64_t>(g() % (1u << 22)) - (1 << 21));
    for (const std::int64_t w : ws) {
        const auto d = digits_of(w);
        ASSERT_TRUE(d.has_value()) << w;
        EXPECT_TRUE(d->b >= 0 && d->c >= 0) << w;
        EXPECT_EQ(std::int64_t{d->a} * 16384 + std::int64_t{d->b} * 128 + d->c, w);
    }
    for (const std::int64_t w : {std::int64_t{1} << 21, -(std::int64_t{1} << 21) - 1, std::int64_t{1} << 22})
        EXPECT_FALSE(digits_of(w).has_value()) << w;
}

// Four digits reach the weights of enlargements (up to 2^22 and past it): the
// lower three in [0, 128), the top one signed, their sum the weight.
TEST(SimdResampleDigitTables, FourDigitsRebuildEachWeightInTheirRange) {
    std::mt19937 g(22);
    std::vector<std::int64_t> ws = {0,
                                    1,
                                    -1,
                                    (1 << 21) - 1,
                                    1 << 21,
                                    -(1 << 21) - 1,
                                    1 << 22,
                                    (1 << 22) + 1,
                                    -(1 << 22),
                                    3637248,
                                    -294912,
                                    (std::int64_t{1} << 28) - 1,
                                    -(std::int64_t{1} << 28)};
    for (int i = 0; i < 2000; ++i) ws.push_back(static_cast<std::int64_t>(g() % (1u << 24)) - (1 << 23));
    for (const std::int64_t w : ws) {
        const auto d = four_digits_of(w);
        ASSERT_TRUE(d.has_value()) << w;
        EXPECT_TRUE((*d)[1] >= 0 && (*d)[2] >= 0 && (*d)[3] >= 0) << w;
        EXPECT_EQ((((std::int64_t{(*d)[0]} * 128 + (*d)[1]) * 128 + (*d)[2]) * 128) + (*d)[3], w);
    }
    for (const std::int64_t w : {std::int64_t{1} << 28, -(std::int64_t{1} << 28) - 1})
        EXPECT_FALSE(four_digits_of(w).has_value()) << w;
}

// A table of `out` windows of `n` taps, window i from source pixel `step` x i,
// every weight `w`.
vr::FilterCoeffs even_table(std::uint32_t out, std::uint64_t n, std::uint64_t step, std::int64_t w) {
    vr::FilterCoeffs c;
    for (std::uint32_t i = 0; i < out; ++i) {
        c.xmin.push_back(step * i);
        c.tap_count.push_back(n);
        c.weight_offset.push_back(c.weights.size());
        c.weights.insert(c.weights.end(), n, w);
    }
    return c;
}

TEST(SimdResampleDigitTables, TablesRefuseWhatTheDigitsCannotHold) {
    // Six taps of 2^19, six source pixels apart: taken on both axes.
    EXPECT_TRUE(digit_row_table(even_table(20, 6, 6, 1 << 19), 120));
    EXPECT_TRUE(digit_column_table(even_table(20, 6, 6, 1 << 19), 120));
    // One tap of 2^22 (a size kept): past the top digit.
    EXPECT_FALSE(digit_row_table(even_table(40, 1, 1, 1 << 22), 40));
    EXPECT_FALSE(digit_column_table(even_table(40, 1, 1, 1 << 22), 40));
    // Windows 20 source pixels apart: 16 outputs of a block span more than its
    // reads; the vertical rows read whole rows and take them.
    EXPECT_FALSE(digit_row_table(even_table(10, 4, 20, 1 << 20), 200));
    EXPECT_TRUE(digit_column_table(even_table(10, 4, 20, 1 << 20), 200));
    // Sums that may leave 32 bits: 64 taps of 2^21 - 1 each.
    EXPECT_FALSE(digit_row_table(even_table(1, 64, 0, (1 << 21) - 1), 64));
    EXPECT_FALSE(digit_column_table(even_table(1, 64, 0, (1 << 21) - 1), 64));
    // 255 x 64 x 2^15 + 2^21 fits.
    EXPECT_TRUE(digit_row_table(even_table(1, 64, 0, 1 << 15), 64));
    EXPECT_TRUE(digit_column_table(even_table(1, 64, 0, 1 << 15), 64));
    // A window past the end of the source.
    EXPECT_FALSE(digit_row_table(even_table(1, 64, 0, 1 << 15), 63));
    EXPECT_FALSE(digit_column_table(even_table(1, 64, 0, 1 << 15), 63));
    // Four digits take the weight of 2^22 and refuse sums that may leave 32 bits:
    // 255 (sum |w| + 2^7 n) + 2^21 must stay below 2^31.
    EXPECT_TRUE(digit_row_table(even_table(40, 1, 1, 1 << 22), 40, 4));
    EXPECT_TRUE(digit_row_table(even_table(20, 2, 1, 1 << 22), 21, 4));  // 255 x 2^23 + ... fits
    EXPECT_FALSE(digit_row_table(even_table(20, 2, 1, 1 << 22), 21, 3));
    EXPECT_FALSE(digit_row_table(even_table(20, 4, 1, 1 << 22), 23, 4));  // 255 x 2^24 does not
    EXPECT_FALSE(digit_row_table(even_table(20, 2, 1, 1 << 22), 21, 5));  // three or four digits only
    EXPECT_FALSE(digit_row_table(even_table(1, 3, 0, 2900000), 3, 4));    // 255 x 8.7e6 > 2^31
}

// Random windows of up to eight taps whose weights reach 2^22 and past it (the
// weights of enlargements, negative lobes included), through four-digit rows,
// against the plain fixed-point sums.
TEST(SimdResampleDigitRows, FourDigitRowsOfEnlargementWeights) {
    if (!digit_rows_available()) GTEST_SKIP() << "no AVX-512 byte permutes and 8-bit multiply-adds";
    std::mt19937 g(1700);
    DigitPlanes planes;
    int ran = 0;
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t in = 1 + g() % 90, out = 1 + g() % 200;
        vr::FilterCoeffs c;
        for (std::uint32_t i = 0; i < out; ++i) {
            const std::uint64_t n = g() % 11 == 0 ? 0 : 1 + g() % std::min<std::uint32_t>(in, 8);
            // Windows of an enlargement: each about i x in / out.
            c.xmin.push_back(n == 0 ? 0 : std::min<std::uint64_t>(in - n, std::uint64_t{i} * in / out));
            c.tap_count.push_back(n);
            c.weight_offset.push_back(c.weights.size());
            // One large weight (a tap near the output's centre, up to 2^22 and a
            // little past it), the others within +-2^19 (lobes), so that the sums
            // fit 32 bits.
            const std::int64_t large[] = {1 << 22, (1 << 22) - 1, 1 << 21, (1 << 21) - 1, 3637248, 4564390};
            const std::uint64_t at = n == 0 ? 0 : g() % n;
            for (std::uint64_t k = 0; k < n; ++k)
                c.weights.push_back(k == at ? large[g() % std::size(large)]
                                            : static_cast<std::int64_t>(g() % (1u << 20)) - (1 << 19));
        }
        for (std::size_t ch = 1; ch <= 4; ++ch) {
            const auto t = digit_row_table(c, in, 4);
            if (!t) continue;  // sums that may leave 32 bits
            ++ran;
            const std::vector<std::uint8_t> row = digit_test_bytes(std::size_t{in} * ch, g);
            std::vector<std::uint8_t> got(std::size_t{out} * ch + 1, 0xA5);
            digit_row(*t, row.data(), ch, false, got.data(), planes);
            ASSERT_EQ(got.back(), 0xA5);
            for (std::uint32_t x = 0; x < out; ++x)
                for (std::size_t k = 0; k < ch; ++k) {
                    std::int64_t sum = 0;
                    for (std::uint64_t t2 = 0; t2 < c.tap_count[x]; ++t2)
                        sum += c.weights[c.weight_offset[x] + t2] * row[(c.xmin[x] + t2) * ch + k];
                    ASSERT_EQ(got[x * ch + k], clip8(sum)) << "x " << x << " ch " << ch;
                }
        }
    }
    EXPECT_GT(ran, 300);
}

// Random windows (some without taps) whose weights reach both ends of the digits'
// range, against the plain fixed-point sums.
TEST(SimdResampleDigitRows, RandomTablesAtTheEndsOfTheDigitRange) {
    if (!digit_rows_available()) GTEST_SKIP() << "no AVX-512 byte permutes and 8-bit multiply-adds";
    std::mt19937 g(2021);
    DigitPlanes planes;
    int ran_rows = 0, ran_columns = 0;
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t in = 1 + g() % 130, out = 1 + g() % 40;
        vr::FilterCoeffs c;
        for (std::uint32_t i = 0; i < out; ++i) {
            // Up to four taps: 255 x 4 x 2^21 + 2^21 still fits 32 bits.
            const std::uint64_t n = g() % 9 == 0 ? 0 : 1 + g() % std::min<std::uint32_t>(in, 4);
            // Windows close enough together for one block's reads.
            c.xmin.push_back(n == 0 ? 0 : std::min<std::uint64_t>(in - n, 5 * i / 2 + g() % 4));
            c.tap_count.push_back(n);
            c.weight_offset.push_back(c.weights.size());
            for (std::uint64_t k = 0; k < n; ++k) {
                const unsigned r = g() % 4;
                c.weights.push_back(r == 0   ? (1 << 21) - 1
                                    : r == 1 ? -(1 << 21)
                                             : static_cast<std::int64_t>(g() % (1u << 22)) - (1 << 21));
            }
        }
        for (std::size_t ch = 1; ch <= 4; ++ch) {
            const std::vector<std::uint8_t> row = digit_test_bytes(std::size_t{in} * ch, g);
            if (const auto t = digit_row_table(c, in)) {
                ++ran_rows;
                std::vector<std::uint8_t> got(std::size_t{out} * ch);
                digit_row(*t, row.data(), ch, false, got.data(), planes);
                for (std::uint32_t x = 0; x < out; ++x)
                    for (std::size_t k = 0; k < ch; ++k) {
                        std::int64_t sum = 0;
                        for (std::uint64_t t2 = 0; t2 < c.tap_count[x]; ++t2)
                            sum += c.weights[c.weight_offset[x] + t2] * row[(c.xmin[x] + t2) * ch + k];
                        ASSERT_EQ(got[x * ch + k], clip8(sum)) << "x " << x << " ch " << ch;
                    }
            }
        }
        if (const auto t = digit_column_table(c, in)) {
            ++ran_columns;
            const std::size_t len = 1 + g() % 200;
            const std::vector<std::uint8_t> src = digit_test_bytes(len * in, g);
            for (std::uint32_t y = 0; y < out; ++y) {
                std::vector<std::uint8_t> o(len);
                const std::uint64_t n = c.tap_count[y];
                digit_column(src.data() + (n ? c.xmin[y] : 0) * len, len, n, t->words.data() + t->offset[y],
                             t->groups[y], len, o.data());
                for (std::size_t i = 0; i < len; ++i) {
                    std::int64_t sum = 0;
                    for (std::uint64_t t2 = 0; t2 < n; ++t2)
                        sum += c.weights[c.weight_offset[y] + t2] * src[(c.xmin[y] + t2) * len + i];
                    ASSERT_EQ(o[i], clip8(sum)) << "row " << y << " byte " << i << " of " << len;
                }
            }
        }
    }
    EXPECT_GT(ran_rows, 400);
    EXPECT_GT(ran_columns, 100);
}

}  // namespace
