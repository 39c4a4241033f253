#include "vellum/compute/pool_simd/ops/kernels/resample_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/resample_tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
namespace vr = vellum::ops::vlm_resize;

struct ResampleRowSet {
    std::string name;
    const ResampleRows* rows;
};

std::vector<ResampleRowSet> resample_sets() {
    std::vector<ResampleRowSet> s = {{"scalar", &scalar_resample_rows()}};
#if VELLUM_HAS_VECTOR_POINT_ROWS
    if (vector_rows_supported()) s.push_back({"vector", &vector_resample_rows()});
#endif
    return s;
}

// A random table of `out` positions over `in` source samples: windows of 0 to
// 20 taps inside the source, weights of either sign whose sums stay in 32 bits.
vr::FilterCoeffs random_table(std::uint32_t out, std::uint32_t in, std::mt19937& g) {
    vr::FilterCoeffs c;
    for (std::uint32_t i = 0; i < out; ++i) {
        const std::uint64_t n = g() % 7 == 0 ? 0 : 1 + g() % std::min<std::uint32_t>(in, 20);
        c.xmin.push_back(n == 0 ? 0 : g() % (in - n + 1));
        c.tap_count.push_back(n);
        c.weight_offset.push_back(c.weights.size());
        for (std::uint64_t k = 0; k < n; ++k)
            c.weights.push_back(static_cast<std::int64_t>(g() % (1u << 19)) - (1 << 17));
    }
    return c;
}

// Both row functions against the plain fixed-point sums, on random tables, rows
// of every channel count and lengths around the blocks and groups.
TEST(SimdResampleRows, RowsGiveTheFixedPointSums) {
    std::mt19937 g(76);
    using vellum::ops::resize::fixed_point::clip8;
    for (const auto& [name, rows] : resample_sets()) {
        SCOPED_TRACE(name);
        for (std::size_t ch = 1; ch <= 4; ++ch)
            for (const std::uint32_t in : {1u, 2u, 3u, 5u, 8u, 16u, 17u, 33u, 64u})
                for (const std::uint32_t out : {1u, 2u, 3u, 4u, 7u, 8u, 9u, 31u}) {
                    const vr::FilterCoeffs c = random_table(out, in, g);
                    const auto table = horizontal_table(c, in, ch);
                    const auto vt = vertical_table(c, in);
                    ASSERT_TRUE(table && vt);
                    // The source row in an exact-size heap block: a read past its
                    // end shows under the address sanitizer.
                    std::vector<std::uint8_t> row(std::size_t{in} * ch);
                    for (auto& b : row) b = g() % 3 == 0 ? 255 * (g() % 2) : static_cast<std::uint8_t>(g());
                    std::vector<std::uint8_t> got(std::size_t{out} * ch + 1, 0xA5);
                    rows->horizontal(row.data(), row.size(), ch, table->view(), out, got.data());
                    for (std::uint32_t x = 0; x < out; ++x)
                        for (std::size_t k = 0; k < ch; ++k) {
                            std::int64_t sum = 0;
                            for (std::uint64_t t = 0; t < c.tap_count[x]; ++t)
                                sum += c.weights[c.weight_offset[x] + t] * row[(c.xmin[x] + t) * ch + k];
                            ASSERT_EQ(got[x * ch + k], clip8(sum)) << "ch " << ch << " in " << in << " x " << x;
                        }
                    EXPECT_EQ(got.back(), 0xA5);
                    // The vertical rows: `in` rows of 3 x ch + 5 bytes.
                    const std::size_t len = 3 * ch + 5;
                    std::vector<std::uint8_t> src(len * in);
                    for (auto& b : src) b = static_cast<std::uint8_t>(g());
                    for (std::uint32_t y = 0; y < out; ++y) {
                        std::vector<std::uint8_t> o(len + 1, 0xA5);
                        const std::uint64_t n = c.tap_count[y];
                        rows->vertical(n ? src.data() + c.xmin[y] * len : nullptr, len, vt->pairs.data() + vt->offset[y],
                                       n, len, o.data());
                        for (std::size_t i = 0; i < len; ++i) {
                            std::int64_t sum = 0;
                            for (std::uint64_t t = 0; t < n; ++t)
                                sum += c.weights[c.weight_offset[y] + t] * src[(c.xmin[y] + t) * len + i];
                            ASSERT_EQ(o[i], clip8(sum)) << "row " << y << " byte " << i;
                        }
                        EXPECT_EQ(o[len], 0xA5);
                    }
                }
    }
}

