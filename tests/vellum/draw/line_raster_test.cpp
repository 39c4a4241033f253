// The line walker (its clipped start against a plain walk) and the wide-line
// quadrilateral.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "vellum/draw/line_raster.hpp"

namespace {

using vellum::draw::DrawPoint;
using vellum::draw::for_each_bresenham_point;
using vellum::draw::for_each_bresenham_run;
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

struct RowRun {
    std::uint32_t y, lo, hi;
    bool operator==(const RowRun&) const = default;
};

// The pixel walk joined pixel by pixel: a pixel continues the previous run
// when it is in the same row and next to it on the right or the left.
std::vector<RowRun> joined_pixels(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t w,
                               std::uint32_t h) {
    std::vector<RowRun> out;
    for (const auto& [px, py] : walk(x0, y0, x1, y1, w, h)) {
        const auto x = static_cast<std::uint32_t>(px), y = static_cast<std::uint32_t>(py);
        if (!out.empty() && out.back().y == y && x == out.back().hi + 1) out.back().hi = x;
        else if (!out.empty() && out.back().y == y && x + 1 == out.back().lo) out.back().lo = x;
        else out.push_back({y, x, x});
    }
    return out;
}

// The runs of for_each_bresenham_run, each checked to come after its pixels
// and the pixels checked to be the pixel walk's, in its order.
std::vector<RowRun> runs(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t w,
                         std::uint32_t h) {
    std::vector<RowRun> out;
    Pts put;
    std::size_t counted = 0;  // pixels of the runs so far
    const auto last = for_each_bresenham_run(
        x0, y0, x1, y1, w, h,
        [&](std::uint32_t x, std::uint32_t y) {
            put.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        },
        [&](std::uint32_t y, std::uint32_t lo, std::uint32_t hi) {
            counted += hi - lo + 1;
            EXPECT_LE(counted, put.size());
            out.push_back({y, lo, hi});
        });
    if (last.some()) out.push_back({last.y, last.lo, last.hi}), counted += last.hi - last.lo + 1;
    EXPECT_EQ(put, walk(x0, y0, x1, y1, w, h));
    EXPECT_EQ(counted, put.size());
    return out;
}

TEST(DrawLineRaster, RunsAreThePixelWalkJoined) {
    EXPECT_EQ(runs(0, 0, 5, 2, 10, 10), (std::vector<RowRun>{{0, 0, 1}, {1, 2, 3}, {2, 4, 5}}));
    EXPECT_EQ(runs(5, 2, 0, 0, 10, 10), (std::vector<RowRun>{{2, 4, 5}, {1, 2, 3}, {0, 0, 1}}));
    EXPECT_EQ(runs(2, 5, 2, 2, 10, 10), (std::vector<RowRun>{{5, 2, 2}, {4, 2, 2}, {3, 2, 2}, {2, 2, 2}}));
    EXPECT_EQ(runs(3, 3, 3, 3, 10, 10), (std::vector<RowRun>{{3, 3, 3}}));
    EXPECT_EQ(runs(9, 1, -4, 1, 6, 3), (std::vector<RowRun>{{1, 0, 5}}));
    EXPECT_TRUE(runs(-4, -4, -1, -9, 6, 3).empty());
    std::mt19937 rng(77);
    const std::int32_t spans[] = {8, 60, 3000};
    for (int i = 0; i < 3000; ++i) {
        const std::int32_t s = spans[i % 3];
        std::uniform_int_distribution<std::int32_t> d(-s, s + 40);
        std::int32_t x0 = d(rng), y0 = d(rng), x1 = d(rng), y1 = d(rng);
        if (i % 7 == 0) y1 = y0 + (x1 - x0);  // diagonal
        if (i % 11 == 0) y1 = y0;             // level
        if (i % 13 == 0) x1 = x0 + (i % 2);   // upright
        const std::uint32_t w = 1 + static_cast<std::uint32_t>(i % 41), h = 1 + static_cast<std::uint32_t>(i % 29);
        ASSERT_EQ(runs(x0, y0, x1, y1, w, h), joined_pixels(x0, y0, x1, y1, w, h))
            << x0 << "," << y0 << " " << x1 << "," << y1 << " on " << w << "x" << h;
    }
    // Far ends: the stretch on the canvas found without walking to it.
    std::uniform_int_distribution<std::int32_t> far(INT32_MIN, INT32_MAX), near(-60, 100);
    for (int i = 0; i < 2000; ++i) {
        const std::int32_t x0 = i % 2 ? far(rng) : near(rng), y0 = i % 3 ? far(rng) : near(rng);
        const std::int32_t x1 = far(rng), y1 = i % 5 ? far(rng) : near(rng);
        ASSERT_EQ(runs(x0, y0, x1, y1, 50, 40), joined_pixels(x0, y0, x1, y1, 50, 40))
            << x0 << "," << y0 << " " << x1 << "," << y1;
    }
    const std::int32_t lo = INT32_MIN, hi = INT32_MAX;
    for (const auto& [a, b, c, e] : {std::array{lo, lo, hi, hi}, std::array{hi, 3, lo, 5}, std::array{lo, 0, hi, 1},
                                     std::array{2, lo, 3, hi}, std::array{hi, hi, lo, lo}})
        EXPECT_EQ(runs(a, b, c, e, 50, 40), joined_pixels(a, b, c, e, 50, 40)) << a << "," << b << " " << c << "," << e;
}

// A caller that counts runs by their lengths: the pixels are the same, the
// runs given one by one are the walk's own in order (the first, and the last
// returned, for a walk along x), and the runs left out are exactly those of
// the lengths told.
TEST(DrawLineRaster, RunsToldByLengthAreThoseLeftOut) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<std::int32_t> d(-50, 350);
    std::uint64_t told_in_all = 0;
    for (int i = 0; i < 6000; ++i) {
        std::int32_t x0 = d(rng), y0 = d(rng), x1 = d(rng), y1 = d(rng);
        if (i % 3 == 0) y1 = y0 + (x1 - x0) / (1 + i % 40);  // shallow slopes, runs of every length
        if (i % 10 == 0) y1 = y0 + (x1 - x0) / 5;            // whole runs of one length
        if (i % 7 == 0) x0 = -40000 + 3 * x0, x1 = 40000 - 2 * x1, y1 = y0 + (x1 - x0) / (3 + i % 50);  // clipped
        const std::uint32_t w = 1 + static_cast<std::uint32_t>(i % 300), h = 1 + static_cast<std::uint32_t>(i % 170);
        const std::vector<RowRun> all = runs(x0, y0, x1, y1, w, h);
        Pts put;
        std::vector<RowRun> given;
        std::map<std::uint64_t, std::uint64_t> told;  // length -> runs
        const auto last = for_each_bresenham_run(
            x0, y0, x1, y1, w, h,
            [&](std::uint32_t x, std::uint32_t y) {
                put.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
            },
            [&](std::uint32_t y, std::uint32_t lo, std::uint32_t hi) {
                given.push_back({y, lo, hi});
            },
            vellum::draw::NoAhead{},
            [&](std::uint64_t px, std::uint64_t n) {
                EXPECT_NE(n, 0u);
                told[px] += n;
                told_in_all += n;
            });
        const std::string line = std::to_string(x0) + "," + std::to_string(y0) + " " + std::to_string(x1) + "," +
                                 std::to_string(y1) + " on " + std::to_string(w) + "x" + std::to_string(h);
        ASSERT_EQ(put, walk(x0, y0, x1, y1, w, h)) << line;
        if (last.some()) given.push_back({last.y, last.lo, last.hi});
        std::map<std::uint64_t, std::uint64_t> left_out;
        std::size_t g = 0;
        for (const RowRun& r : all) {
            if (g < given.size() && given[g] == r) ++g;
            else ++left_out[std::uint64_t{r.hi} - r.lo + 1];
        }
        ASSERT_EQ(g, given.size()) << line;
        ASSERT_EQ(told, left_out) << line;
        const bool x_major = std::abs(std::int64_t{x1} - x0) > std::abs(std::int64_t{y1} - y0);
        if (!x_major) {
            EXPECT_TRUE(told.empty()) << line;
        }
    }
    EXPECT_GT(told_in_all, 10000u);  // the walks did leave runs out
}

