#include "stroke_support.hpp"

#include "lettrine/ffi/handles/stroker_state.hpp"
#include "lettrine/fixed/trig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace lettrine::ffi::handles;
using lettrine_test::add_far_square;
using lettrine_test::first_contour;
using lettrine_test::outline_of;
using lettrine_test::stroke;
namespace fx = lettrine::fixed;

namespace {

bool near(LT_Vector a, LT_Vector b, std::int64_t tol = 1) {
    return std::abs(a.x - b.x) <= tol && std::abs(a.y - b.y) <= tol;
}

// A stroker state with one line drawn from (0, 0) to (6400, 0).
StrokerState after_first_line(std::uint32_t join, std::int64_t miter_limit = 0x10000) {
    StrokerState s;
    s.radius = 64;
    s.line_join = join;
    s.miter_limit = miter_limit;
    s.wide_strokes = join != 0;
    s.first_point = true;
    s.add_line({6400, 0});
    return s;
}

// The second line turns by `turn` (16.16 degrees) at (6400, 0).
LT_Vector turned_end(std::int64_t turn) { return LT_Vector{6400, 0} + fx::lt_vector_rotate_long(6400, turn); }

std::size_t count_tag(const std::vector<std::uint8_t>& tags, std::size_t from, std::uint8_t tag) {
    return static_cast<std::size_t>(std::count(tags.begin() + static_cast<std::ptrdiff_t>(from), tags.end(), tag));
}

}  // namespace

// The canned data sets are what the geometry itself makes of their inputs:
// stroked next to a second contour (which turns the canned results off),
// the first contour of each border is the data set, point for point.
TEST(StrokeGeometry, ReproducesTheCannedDataSets) {
    struct Case {
        const char* name;
        LT_Outline outline;
        std::int64_t radius;
    };
    const Case cases[] = {
        {"conic", outline_of({{0, 0}, {256, 512, 0}, {512, 0}}), 80},
        {"cubic", outline_of({{0, 0}, {160, 640, 2}, {480, 640, 2}, {640, 0}}), 96},
        {"single line", outline_of({{0, 0}, {640, 0}}), 96},
        {"two lines", outline_of({{0, 0}, {640, 0}, {640, 640}}), 96},
    };
    for (const Case& c : cases) {
        const auto canned = stroke(c.outline, c.radius);
        LT_Outline pair = c.outline;
        add_far_square(pair);
        const auto computed = stroke(pair, c.radius);
        ASSERT_EQ(computed.parse, 0) << c.name;
        ASSERT_EQ(computed.left.contours.size(), 2u) << c.name;
        EXPECT_EQ(first_contour(computed.left), canned.left) << c.name;
        EXPECT_EQ(first_contour(computed.right), canned.right) << c.name;
        EXPECT_NE(computed.left.points, canned.left.points) << c.name << ": the far square is there too";
    }
}

TEST(StrokeGeometry, SquareWithRoundJoins) {
    // A 10 px square, counter-clockwise: the left border runs inside.
    const auto r = stroke(outline_of({{0, 0}, {640, 0}, {640, 640}, {0, 640}}), 64);
    ASSERT_EQ(r.parse, 0);
    ASSERT_EQ(r.counts, 0);

    // Inside: every corner is the intersection of the two offset lines.
    ASSERT_EQ(r.left.points.size(), 4u);
    const LT_Vector inner[] = {{64, 64}, {576, 64}, {576, 576}, {64, 576}};
    for (const LT_Vector p : inner)
        EXPECT_TRUE(std::ranges::any_of(r.left.points, [&](LT_Vector q) { return near(p, q); })) << p.x << "," << p.y;
    EXPECT_EQ(r.left.tags, (std::vector<std::uint8_t>{1, 1, 1, 1}));

    // Outside: the four line ends plus one cubic arc (two controls and an
    // end) around each corner.
    ASSERT_EQ(r.right.points.size(), 16u);
    EXPECT_EQ(count_tag(r.right.tags, 0, 2), 8u);
    const LT_Vector corners[] = {{0, 0}, {640, 0}, {640, 640}, {0, 640}};
    for (std::size_t i = 0; i < r.right.points.size(); ++i) {
        if (r.right.tags[i] != 1) continue;
        const LT_Vector p = r.right.points[i];
        const bool on_circle = std::ranges::any_of(corners, [&](LT_Vector c) {
            return std::abs(std::hypot(static_cast<double>(p.x - c.x), static_cast<double>(p.y - c.y)) - 64.0) <= 1.0;
        });
        EXPECT_TRUE(on_circle) << p.x << "," << p.y;
    }
    // Both borders are one closed contour each, the outer one reversed
    // (clockwise) so that the band between them is what fills.
    EXPECT_EQ(r.left.contours, (std::vector<std::uint16_t>{3}));
    EXPECT_EQ(r.right.contours, (std::vector<std::uint16_t>{15}));
}