// The planar rows (long windows: each row spread into 16-bit planes, 8 taps a
// load) against the plain fixed-point sums, for one to three channels and rows
// whose length is and is not a whole number of 16-pixel steps; the planes sit in
// an exact-size heap block, so a read past them shows under the address
// sanitizer.
TEST(SimdResampleRows, PlanarRowsGiveTheFixedPointSums) {
    std::mt19937 g(1776);
    using vellum::ops::resize::fixed_point::clip8;
    for (const auto& [name, rows] : resample_sets()) {
        SCOPED_TRACE(name);
        for (std::size_t ch = 1; ch <= 3; ++ch)
            for (const std::uint32_t in : {50u, 63u, 64u, 100u, 129u})
                for (const std::uint32_t out : {1u, 3u, 4u, 5u, 9u}) {
                    // Windows of 48 taps and more (position 1 without taps from 4
                    // positions on), weights small enough that 129 taps sum in 32 bits.
                    vr::FilterCoeffs c;
                    for (std::uint32_t i = 0; i < out; ++i) {
                        const std::uint64_t n = out >= 4 && i == 1 ? 0 : 48 + g() % (in - 47);
                        c.xmin.push_back(n == 0 ? 0 : g() % (in - n + 1));
                        c.tap_count.push_back(n);
                        c.weight_offset.push_back(c.weights.size());
                        for (std::uint64_t k = 0; k < n; ++k)
                            c.weights.push_back(static_cast<std::int64_t>(g() % (1u << 16)) - (1 << 14));
                    }
                    const auto table = horizontal_table(c, in, ch);
                    ASSERT_TRUE(table);
                    ASSERT_TRUE(table->planar()) << "ch " << ch << " in " << in << " out " << out;
                    std::vector<std::uint8_t> row(std::size_t{in} * ch);
                    for (auto& b : row) b = g() % 3 == 0 ? 255 * (g() % 2) : static_cast<std::uint8_t>(g());
                    std::vector<std::int16_t> planes(planar_scratch(in, ch));
                    std::vector<std::uint8_t> got(std::size_t{out} * ch + 1, 0xA5);
                    rows->horizontal_planar(row.data(), in, ch, table->planar_view(), out, got.data(), planes.data());
                    for (std::uint32_t x = 0; x < out; ++x)
                        for (std::size_t k = 0; k < ch; ++k) {
                            std::int64_t sum = 0;
                            for (std::uint64_t t = 0; t < c.tap_count[x]; ++t)
                                sum += c.weights[c.weight_offset[x] + t] * row[(c.xmin[x] + t) * ch + k];
                            ASSERT_EQ(got[x * ch + k], clip8(sum)) << "ch " << ch << " in " << in << " x " << x;
                        }
                    EXPECT_EQ(got.back(), 0xA5);
                }
    }
}