// An ahead object that a walk along x does not tell.
struct SteepOnly {
    static constexpr bool along_x = false;
    std::vector<std::array<std::int64_t, 3>>* told;
    const Pts* put;
    void operator()(std::int64_t x, std::int64_t y) const {
        told->push_back({x, y, static_cast<std::int64_t>(put->size())});
    }
};

// What the walk tells ahead: the pixel kAheadSteps steps further on, exact
// along the major axis and within one pixel along the other (so that a
// writer asks for the right lines), for lines of every direction and slope,
// clipped or not, counted by runs or by lengths. A walk along y tells it
// before each step; a walk along x before the first step of each row, or
// never when the ahead object says so; only for steps whose pixel that far
// on is still the walk's.
TEST(DrawLineRaster, AheadNamesThePixelStepsFurtherOn) {
    using vellum::draw::kAheadSteps;
    std::mt19937 rng(12);
    std::uniform_int_distribution<std::int32_t> d(-300, 600);
    for (int i = 0; i < 1200; ++i) {
        const std::int32_t x0 = d(rng), y0 = d(rng), x1 = d(rng), y1 = d(rng);
        const int way = i % 3;  // 0: runs, 1: by lengths, 2: not along x
        Pts put;
        std::vector<std::array<std::int64_t, 3>> told;  // x, y, pixels put before
        const auto put_pixel = [&](std::uint32_t x, std::uint32_t y) {
            put.emplace_back(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
        };
        const auto run = [](std::uint32_t, std::uint32_t, std::uint32_t) {};
        const auto ahead = [&](std::int64_t x, std::int64_t y) {
            told.push_back({x, y, static_cast<std::int64_t>(put.size())});
        };
        if (way == 0) for_each_bresenham_run(x0, y0, x1, y1, 400, 300, put_pixel, run, ahead);
        if (way == 1)
            for_each_bresenham_run(x0, y0, x1, y1, 400, 300, put_pixel, run, ahead,
                                   [](std::uint64_t, std::uint64_t) {});
        if (way == 2) for_each_bresenham_run(x0, y0, x1, y1, 400, 300, put_pixel, run, SteepOnly{&told, &put});
        const bool x_major = std::abs(std::int64_t{x1} - x0) > std::abs(std::int64_t{y1} - y0);
        const auto n = static_cast<std::int64_t>(put.size());
        if (x_major && way == 2) {
            EXPECT_TRUE(told.empty()) << i;
            continue;
        }
        // The walk's steps: every pixel put but the line's end when it is on
        // the canvas (a step of its own off it, or the walk's last). Told at
        // each step along y, at each row's first step along x, when the step
        // kAheadSteps further on is the walk's.
        const bool end_put = x1 >= 0 && y1 >= 0 && x1 < 400 && y1 < 300;
        const std::int64_t steps = n - (end_put ? 1 : 0);
        std::vector<std::int64_t> expected;
        for (std::int64_t p = 0; p + kAheadSteps <= steps - 1; ++p)
            if (!x_major || p == 0 || put[p].second != put[p - 1].second) expected.push_back(p);
        std::vector<std::int64_t> at;
        for (const auto& t : told) at.push_back(t[2]);
        ASSERT_EQ(at, expected) << i << " " << x0 << "," << y0 << " " << x1 << "," << y1;
        for (const auto& [ax, ay, p] : told) {
            const auto [px, py] = put[static_cast<std::size_t>(p + kAheadSteps)];
            EXPECT_EQ(x_major ? ax : ay, x_major ? px : py) << i << " at " << p;
            EXPECT_LE(std::abs(x_major ? ay - py : ax - px), 1) << i << " at " << p;
        }
    }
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