TEST(StrokeGeometry, RoundJoinsTakeOneArcPerQuarterTurn) {
    struct Case {
        double degrees;
        std::uint32_t outside;  // border index
        std::size_t arcs;
    };
    const Case cases[] = {
        {45, 1, 1}, {90, 1, 1}, {91, 1, 2}, {179, 1, 2}, {180, 1, 2}, {-90, 0, 1}, {-91, 0, 2}, {-135, 0, 2},
    };
    for (const Case& c : cases) {
        StrokerState s = after_first_line(0);
        const std::size_t before = s.border(c.outside).points.size();
        const std::size_t inside_before = s.border(1 - c.outside).points.size();
        s.add_line(turned_end(std::llround(c.degrees * 65536)));
        const auto& b = s.border(c.outside);
        EXPECT_EQ(count_tag(b.tags, before, 2), 2 * c.arcs) << c.degrees;
        EXPECT_EQ(b.points.size() - before, 3 * c.arcs + 1) << c.degrees << ": arcs plus the line end";
        EXPECT_EQ(count_tag(s.border(1 - c.outside).tags, inside_before, 2), 0u) << c.degrees;
        // The arcs end where the new line's offset starts.
        const LT_Vector arc_end = b.points[before + 3 * c.arcs - 1];
        const LT_Vector want = LT_Vector{6400, 0} + fx::lt_vector_rotate_long(
                                                       64, s.angle_in + (c.outside == 0 ? fx::kAngle90 : -fx::kAngle90));
        EXPECT_TRUE(near(arc_end, want)) << c.degrees;
    }
}

TEST(StrokeGeometry, BevelAndMiterJoins) {
    struct Case {
        const char* name;
        std::uint32_t join;
        std::int64_t miter_limit;
        std::vector<LT_Vector> added;  // on the outside border, before the line end
    };
    // A left turn of 90 degrees at (6400, 0), radius 64: the outside is the
    // right border, whose offset leaves (6400, -64) and arrives at (6464, 0).
    const Case cases[] = {
        {"bevel", LT_STROKER_LINEJOIN_BEVEL, 0x10000, {{6464, 0}}},
        {"fixed miter within its limit", LT_STROKER_LINEJOIN_MITER_FIXED, 0x20000, {{6464, -64}}},
        {"fixed miter beyond its limit bevels", LT_STROKER_LINEJOIN_MITER_FIXED, 0x10000, {{6464, 0}}},
        {"variable miter within its limit", LT_STROKER_LINEJOIN_MITER_VARIABLE, 0x20000, {{6464, -64}}},
        // Cut one radius out along the bisector: tan(22.5 degrees) * 64 = 26.5.
        {"variable miter beyond its limit is cut", LT_STROKER_LINEJOIN_MITER_VARIABLE, 0x10000,
         {{6426, -64}, {6464, -26}}},
    };
    for (const Case& c : cases) {
        StrokerState s = after_first_line(c.join, c.miter_limit);
        const std::size_t before = s.right.points.size();
        s.add_line({6400, 6400});
        ASSERT_EQ(s.right.points.size() - before, c.added.size() + 1) << c.name;
        for (std::size_t i = 0; i < c.added.size(); ++i)
            EXPECT_TRUE(near(s.right.points[before + i], c.added[i])) << c.name << " point " << i;
        EXPECT_EQ(s.right.points.back(), (LT_Vector{6464, 6400})) << c.name;
        EXPECT_EQ(count_tag(s.right.tags, 0, 2), 0u) << c.name;
    }
}

