// The line walker (its clipped start against a plain walk) and the wide-line
// quadrilateral.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "vellum/draw/line_raster.hpp"

namespace {

using vellum::draw::DrawPoint;
using vellum::draw::for_each_bresenham_point;
using vellum::draw::Quad;
using vellum::draw::wide_line_polygon_points;
using Pts = std::vector<DrawPoint>;

Pts walk(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t w, std::uint32_t h) {
    Pts out;
    for_each_bresenham_point(x0, y0, x1, y1, w, h, [&](std::uint32_t x, std::uint32_t y) {
        out.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    });
    return out;
}

// Every step of the plain walk, kept where it lies on the canvas.
Pts plain_walk(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::int64_t w, std::int64_t h) {
    Pts out;
    auto v = [&](std::int64_t x, std::int64_t y) {
        if (x >= 0 && y >= 0 && x < w && y < h) out.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
    };
    const std::int64_t adx = std::abs(x1 - x0), ady = std::abs(y1 - y0);
    const int sx = x1 < x0 ? -1 : 1, sy = y1 < y0 ? -1 : 1;
    std::int64_t x = x0, y = y0;
    if (adx > ady) {
        std::int64_t e = 2 * ady - adx;
        for (std::int64_t k = 0; k < adx; ++k) {
            v(x, y);
            if (e >= 0) y += sy, e -= 2 * adx;
            e += 2 * ady;
            x += sx;
        }
    } else if (ady > 0) {
        std::int64_t e = 2 * adx - ady;
        for (std::int64_t k = 0; k < ady; ++k) {
            v(x, y);
            if (e >= 0) x += sx, e -= 2 * ady;
            e += 2 * adx;
            y += sy;
        }
    }
    v(x1, y1);
    return out;
}

TEST(DrawLineRaster, SmallLines) {
    EXPECT_EQ(walk(0, 0, 3, 1, 10, 10), (Pts{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
    EXPECT_EQ(walk(0, 0, 2, 1, 10, 10), (Pts{{0, 0}, {1, 1}, {2, 1}}));  // a zero error takes the minor step
    EXPECT_EQ(walk(3, 3, 3, 3, 10, 10), (Pts{{3, 3}}));
    EXPECT_EQ(walk(2, 5, 2, 2, 10, 10), (Pts{{2, 5}, {2, 4}, {2, 3}, {2, 2}}));
    EXPECT_EQ(walk(-1, 0, 10, 0, 3, 1), (Pts{{0, 0}, {1, 0}, {2, 0}}));
}

TEST(DrawLineRaster, ClippedStartGivesThePlainWalksPixels) {
    std::mt19937 rng(104);
    const std::int32_t spans[] = {20, 3000, 100000};
    for (int i = 0; i < 1500; ++i) {
        const std::int32_t s = spans[i % 3];
        std::uniform_int_distribution<std::int32_t> d(-s, s + 40);
        std::int32_t x0 = d(rng), y0 = d(rng), x1 = d(rng), y1 = d(rng);
        if (i % 7 == 0) y1 = y0 + (x1 - x0);  // diagonal
        if (s == 100000) {
            // The plain walk of a long line is slow: keep one end near the canvas.
            std::uniform_int_distribution<std::int32_t> n(-50, 90);
            x0 = n(rng);
            y0 = n(rng);
        }
        const std::uint32_t w = 37, h = 23;
        ASSERT_EQ(walk(x0, y0, x1, y1, w, h), plain_walk(x0, y0, x1, y1, w, h)) << x0 << "," << y0 << " " << x1 << "," << y1;
    }
}

TEST(DrawLineRaster, ExtremeEndsStayBoundedAndExact) {
    const std::int32_t lo = INT32_MIN, hi = INT32_MAX;
    // The main diagonal of the 32-bit plane crosses the canvas on its diagonal.
    Pts expected;
    for (std::int32_t k = 0; k < 50; ++k) expected.emplace_back(k, k);
    EXPECT_EQ(walk(lo, lo, hi, hi, 50, 50), expected);
    EXPECT_EQ(walk(hi, hi, lo, lo, 50, 50), Pts(expected.rbegin(), expected.rend()));
    EXPECT_TRUE(walk(lo, 0, hi, 1, 0, 0).empty());
    EXPECT_EQ(walk(lo, 7, hi, 7, 4, 10), (Pts{{0, 7}, {1, 7}, {2, 7}, {3, 7}}));
}

TEST(DrawLineRaster, WideLineQuadrilaterals) {
    EXPECT_EQ(wide_line_polygon_points(0, 0, 10, 0, 2), (Quad{{{0, 1}, {10, 1}, {10, 0}, {0, 0}}}));
    EXPECT_EQ(wide_line_polygon_points(0, 0, 10, 0, 3), (Quad{{{0, 1}, {10, 1}, {10, -1}, {0, -1}}}));
    EXPECT_EQ(wide_line_polygon_points(0, 0, 0, 10, 3), (Quad{{{-1, 0}, {-1, 10}, {1, 10}, {1, 0}}}));
    EXPECT_FALSE(wide_line_polygon_points(4, 4, 4, 4, 5));
    // A negative width is a huge unsigned one: the offsets saturate.
    const auto q = wide_line_polygon_points(0, 0, 10, 0, -1);
    ASSERT_TRUE(q);
    EXPECT_EQ((*q)[0], (DrawPoint{0, 2147483647}));
    EXPECT_EQ((*q)[2], (DrawPoint{10, -2147483647}));
}

}  // namespace
