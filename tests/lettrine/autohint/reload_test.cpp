// Loading outlines into the hinter's work record: rings, orientation,
// directions, near points, far directions and weak points.
#include "hint_outline.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lettrine::autohint::types;
using lettrine_test::autohint::load;
using lettrine_test::autohint::P;

bool weak(const GlyphHints& h, std::size_t i) { return (h.points[i].flags & point_flags::kWeak) != 0; }

TEST(AutohintReload, RingsOrientationExtentsAndNear) {
    // A counter-clockwise square (as TrueType draws a hole) and a one-point contour.
    const auto h = load({{{0, 0}, {300, 0}, {300, 300}, {0, 300}}, {{500, 40}}});
    ASSERT_EQ(h.points.size(), 5u);
    EXPECT_EQ(h.contours, (std::vector<Index>{0, 4}));
    EXPECT_FALSE(h.clockwise);
    EXPECT_EQ(h.points[3].next, 0u);
    EXPECT_EQ(h.points[0].prev, 3u);
    EXPECT_EQ(h.points[4].next, 4u);
    EXPECT_EQ(h.points[4].prev, 4u);
    EXPECT_EQ(h.points[4].in_dir, kDirNone);
    EXPECT_EQ(h.points[4].out_dir, kDirNone);
    EXPECT_EQ(h.points[0].out_dir, kDirRight);
    EXPECT_EQ(h.points[1].in_dir, kDirRight);
    EXPECT_EQ(h.points[1].out_dir, kDirUp);
    EXPECT_EQ(h.contour_y_min, (std::vector<std::int32_t>{0, 40}));
    EXPECT_EQ(h.contour_y_max, (std::vector<std::int32_t>{300, 40}));
    EXPECT_TRUE(h.points[4].flags & point_flags::kNear);  // its next point is itself
    EXPECT_FALSE(h.points[0].flags & point_flags::kNear);
    const auto cw = load({{{0, 0}, {0, 300}, {300, 300}, {300, 0}}});
    EXPECT_TRUE(cw.clockwise);
}

TEST(AutohintReload, FarDirectionChunksFollowUnitsPerEm) {
    // A 4-unit notch on the top edge: the two steps through it are shorter
    // than `near` (upem * 20 / 2048) at 1000 units (9) but not at 800 (7)
    // nor below 103 units (0, every step its own chunk).
    const std::vector<std::vector<P>> notch = {{{0, 0}, {0, 300}, {4, 304}, {8, 300}, {300, 300}, {300, 0}}};
    struct Case {
        int upem;
        bool weak_notch;
    };
    for (const Case c : {Case{1000, true}, Case{800, false}, Case{100, false}}) {
        SCOPED_TRACE(c.upem);
        const auto h = load(notch, c.upem);
        EXPECT_EQ(weak(h, 2), c.weak_notch);
        EXPECT_EQ(weak(h, 3), c.weak_notch);
        EXPECT_FALSE(weak(h, 1));
        EXPECT_FALSE(weak(h, 4));
        if (c.weak_notch) {
            // The chunk from (0,300) to (300,300) gives its direction to the notch.
            EXPECT_EQ(h.points[2].in_dir, kDirRight);
            EXPECT_EQ(h.points[2].out_dir, kDirRight);
            EXPECT_EQ(h.points[1].out_dir, kDirRight);
        } else {
            EXPECT_EQ(h.points[2].in_dir, kDirNone);
        }
    }
}

TEST(AutohintReload, SpikesStraightRunsAndControlPointsAreWeak) {
    // A spike at (201,800); a straight bottom run with two inner points;
    // an off-curve point on the right.
    const auto h = load({{{0, 0},
                          {200, 0},
                          {201, 800},
                          {202, 0},
                          {400, 0},
                          {500, -50, false},
                          {400, -100},
                          {200, -100},
                          {100, -100},
                          {0, -100}}});
    EXPECT_EQ(h.points[2].in_dir, kDirUp);
    EXPECT_EQ(h.points[2].out_dir, kDirDown);
    EXPECT_TRUE(weak(h, 2));   // spike
    EXPECT_TRUE(weak(h, 5));   // control point
    EXPECT_TRUE(weak(h, 7));   // inside the straight run
    EXPECT_TRUE(weak(h, 8));
    EXPECT_FALSE(weak(h, 6));  // the run's ends stay hint candidates
    EXPECT_FALSE(weak(h, 9));
    EXPECT_FALSE(weak(h, 1));  // a corner
}

TEST(AutohintReload, BrokenContourEndsAndShortScaledArrayStayInBounds) {
    lettrine::tt::glyf::GlyphOutline o;
    o.points = {{0, 0, 1, true}, {10, 0, 1, true}, {10, 10, 1, true}};
    std::vector<lettrine::autohint::loader::ScaledPoint> scaled(3);
    GlyphHints h;
    o.end_points = {1, 0, 2};  // decreasing: only the first contour is kept
    lettrine::autohint::loader::reload(h, o, scaled, 1000, 0);
    EXPECT_EQ(h.contours.size(), 1u);
    EXPECT_EQ(h.points.size(), 2u);
    o.end_points = {7};  // past the points
    lettrine::autohint::loader::reload(h, o, scaled, 1000, 0);
    EXPECT_TRUE(h.points.empty());
    o.end_points = {2};
    lettrine::autohint::loader::reload(h, o, std::span(scaled).first(2), 1000, 0);
    EXPECT_TRUE(h.points.empty());
}

}  // namespace