// Grey windows of at most 2 taps two bytes apart (a 2:1 shrink, some windows
// moved or empty) go eight outputs per load; the rest of the row, and blocks with
// a longer or farther window, by fours and one by one, all with the fixed-point
// sums. The row is an exact-size heap block, so a read past it shows under the
// address sanitizer.
TEST(SimdResampleRows, EightOutputBlocksOfTwoTapWindows) {
    std::mt19937 g(828);
    using vellum::ops::resize::fixed_point::clip8;
    for (const auto& [name, rows] : resample_sets()) {
        SCOPED_TRACE(name);
        for (const std::uint32_t out : {8u, 9u, 15u, 16u, 17u, 40u}) {
            const std::uint32_t in = 2 * out;
            vr::FilterCoeffs c;
            for (std::uint32_t i = 0; i < out; ++i) {
                std::uint64_t n = g() % 11 == 0 ? 0 : 1 + g() % 2, x0 = 2 * i;
                if (g() % 13 == 0 && i == 9) n = 3;  // one block by fours
                if (x0 + n > in) x0 = in - n;
                c.xmin.push_back(n == 0 ? 0 : x0);
                c.tap_count.push_back(n);
                c.weight_offset.push_back(c.weights.size());
                for (std::uint64_t k = 0; k < n; ++k)
                    c.weights.push_back(static_cast<std::int64_t>(g() % (1u << 22)) - (1 << 20));
            }
            const auto table = horizontal_table(c, in, 1);
            ASSERT_TRUE(table);
            ASSERT_FALSE(table->block8_ok.empty());
            std::vector<std::uint8_t> row(in);
            for (auto& b : row) b = g() % 3 == 0 ? 255 * (g() % 2) : static_cast<std::uint8_t>(g());
            std::vector<std::uint8_t> got(std::size_t{out} + 1, 0xA5);
            rows->horizontal(row.data(), row.size(), 1, table->view(), out, got.data());
            for (std::uint32_t x = 0; x < out; ++x) {
                std::int64_t sum = 0;
                for (std::uint64_t t = 0; t < c.tap_count[x]; ++t)
                    sum += c.weights[c.weight_offset[x] + t] * row[c.xmin[x] + t];
                ASSERT_EQ(got[x], clip8(sum)) << "out " << out << " x " << x;
            }
            EXPECT_EQ(got.back(), 0xA5);
        }
    }
}

// Sums below 0 and above 255 clamp; a half rounds up (2^21 added before the
// flooring shift); a row without taps is zero; a tail of every length 0..40 is
// written without touching the byte after it.
TEST(SimdResampleRows, ClampsRoundsAndLeavesBytesPastTheRow) {
    constexpr std::int32_t ONE = 1 << 22;
    for (const auto& [name, rows] : resample_sets()) {
        SCOPED_TRACE(name);
        for (std::size_t len = 0; len <= 40; ++len) {
            std::vector<std::uint8_t> r0(len, 200), r1(len, 100);
            for (std::size_t i = 0; i < len; ++i) r1[i] = static_cast<std::uint8_t>(i * 7);
            std::vector<std::uint8_t> both(r0);
            both.insert(both.end(), r1.begin(), r1.end());
            struct Case {
                std::int32_t w0, w1;
            };
            for (const Case c : {Case{ONE, 0}, Case{2 * ONE, -ONE / 2}, Case{-ONE, ONE / 4}, Case{ONE / 2, ONE / 2},
                                 Case{ONE / 2 + 1, 0}}) {
                std::vector<std::uint8_t> out(len + 1, 0xA5);
                const vr::FilterCoeffs col{{0}, {2}, {0}, {c.w0, c.w1}};
                const auto vt = vertical_table(col, 2);
                ASSERT_TRUE(vt);
                rows->vertical(both.data(), len, vt->pairs.data(), 2, len, out.data());
                for (std::size_t i = 0; i < len; ++i) {
                    const std::int64_t s = std::int64_t{c.w0} * r0[i] + std::int64_t{c.w1} * r1[i];
                    ASSERT_EQ(out[i], vellum::ops::resize::fixed_point::clip8(s)) << "len " << len << " byte " << i;
                }
                EXPECT_EQ(out[len], 0xA5);
            }
            std::vector<std::uint8_t> zero(len + 1, 0xA5);
            rows->vertical(nullptr, len, nullptr, 0, len, zero.data());
            EXPECT_TRUE(std::all_of(zero.begin(), zero.begin() + static_cast<std::ptrdiff_t>(len),
                                    [](std::uint8_t b) { return b == 0; }));
            EXPECT_EQ(zero[len], 0xA5);
        }
        // 100 x 0.5 + 1 x 0.5 = 50.5 rounds to 51; a negative lobe clamps to 0.
        const std::uint8_t row[4] = {100, 1, 255, 0};
        vr::FilterCoeffs c{{0, 2}, {2, 2}, {0, 2}, {ONE / 2, ONE / 2, -ONE, ONE / 8}};
        const auto table = horizontal_table(c, 4, 1);
        ASSERT_TRUE(table);
        std::uint8_t out[3] = {0, 0, 0xA5};
        rows->horizontal(row, 4, 1, table->view(), 2, out);
        EXPECT_EQ(out[0], 51);
        EXPECT_EQ(out[1], 0);
        EXPECT_EQ(out[2], 0xA5);
    }
}

}  // namespace

