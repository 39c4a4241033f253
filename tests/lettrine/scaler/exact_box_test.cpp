// The exact box of a scaled outline: conic and cubic extremes that leave the
// box of the on-curve points, and the contour structures the walk refuses
// (where the control box stands in).
#include "lettrine/scaler/exact_box.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lettrine::font::OutlineBox;
using lettrine::font::OutlinePoint;
using lettrine::scaler::bbox_conic_to;
using lettrine::scaler::bbox_cubic_check;
using lettrine::scaler::exact_box;

TEST(ExactBox, ConicExtremes) {
    struct Case {
        int p0, c, p2, min, max;  // the box before the call: [min, max]
        int want_min, want_max;
    };
    const Case cases[] = {
        {0, 100, 0, 0, 0, 0, 50},       // apex at half the control's height
        {0, -100, 0, 0, 0, -50, 0},     // the same below
        {0, 40, 100, 0, 100, 0, 100},   // control inside: only p2 joins
        {0, 300, 100, 0, 0, 0, 180},    // (p0·p2 − c²) / (p0 − 2c + p2) = −90000 / −500
    };
    for (const auto& c : cases) {
        int min = c.min, max = c.max;
        bbox_conic_to(c.p0, c.c, c.p2, min, max);
        EXPECT_EQ(min, c.want_min) << c.p0 << " " << c.c << " " << c.p2;
        EXPECT_EQ(max, c.want_max) << c.p0 << " " << c.c << " " << c.p2;
    }
}

TEST(ExactBox, CubicPeaks) {
    // (0, 100, 100, 0) peaks at three quarters of the controls' height.
    int min = 0, max = 0;
    bbox_cubic_check(0, 100, 100, 0, min, max);
    EXPECT_EQ(max, 75);
    EXPECT_EQ(min, 0);
    min = 0, max = 0;
    bbox_cubic_check(0, -100, -100, 0, min, max);
    EXPECT_EQ(min, -75);
    // Controls inside the box change nothing.
    min = -10, max = 200;
    bbox_cubic_check(0, 100, 150, 0, min, max);
    EXPECT_EQ(min, -10);
    EXPECT_EQ(max, 200);
    // Coordinates near the 32-bit limits keep their precision scaling and
    // never overflow.
    min = 0, max = 1 << 28;
    bbox_cubic_check(0, 1 << 30, 1 << 30, 1 << 28, min, max);
    EXPECT_GT(max, 1 << 28);
    EXPECT_LE(max, 1 << 30);
}

OutlinePoint on(int x, int y) { return {x, y, 1}; }
OutlinePoint off(int x, int y) { return {x, y, 0}; }

OutlineBox box_of(const std::vector<OutlinePoint>& pts) {
    OutlineBox b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const auto& p : pts) {
        b.x_min = std::min(b.x_min, p.x), b.y_min = std::min(b.y_min, p.y);
        b.x_max = std::max(b.x_max, p.x), b.y_max = std::max(b.y_max, p.y);
    }
    return b;
}

TEST(ExactBox, ContourWalk) {
    // A lens: two conics over and under a segment; the box of the curves is
    // half as tall as that of the controls.
    const std::vector<OutlinePoint> lens{on(0, 0), off(50, 100), on(100, 0), off(50, -100)};
    const std::vector<std::uint16_t> one{3};
    EXPECT_EQ(exact_box(lens, {}, one, box_of(lens)), (OutlineBox{0, -50, 100, 50}));

    // A contour that starts on a control: the walk starts at the last point
    // when it is on the curve, else at the midpoint of last and first.
    const std::vector<OutlinePoint> from_last{off(50, 100), on(100, 0), off(50, -100), on(0, 0)};
    EXPECT_EQ(exact_box(from_last, {}, one, box_of(from_last)), (OutlineBox{0, -50, 100, 50}));
    // Only controls: a rounded diamond through the midpoints, whose arcs
    // peak at 100 − 13 (each conic's extreme, rounded).
    const std::vector<OutlinePoint> all_controls{off(50, 100), off(100, 50), off(50, 0), off(0, 50)};
    EXPECT_EQ(exact_box(all_controls, {}, one, box_of(all_controls)), (OutlineBox{13, 13, 87, 87}));

    // Cubic controls come by explicit tags (2): one arc bulging up.
    const std::vector<OutlinePoint> arch{on(0, 0), off(0, 100), off(100, 100), on(100, 0)};
    const std::vector<std::uint8_t> cubic{1, 2, 2, 1};
    EXPECT_EQ(exact_box(arch, cubic, one, box_of(arch)), (OutlineBox{0, 0, 100, 75}));

    // Structures the walk refuses give the control box.
    const std::vector<std::uint8_t> cubic_first{2, 2, 1, 1};
    EXPECT_EQ(exact_box(arch, cubic_first, one, box_of(arch)), box_of(arch));
    const std::vector<std::uint8_t> lone_cubic{1, 2, 1, 1};
    EXPECT_EQ(exact_box(arch, lone_cubic, one, box_of(arch)), box_of(arch));
    const std::vector<std::uint8_t> conic_then_cubic{1, 0, 2, 1};
    EXPECT_EQ(exact_box(arch, conic_then_cubic, one, box_of(arch)), box_of(arch));
    const std::vector<std::uint16_t> past_end{4};
    EXPECT_EQ(exact_box(lens, {}, past_end, box_of(lens)), box_of(lens));
    const std::vector<std::uint16_t> decreasing{2, 1};
    EXPECT_EQ(exact_box(lens, {}, decreasing, box_of(lens)), box_of(lens));
    // No contours: a zero box.
    EXPECT_EQ(exact_box(lens, {}, {}, box_of(lens)), OutlineBox{});
}

}  // namespace
