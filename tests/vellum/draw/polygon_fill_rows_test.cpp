// The polygon filler's row arithmetic: the single-precision span roundings
// against the double-precision ones, and the two-edge rows worked out in
// blocks against the plain row-by-row loop they replace.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <tuple>
#include <vector>

#include "vellum/draw/polygon_fill_rows.hpp"

namespace {

using namespace vellum::draw::fill_rows;

void expect_rounding_matches(float v) {
    ASSERT_EQ(span_start(v), span_start_wide(v)) << std::hexfloat << v;
    ASSERT_EQ(span_end(v), span_end_wide(v)) << std::hexfloat << v;
    // The same bits, the sign of a zero included.
    ASSERT_EQ(std::bit_cast<std::uint32_t>(round_nearest(v)), std::bit_cast<std::uint32_t>(std::round(v)))
        << std::hexfloat << v;
}

TEST(FillRowRounding, NamedValues) {
    // value, start (halves away from zero), end (halves toward zero); each
    // also against the double forms and the library's float rounding
    const std::tuple<float, std::int32_t, std::int32_t> cases[] = {
        {0.0f, 0, 0},
        {-0.0f, 0, 0},
        {0.25f, 0, 0},
        {0.49999997f, 0, 0},  // + 0.5 in float is a tie that rounds to 1
        {-0.49999997f, 0, 0},
        {0.5f, 1, 0},
        {-0.5f, -1, 0},
        {0.50000006f, 1, 1},
        {1.5f, 2, 1},
        {-1.5f, -2, -1},
        {2.4999998f, 2, 2},
        {2.5f, 3, 2},
        {-2.5f, -3, -2},
        {1e-30f, 0, 0},
        {-1e-30f, 0, 0},
        {4194303.5f, 4194304, 4194303},   // the last half below the fast range
        {-4194303.5f, -4194304, -4194303},
        {4194303.75f, 4194304, 4194304},
        {4194304.0f, 4194304, 4194304},   // the first value past it
        {4194304.5f, 4194305, 4194304},
        {-4194304.5f, -4194305, -4194304},
        {8388607.5f, 8388608, 8388607},
        {1e10f, std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::max()},
        {-1e10f, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::min()},
    };
    for (const auto& [v, start, end] : cases) {
        EXPECT_EQ(span_start(v), start) << std::hexfloat << v;
        EXPECT_EQ(span_end(v), end) << std::hexfloat << v;
        expect_rounding_matches(v);
    }
}

TEST(FillRowRounding, EveryFloatNearPowersOfTwoAndHalves) {
    // The floats just below and above each power of two and each power of
    // two plus a half, where the sums change binade, both signs, up to past
    // the end of the fast range.
    for (int e = -4; e <= 24; ++e) {
        for (const float base : {std::ldexp(1.0f, e), std::ldexp(1.0f, e) + 0.5f}) {
            const auto bits = std::bit_cast<std::uint32_t>(base);
            for (std::uint32_t d = 0; d < 2048; ++d) {
                for (const std::uint32_t b : {bits - d, bits + d}) {
                    const float v = std::bit_cast<float>(b);
                    expect_rounding_matches(v);
                    expect_rounding_matches(-v);
                }
            }
        }
    }
}

TEST(FillRowRounding, RandomFloats) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> near(-5e6f, 5e6f);
    for (int i = 0; i < 100000; ++i) {
        const float any = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (!std::isnan(any)) expect_rounding_matches(any);
        expect_rounding_matches(near(rng));
    }
}

struct RowSpan {
    std::int64_t y, lo, hi;
    bool operator==(const RowSpan&) const = default;
};

// The rows between two edges as the filler worked them out before blocks:
// one row at a time, rounded in double precision.
std::vector<RowSpan> plain_rows(const Line& a, const Line& b, std::int64_t y, std::int64_t last, std::int64_t w) {
    std::vector<RowSpan> out;
    for (std::int64_t yy = y; yy <= last; ++yy) {
        const float fy = static_cast<float>(yy);
        const float xa = a.at(fy), xb = b.at(fy);
        const std::int64_t start = span_start_wide(std::min(xa, xb)), end = span_end_wide(std::max(xa, xb));
        if (start >= w || end < 0) continue;
        const std::int64_t lo = std::max<std::int64_t>(start, 0), hi = std::min<std::int64_t>(end, w - 1);
        if (lo <= hi) out.push_back({yy, lo, hi});
    }
    return out;
}

std::vector<RowSpan> block_rows(const Line& a, const Line& b, std::int64_t y, std::int64_t last, std::int64_t w) {
    std::vector<RowSpan> out;
    two_edge_rows(
        a, b, y, last, w, [&](std::int64_t yy, std::int64_t lo, std::int64_t hi) { out.push_back({yy, lo, hi}); },
        [&](std::int64_t y0, const std::int32_t* lo, const std::int32_t* hi, std::size_t n) {
            EXPECT_LE(n, kBlockRows);
            for (std::size_t k = 0; k < n; ++k)
                if (lo[k] <= hi[k]) out.push_back({y0 + static_cast<std::int64_t>(k), lo[k], hi[k]});
        });
    return out;
}

struct StretchCase {
    const char* what;
    Line a, b;
    std::int64_t y, rows, w;
};