namespace {

// Column sums of 1 to 600 rows (past the 257 rows added in 16-bit lanes) over
// every tail length, added to what the sums held, against plain sums; nothing
// past `len` is written.
TEST(SimdResampleRows, ColumnSumsOfTallAndShortBoxes) {
    std::mt19937 g(5);
    for (const auto& [name, rows] : resample_sets()) {
        SCOPED_TRACE(name);
        for (const std::size_t height : {1u, 2u, 256u, 257u, 258u, 600u})
            for (const std::size_t len : {1u, 15u, 16u, 17u, 40u}) {
                const std::size_t stride = len + 3;
                std::vector<std::uint8_t> src(stride * height);
                for (auto& b : src) b = g() % 4 == 0 ? 255 : static_cast<std::uint8_t>(g());
                std::vector<std::uint32_t> sums(len + 1, 0xDEADBEEF);
                for (std::size_t i = 0; i < len; ++i) sums[i] = static_cast<std::uint32_t>(i * 1000);
                rows->column_sums(src.data(), stride, height, len, sums.data());
                for (std::size_t i = 0; i < len; ++i) {
                    auto want = static_cast<std::uint32_t>(i * 1000);
                    for (std::size_t r = 0; r < height; ++r) want += src[r * stride + i];
                    ASSERT_EQ(sums[i], want) << "height " << height << " len " << len << " column " << i;
                }
                EXPECT_EQ(sums[len], 0xDEADBEEF);
            }
    }
}

}  // namespace