TEST(StrokeGeometry, DegenerateSegmentsAddNothing) {
    // A repeated point (a line of length 0) changes nothing.
    const auto plain = stroke(outline_of({{0, 0}, {640, 0}, {640, 320}, {0, 320}}), 40);
    const auto doubled = stroke(outline_of({{0, 0}, {640, 0}, {640, 0}, {640, 320}, {0, 320}, {0, 320}}), 40);
    EXPECT_EQ(plain.both, doubled.both);
    EXPECT_EQ(plain.both.contours.size(), 2u);

    // A conic within one unit only moves the current point.
    LT_Stroker h = LT_Stroker_Create();
    LT_Stroker_Configure(h, 64, 1, 0, 0x10000);
    ASSERT_EQ(LT_Stroker_ConicTo(h, {1, -1}, {2, 0}), 0);
    ASSERT_EQ(LT_Stroker_CubicTo(h, {3, 1}, {4, 0}, {5, 1}), 0);
    const StrokerState* s = stroker_state(h);
    EXPECT_EQ(s->center, (LT_Vector{5, 1}));
    EXPECT_TRUE(s->left.points.empty());
    EXPECT_TRUE(s->right.points.empty());
    LT_Stroker_Done(h);
}

TEST(StrokeGeometry, WideStrokesRedrawPiecesThatRunBackwards) {
    // A conic much tighter than the stroke: with a round join the inside
    // offset just folds; with a bevel join (wide strokes) each piece whose
    // border runs backwards is drawn out to the crossing point, to the end,
    // back along the curve and to the end again.
    const auto tight = outline_of({{0, 0}, {64, 1280, 0}, {128, 0}});
    // The pattern X, end, control, B, end: the piece's end on both sides of
    // the backward conic (read backwards on the right border, which is
    // reversed when it closes).
    auto has_backward_piece = [](const lettrine_test::Stroked& r) {
        for (const LT_Outline* b : {&r.left, &r.right}) {
            for (std::size_t i = 2; i + 2 < b->tags.size(); ++i) {
                if (b->tags[i] != 0 || b->tags[i - 1] != 1 || b->tags[i - 2] != 1 || b->tags[i + 1] != 1 ||
                    b->tags[i + 2] != 1)
                    continue;
                if (b->points[i - 1] == b->points[i + 2] || b->points[i - 2] == b->points[i + 1]) return true;
            }
        }
        return false;
    };
    const auto wide = stroke(tight, 96, LT_STROKER_LINEJOIN_BEVEL);
    ASSERT_EQ(wide.parse, 0);
    ASSERT_EQ(wide.counts, 0);
    EXPECT_TRUE(has_backward_piece(wide));
    const auto round = stroke(tight, 96, LT_STROKER_LINEJOIN_ROUND);
    ASSERT_EQ(round.counts, 0);
    EXPECT_FALSE(has_backward_piece(round));
    // A gentle curve never runs backwards, whatever the join.
    EXPECT_FALSE(has_backward_piece(stroke(outline_of({{0, 0}, {640, 320, 0}, {1280, 0}}), 96, 1)));
}

TEST(StrokeGeometry, LinesOfEveryLengthKeepTheirOffset) {
    // From one unit up to the whole 64-bit range the borders of a line lie
    // one radius to each side of it, also where the length no longer fits
    // the CORDIC directly.
    for (int bits = 0; bits <= 62; bits += 2) {
        const std::int64_t len = std::int64_t{1} << bits;
        for (const LT_Vector end : {LT_Vector{len, 0}, LT_Vector{0, -len}, LT_Vector{-len, len / 2}}) {
            StrokerState s;
            s.radius = 64;
            s.first_point = true;
            s.add_line(end);
            EXPECT_NEAR(static_cast<double>(s.line_length), std::hypot(double(end.x), double(end.y)),
                        1.0 + 1e-6 * std::hypot(double(end.x), double(end.y)))
                << bits;
            const LT_Vector d = s.left.points.back() - end;
            EXPECT_NEAR(std::hypot(double(d.x), double(d.y)), 64.0, 1.0) << bits;
        }
    }
    StrokerState s;
    s.radius = 64;
    s.first_point = true;
    s.add_line({std::numeric_limits<std::int64_t>::min(), 0});
    EXPECT_EQ(s.line_length, std::numeric_limits<std::int64_t>::min()) << "2^63 does not fit: it wraps, nothing traps";
}