TEST(FillTwoEdgeRows, SameSpansAsPlainRows) {
    const auto k = static_cast<std::int64_t>(kBlockRows);
    // Two edges opening from (100, 10) to a 400-pixel-wide canvas and past it.
    const Line left{10.0f, -0.7f, 100.0f}, right{10.0f, 1.3f, 100.5f};
    const StretchCase cases[] = {
        {"one row", left, right, 11, 1, 400},
        {"a block less one", left, right, 11, k - 1, 400},
        {"one block", left, right, 11, k, 400},
        {"a block and one", left, right, 11, k + 1, 400},
        {"several blocks and a tail", left, right, 11, 5 * k + 7, 400},
        {"clipped at 0 and at W - 1", left, right, 11, 300, 400},
        {"edges that cross", Line{0.0f, 2.5f, 0.0f}, Line{0.0f, -1.5f, 200.0f}, 0, 3 * k, 400},
        {"halves on every other row", Line{0.0f, 0.5f, 0.0f}, Line{0.0f, -0.5f, 300.0f}, 0, 4 * k, 400},
        {"wholly left of the canvas", Line{0.0f, 0.0f, -50.0f}, Line{0.0f, 0.1f, -20.0f}, 0, k + 3, 400},
        {"wholly right of the canvas", Line{0.0f, 0.0f, 500.0f}, Line{0.0f, 0.0f, 520.0f}, 0, k + 3, 400},
        {"a gap between the crossings", Line{0.0f, 0.0f, 10.2f}, Line{0.0f, 0.0f, 10.4f}, 0, k + 3, 400},
        // One edge runs past 2^22 in the middle of the second block and on:
        // those blocks fall back to the double roundings.
        {"past the fast range", Line{0.0f, 100000.0f, 0.0f}, Line{0.0f, -3.0f, 100.0f}, 0, 4 * k, 400},
        {"past it on the left", Line{0.0f, -100000.0f, 3999.0f}, Line{0.0f, 0.0f, 4100.0f}, 0, 4 * k, 4000},
        {"far past every row", Line{0.0f, 0.0f, -3e9f}, Line{0.0f, 0.0f, 3e9f}, 0, k + 2, 400},
        {"rows where floats skip integers", Line{0.0f, 0.001f, 5.0f}, Line{0.0f, 0.0f, 100.0f}, 16777200, 3 * k, 400},
        {"rows beyond 32-bit integers", Line{2147483648.0f, 0.0001f, 100.0f}, Line{2147483648.0f, -0.0001f, 300.0f},
         std::int64_t{1} << 31, k + 2, 400},
        {"rows up to the last 32-bit one", left, right, (std::int64_t{1} << 31) - 40, 40, 400},
        {"a canvas wider than 2^31", Line{0.0f, -3.0f, 1000.0f}, Line{0.0f, 5.0f, 1000.0f}, 0, k + 2,
         std::int64_t{3} << 30},
    };
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::int64_t last = c.y + c.rows - 1;
        const std::vector<RowSpan> want = plain_rows(c.a, c.b, c.y, last, c.w);
        EXPECT_EQ(block_rows(c.a, c.b, c.y, last, c.w), want);
        EXPECT_EQ(block_rows(c.b, c.a, c.y, last, c.w), want);
    }
}

TEST(FillTwoEdgeRows, RandomEdges) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> slope(-40.0f, 40.0f), x(-3000.0f, 7000.0f);
    std::uniform_int_distribution<std::int64_t> y0(0, 5000), rows(1, 200);
    for (int i = 0; i < 300; ++i) {
        const Line a{static_cast<float>(y0(rng)), slope(rng), x(rng)}, b{a.fsy, slope(rng), x(rng)};
        const std::int64_t y = y0(rng), last = y + rows(rng) - 1;
        ASSERT_EQ(block_rows(a, b, y, last, 4000), plain_rows(a, b, y, last, 4000)) << i;
    }
}

TEST(FillTwoEdgeRows, BlockClipsAndFlagsCrossingsOutsideTheFastRange) {
    std::int32_t lo[kBlockRows], hi[kBlockRows];
    // Crossings up to 31 * 100000 (below 2^22) are worked out and clipped to
    // 0 .. last_x ...
    const Line steep{0.0f, 100000.0f, 0.0f}, flat{0.0f, 0.0f, -2.5f};
    ASSERT_TRUE(two_edge_block(steep, flat, 0, kBlockRows, 1000000, lo, hi));
    for (std::size_t k = 0; k < kBlockRows; ++k) {
        EXPECT_EQ(lo[k], 0);
        EXPECT_EQ(hi[k], std::min(static_cast<std::int32_t>(k) * 100000, 1000000));
    }
    // ... a row wholly off the canvas comes out empty ...
    ASSERT_TRUE(two_edge_block(flat, Line{0.0f, 0.0f, -0.75f}, 0, 1, 1000, lo, hi));
    EXPECT_GT(lo[0], hi[0]);
    ASSERT_TRUE(two_edge_block(Line{0.0f, 0.0f, 1000.5f}, Line{0.0f, 0.0f, 1003.0f}, 0, 1, 1000, lo, hi));
    EXPECT_GT(lo[0], hi[0]);
    // ... and a block reaching 2^22 on its last row is left to the caller.
    EXPECT_FALSE(two_edge_block(Line{0.0f, 140000.0f, 0.0f}, flat, 0, kBlockRows, 1000000, lo, hi));
    EXPECT_FALSE(two_edge_block(flat, Line{0.0f, 0.0f, -4194304.0f}, 0, 1, 1000000, lo, hi));
}

}  // namespace