namespace {

// Tables the vector rows cannot take exactly are refused, so the CPU runs them: a
// tap outside the source, offsets past the weights, a window wider than MAX_TAPS,
// and weights whose sums could leave 32 bits.
TEST(SimdResampleTables, RefuseWhatTheRowsCannotSumExactly) {
    constexpr std::int64_t ONE = 1 << 22;
    const vr::FilterCoeffs good{{0, 1}, {2, 2}, {0, 2}, {ONE / 2, ONE / 2, ONE / 2, ONE / 2}};
    for (std::size_t ch = 1; ch <= 4; ++ch) EXPECT_TRUE(horizontal_table(good, 3, ch));
    EXPECT_TRUE(vertical_table(good, 3));
    struct Case {
        const char* name;
        vr::FilterCoeffs c;
        std::uint32_t in;
    };
    const Case cases[] = {
        {"tap past the source", good, 2},
        {"offset past the weights", {{0, 1}, {2, 2}, {0, 3}, {ONE / 2, ONE / 2, ONE / 2, ONE / 2}}, 3},
        {"sizes disagree", {{0, 1}, {2}, {0, 2}, {ONE / 2, ONE / 2, ONE / 2, ONE / 2}}, 3},
        {"sum past 32 bits", {{0}, {2}, {0}, {ONE * 2, ONE * 2}}, 3},
        {"too many taps", {{0}, {MAX_TAPS + 1}, {0}, std::vector<std::int64_t>(MAX_TAPS + 1, 1)},
         static_cast<std::uint32_t>(MAX_TAPS + 1)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_FALSE(vertical_table(k.c, k.in));
        for (std::size_t ch = 1; ch <= 4; ++ch) EXPECT_FALSE(horizontal_table(k.c, k.in, ch));
    }
    EXPECT_FALSE(horizontal_table(good, 3, 0));
    EXPECT_FALSE(horizontal_table(good, 3, 5));
}

// The weight parts put back together give every weight: w = a x 2^9 + b with
// 0 <= b < 512 (one weight per output row here, so the missing second tap of
// each pair is 0).
TEST(SimdResampleTables, WeightPartsJoinToTheWeights) {
    const std::vector<std::int64_t> ws = {0, 1, -1, 511, 512, -512, 4194304, -4194303, 8388607, 123456, -98765};
    vr::FilterCoeffs c;
    for (std::size_t i = 0; i < ws.size(); ++i) {
        c.xmin.push_back(0);
        c.tap_count.push_back(1);
        c.weight_offset.push_back(i);
    }
    c.weights = ws;
    const auto vt = vertical_table(c, 1);
    ASSERT_TRUE(vt);
    for (std::size_t i = 0; i < ws.size(); ++i) {
        const std::uint32_t a_pack = vt->pairs[vt->offset[i]], b_pack = vt->pairs[vt->offset[i] + 1];
        const auto a = static_cast<std::int16_t>(a_pack & 0xFFFF);
        const auto b = static_cast<std::int16_t>(b_pack & 0xFFFF);
        EXPECT_EQ(a_pack >> 16, 0u);
        EXPECT_EQ(b_pack >> 16, 0u);
        EXPECT_GE(b, 0);
        EXPECT_LT(b, 512);
        EXPECT_EQ(std::int64_t{a} * 512 + b, ws[i]) << "weight " << i;
    }
}

}  // namespace

namespace {

// A 2:1 Box table as the resampler makes it (weights 2^21 at 2i and 2i + 1),
// with a zero-weight tap after some windows; `shift` moves the windows and
// `skew` trades weight between the two taps.
vr::FilterCoeffs box_half_table(std::uint32_t out, std::uint64_t shift = 0, std::int64_t skew = 0) {
    vr::FilterCoeffs c;
    for (std::uint32_t i = 0; i < out; ++i) {
        const bool padded = i % 3 == 1 && 2 * i + shift + 2 < 2 * out;
        c.xmin.push_back(2 * i + shift);
        c.tap_count.push_back(padded ? 3 : 2);
        c.weight_offset.push_back(c.weights.size());
        c.weights.push_back((std::int64_t{1} << 21) + skew);
        c.weights.push_back((std::int64_t{1} << 21) - skew);
        if (padded) c.weights.push_back(0);
    }
    return c;
}

// The 2:1 box rows against the general rows: a table marked halving must give
// the general rows' bytes (rows of every channel count, lengths around the
// 16-byte steps, in exact-size heap blocks so that a read past them shows under
// the address sanitizer), and other tables must not be marked.
TEST(SimdResampleRows, HalvingRowsGiveTheGeneralRowsBytes) {
    std::mt19937 g(2);
    for (const auto& [name, rows] : resample_sets()) {
        SCOPED_TRACE(name);
        for (std::uint32_t out = 1; out <= 41; ++out) {
            const std::uint32_t in = 2 * out;
            const vr::FilterCoeffs c = box_half_table(out);
            for (std::size_t ch = 1; ch <= 4; ++ch) {
                const auto table = horizontal_table(c, in, ch);
                ASSERT_TRUE(table);
                ASSERT_TRUE(table->halving) << "out " << out;
                std::vector<std::uint8_t> row(std::size_t{in} * ch);
                for (auto& b : row) b = g() % 4 == 0 ? 255 * (g() % 2) : static_cast<std::uint8_t>(g());
                std::vector<std::uint8_t> want(std::size_t{out} * ch), got(std::size_t{out} * ch);
                rows->horizontal(row.data(), row.size(), ch, table->view(), out, want.data());
                rows->halve(row.data(), ch, out, got.data());
                ASSERT_EQ(got, want) << "ch " << ch << " out " << out;
            }
            const auto vt = vertical_table(c, in);
            ASSERT_TRUE(vt && vt->halving);
            const std::size_t len = out + 13;
            std::vector<std::uint8_t> src(len * in);
            for (auto& b : src) b = static_cast<std::uint8_t>(g());
            for (std::uint32_t y = 0; y < out; ++y) {
                std::vector<std::uint8_t> want(len), got(len);
                rows->vertical(src.data() + c.xmin[y] * len, len, vt->pairs.data() + vt->offset[y], c.tap_count[y],
                               len, want.data());
                rows->average(src.data() + 2 * y * len, src.data() + (2 * y + 1) * len, len, got.data());
                ASSERT_EQ(got, want) << "row " << y;
            }
        }
    }
    EXPECT_FALSE(horizontal_table(box_half_table(8, 1), 17, 1)->halving);     // windows off the pairs
    EXPECT_FALSE(horizontal_table(box_half_table(8, 0, 1), 16, 3)->halving);  // unequal weights
    EXPECT_FALSE(vertical_table(box_half_table(8, 0, -1), 16)->halving);
}

}  // namespace
