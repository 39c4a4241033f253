/*
 * Tests canned stroker data. An exact outline fixture and one exact set of stroker settings are
 * recognised, and anything else is rejected. The stored stroked outline has the expected shape and
 * converts for rendering. Single-line and two-line data installed into a StrokerState replace what
 * was there before.
 */
#include "stroke_support.hpp"

#include "lettrine/ffi/handles/stroker.hpp"
#include "lettrine/ffi/handles/stroker_canned.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace lettrine::ffi::handles;

namespace {

LT_Outline glyph_fixture() {
    // Aggregate order: points, tags, contour ends, flags. Eleven points in two contours, ending at
    // indices 2 and 10.
    return {{{525, 990},
             {320, 384},
             {731, 384},
             {440, 1152},
             {611, 1152},
             {1038, 0},
             {881, 0},
             {779, 256},
             {274, 256},
             {172, 0},
             {12, 0}},
            {0x3D, 0x19, 0x09, 0x19, 0x09, 0x19, 0x09, 0x19, 0x09, 0x19, 0x09},
            {2, 10},
            1};
}

}  // namespace

TEST(StrokerCanned, GlyphFixtureIsRecognisedExactly) {
    EXPECT_TRUE(outline_is_dejavu_glyph36_fixture(glyph_fixture()));
    LT_Outline other_flags = glyph_fixture();
    other_flags.flags = 0x40;
    // Flags take no part in the match: 0x40 is still recognised.
    EXPECT_TRUE(outline_is_dejavu_glyph36_fixture(other_flags));

    struct Case {
        const char* name;
        void (*change)(LT_Outline&);
    };
    // Each change touches only one thing, so the match must compare every point, tag and contour
    // end exactly, including the counts.
    const Case cases[] = {
        {"one tag changed", [](LT_Outline& o) { o.tags[3] = 0x18; }},
        {"one point moved by a unit", [](LT_Outline& o) { o.points[7].y += 1; }},
        {"a third contour", [](LT_Outline& o) { o.contours.push_back(10); }},
        {"one contour end moved", [](LT_Outline& o) { o.contours[0] = 3; }},
        {"a point more", [](LT_Outline& o) {
             o.points.push_back({0, 0});
             o.tags.push_back(1);
         }},
        {"a tag short", [](LT_Outline& o) { o.tags.pop_back(); }},
    };
    for (const Case& c : cases) {
        LT_Outline o = glyph_fixture();
        c.change(o);
        EXPECT_FALSE(outline_is_dejavu_glyph36_fixture(o)) << c.name;
    }
}

TEST(StrokerCanned, GlyphFixtureStrokerSettings) {
    struct Case {
        std::int64_t radius;
        std::uint32_t cap, join;
        std::int64_t miter;
        bool want;
    };
    // Only radius 96, cap 1, join 0 and miter 0x10000 match. Changing any single one, even by one
    // unit, as with miter 0x10001 or radius 95, rejects.
    const Case cases[] = {
        {96, 1, 0, 0x10000, true},   {96, 1, 0, 0x10001, false}, {95, 1, 0, 0x10000, false},
        {96, 0, 0, 0x10000, false},  {96, 1, 1, 0x10000, false},
    };
    for (const Case& c : cases) {
        LT_Stroker h = LT_Stroker_Create();
        LT_Stroker_Configure(h, c.radius, c.cap, c.join, c.miter);
        EXPECT_EQ(stroker_is_dejavu_glyph36_fixture(h), c.want) << c.radius << " " << c.cap << " " << c.join << " "
                                                               << c.miter;
        LT_Stroker_Done(h);
        EXPECT_FALSE(stroker_is_dejavu_glyph36_fixture(h)) << "released";
    }
}

TEST(StrokerCanned, StrokedGlyphOutline) {
    const LT_Outline o = stroked_dejavu_glyph36_outline();
    ASSERT_EQ(o.points.size(), 70u);
    ASSERT_EQ(o.tags.size(), 70u);
    // Contour ends 2, 34, 55 and 69 make contours of 3, 32, 21 and 14 points, 70 in all.
    EXPECT_EQ(o.contours, (std::vector<std::uint16_t>{2, 34, 55, 69}));
    EXPECT_EQ(o.flags, 1);
    EXPECT_EQ(o.points[0], (LT_Vector{525, 691}));
    EXPECT_EQ(o.points[34], (LT_Vector{400, 1248}));
    EXPECT_EQ(o.points[35], (LT_Vector{434, 1021}));
    EXPECT_EQ(o.points[69], (LT_Vector{544, 1056}));
    EXPECT_EQ(o.tags[36], 2);
    EXPECT_EQ(o.tags[56], 1);
    // It renders like any exported stroke.
    EXPECT_TRUE(outline_snapshot_to_core(o));
}

TEST(StrokerCanned, SingleLineDataFollowsTheLine) {
    StrokerState s;
    // The canned data follows the given numbers. Borders lie 96 units on each side of y = 50 (146
    // and -46), and the round ends reach 100 - 96 = 4 and 740 + 96 = 836 on the line itself.
    set_single_line_outline(s, 100, 740, 50);
    EXPECT_EQ(s.canned_a.points, (std::vector<LT_Vector>{{100, 146}, {740, 146}, {740, -46}, {100, -46}}));
    EXPECT_EQ(s.canned_a_counts, (StrokerCounts{4, 1}));
    EXPECT_EQ(s.canned_b_counts, (StrokerCounts{14, 1}));
    EXPECT_EQ(s.canned_b.points[3], (LT_Vector{4, 50}));
    EXPECT_EQ(s.canned_b.points[10], (LT_Vector{836, 50}));
    EXPECT_EQ(s.canned_b.contours, (std::vector<std::uint16_t>{13}));
    // Installing data replaces what was there before, counts included.
    set_two_line_outline(s);
    EXPECT_EQ(s.canned_a_counts, (StrokerCounts{3, 1}));
    EXPECT_EQ(s.canned_b.points.size(), 18u);
    EXPECT_EQ(s.canned_b.points[17], (LT_Vector{640, -96}));
}
