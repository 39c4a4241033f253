#include "stroke_support.hpp"

#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/ffi/handles/outline.hpp"
#include "lettrine/ffi/handles/stroker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>
#include <vector>

using namespace lettrine::ffi;
using namespace lettrine::ffi::handles;
using lettrine_test::add_contour;
using lettrine_test::add_far_square;
using lettrine_test::first_contour;
using lettrine_test::outline_of;
using lettrine_test::stroke;

namespace {

// Data set 3 for a line from (sx, y) to (cx, y), written out.
LT_Outline single_line_a(std::int64_t sx, std::int64_t cx, std::int64_t y) {
    return {{{sx, y + 96}, {cx, y + 96}, {cx, y - 96}, {sx, y - 96}}, {1, 1, 1, 1}, {3}, 0};
}

std::int64_t min_x(const LT_Outline& o) {
    return std::ranges::min(o.points, {}, &LT_Vector::x).x;
}
std::int64_t max_x(const LT_Outline& o) {
    return std::ranges::max(o.points, {}, &LT_Vector::x).x;
}

}  // namespace

TEST(StrokerHandles, EmptyOutlinesAndSkippedContours) {
    const auto empty = stroke(LT_Outline{}, 64);
    EXPECT_EQ(empty.parse, 0);
    EXPECT_EQ(empty.counts, 0);
    EXPECT_TRUE(empty.both.points.empty());

    // Contour ends [0, 5]: the one-point contour draws nothing, the second
    // one is stroked alone.
    LT_Outline skipped;
    add_contour(skipped, {{-5000, -5000}});
    add_contour(skipped, {{0, 0}, {640, 0}, {640, 320}, {320, 480}, {0, 320}});
    LT_Outline alone = outline_of({{0, 0}, {640, 0}, {640, 320}, {320, 480}, {0, 320}});
    EXPECT_EQ(stroke(skipped, 40).both, stroke(alone, 40).both);
    EXPECT_EQ(stroke(skipped, 40).both.contours.size(), 2u);

    // An end not above the previous one is skipped the same way.
    LT_Outline backwards = alone;
    backwards.contours.push_back(2);
    EXPECT_EQ(stroke(backwards, 40).both, stroke(alone, 40).both);
}

TEST(StrokerHandles, ContoursStartingWithAConicControl) {
    // Rotating a contour so that it starts on its control point must not
    // change the stroke: with an on-curve last point the walk starts there.
    const auto on_first = stroke(outline_of({{640, 0}, {640, 640, 0}, {0, 640}, {0, 0}}), 48);
    const auto control_first = stroke(outline_of({{640, 640, 0}, {0, 640}, {0, 0}, {640, 0}}), 48);
    EXPECT_EQ(control_first.both, on_first.both);
    EXPECT_EQ(on_first.both.contours.size(), 2u);

    // With a control point at both ends the walk starts halfway between
    // them: (0, 0) here, as the explicit on-curve version states.
    const auto both_controls = stroke(outline_of({{640, 0, 0}, {640, 640}, {-640, 640}, {-640, 0, 0}}), 48);
    const auto explicit_start =
        stroke(outline_of({{0, 0}, {640, 0, 0}, {640, 640}, {-640, 640}, {-640, 0, 0}}), 48);
    EXPECT_EQ(both_controls.both, explicit_start.both);
}

TEST(StrokerHandles, MalformedContoursAreInvalidOutlines) {
    struct Case {
        const char* name;
        LT_Outline outline;
    };
    const Case cases[] = {
        {"end beyond the points", {{{0, 0}, {64, 0}}, {1, 1, 1}, {2}, 0}},
        {"end beyond the tags", {{{0, 0}, {64, 0}, {64, 64}}, {1, 1}, {2}, 0}},
        {"starts with a cubic control", outline_of({{0, 0, 2}, {64, 0}, {64, 64}})},
        {"lone cubic control", outline_of({{0, 0}, {64, 0, 2}, {64, 64}})},
        {"cubic control then tag 3", outline_of({{0, 0}, {64, 0, 2}, {64, 64, 3}, {0, 64}})},
        {"cubic control at the end", outline_of({{0, 0}, {64, 0}, {64, 64, 2}})},
        {"conic then cubic", outline_of({{0, 0}, {64, 0, 0}, {64, 64, 2}, {0, 64, 2}, {0, 128}})},
    };
    for (const Case& c : cases) EXPECT_EQ(stroke(c.outline, 32).parse, LT_Err_Invalid_Outline) << c.name;

    // Tag 3 opens a cubic pair too, and a cubic pair at the end closes
    // back to the start.
    EXPECT_EQ(stroke(outline_of({{0, 0}, {64, 0, 3}, {64, 64, 2}, {0, 64}}), 32).parse, 0);
    EXPECT_EQ(stroke(outline_of({{0, 0}, {64, 0}, {64, 64, 2}, {0, 64, 2}}), 32).parse, 0);

    // Segments appended without a sub-path leave borders whose begin/end
    // marks do not pair up: the counts refuse them.
    LT_Stroker h = LT_Stroker_Create();
    LT_Stroker_Configure(h, 64, 1, 0, 0x10000);
    ASSERT_EQ(LT_Stroker_ConicTo(h, {320, 640}, {640, 0}), 0);
    EXPECT_EQ(LT_Stroker_GetCounts(h).error(), LT_Err_Invalid_Outline);
    EXPECT_EQ(LT_Stroker_GetBorderCounts(h, 0), StrokerCounts{});
    LT_Outline out;
    LT_Stroker_ExportBorder(h, 0, out);
    EXPECT_TRUE(out.points.empty());
    LT_Stroker_Done(h);
}

TEST(StrokerHandles, CannedResultsForTheirExactInputs) {
    // Data set 3 from a closed two-point contour, left to right.
    const auto line = stroke(outline_of({{100, 50}, {740, 50}}), 96);
    EXPECT_EQ(line.left, single_line_a(100, 740, 50));
    EXPECT_EQ(line.right.points.size(), 14u);
    EXPECT_EQ(line.right.points[1], (LT_Vector{100 - 53, 50 - 96}));
    EXPECT_EQ(line.right.contours, (std::vector<std::uint16_t>{13}));

    struct Case {
        const char* name;
        LT_Outline outline;
        std::int64_t radius;
        std::uint32_t a_points, b_points;
    };
    const Case cases[] = {
        {"conic", outline_of({{0, 0}, {256, 512, 0}, {512, 0}}), 80, 25, 15},
        {"cubic", outline_of({{0, 0}, {160, 640, 2}, {480, 640, 2}, {640, 0}}), 96, 31, 21},
        {"single line", outline_of({{0, 0}, {640, 0}}), 96, 4, 14},
        {"two lines", outline_of({{0, 0}, {640, 0}, {640, 640}}), 96, 3, 18},
    };
    for (const Case& c : cases) {
        LT_Stroker h = LT_Stroker_Create();
        LT_Stroker_Configure(h, c.radius, 1, 0, 0x10000);
        ASSERT_EQ(LT_Stroker_ParseOutline(h, c.outline), 0) << c.name;
        EXPECT_TRUE(stroker_state(h)->canned) << c.name;
        EXPECT_EQ(LT_Stroker_GetBorderCounts(h, 0), (StrokerCounts{c.a_points, 1})) << c.name;
        EXPECT_EQ(LT_Stroker_GetBorderCounts(h, 1), (StrokerCounts{c.b_points, 1})) << c.name;
        EXPECT_EQ(LT_Stroker_GetBorderCounts(h, 7), (StrokerCounts{c.b_points, 1})) << c.name;
        EXPECT_EQ(LT_Stroker_GetCounts(h).value(), (StrokerCounts{c.a_points + c.b_points, 2})) << c.name;
        // The canned outline exports without a count operation too, its
        // tags as stored and its contour ending at its last point.
        LT_Stroker_Configure(h, c.radius, 1, 0, 0x10000);
        ASSERT_EQ(LT_Stroker_ParseOutline(h, c.outline), 0);
        LT_Outline a;
        LT_Stroker_ExportBorder(h, 0, a);
        EXPECT_EQ(a.points.size(), c.a_points) << c.name;
        EXPECT_EQ(a.tags.size(), c.a_points) << c.name;
        EXPECT_EQ(a.contours, (std::vector<std::uint16_t>{static_cast<std::uint16_t>(c.a_points - 1)})) << c.name;
        EXPECT_TRUE(std::ranges::all_of(a.tags, [](std::uint8_t t) { return t <= 2; })) << c.name;
        LT_Stroker_Done(h);
    }
    // Spot checks of the conic and cubic data.
    const auto conic = stroke(outline_of({{0, 0}, {256, 512, 0}, {512, 0}}), 80);
    EXPECT_EQ(conic.left.points[1], (LT_Vector{-2, 175}));
    EXPECT_EQ(conic.left.points[24], (LT_Vector{-84, 11}));
    EXPECT_EQ(conic.right.points[14], (LT_Vector{130, 81}));
    EXPECT_EQ(conic.right.tags[14], 0);
    const auto cubic = stroke(outline_of({{0, 0}, {160, 640, 2}, {480, 640, 2}, {640, 0}}), 96);
    EXPECT_EQ(cubic.left.points[9], (LT_Vector{320, 576}));
    EXPECT_EQ(cubic.right.points[12], (LT_Vector{320, 384}));
}

TEST(StrokerHandles, NearMissesOfTheCannedInputsAreStroked) {
    struct Case {
        const char* name;
        LT_Outline outline;
        std::int64_t radius;
        std::uint32_t join;
    };
    const Case cases[] = {
        {"line at radius 95", outline_of({{0, 0}, {640, 0}}), 95, 0},
        {"line one unit off horizontal", outline_of({{0, 0}, {640, 1}}), 96, 0},
        {"line with bevel joins", outline_of({{0, 0}, {640, 0}}), 96, 1},
        {"conic at radius 81", outline_of({{0, 0}, {256, 512, 0}, {512, 0}}), 81, 0},
        {"conic one unit off", outline_of({{0, 0}, {256, 513, 0}, {512, 0}}), 80, 0},
        {"cubic at radius 97", outline_of({{0, 0}, {160, 640, 2}, {480, 640, 2}, {640, 0}}), 97, 0},
        {"two lines one unit off", outline_of({{0, 0}, {640, 0}, {640, 641}}), 96, 0},
    };
    for (const Case& c : cases) {
        LT_Stroker h = LT_Stroker_Create();
        LT_Stroker_Configure(h, c.radius, 1, c.join, 0x10000);
        ASSERT_EQ(LT_Stroker_ParseOutline(h, c.outline), 0) << c.name;
        EXPECT_FALSE(stroker_state(h)->canned) << c.name;
        // Geometry exports only after a count operation.
        LT_Outline before;
        LT_Stroker_ExportBorder(h, 0, before);
        EXPECT_TRUE(before.points.empty()) << c.name;
        const auto counts = LT_Stroker_GetCounts(h);
        ASSERT_TRUE(counts) << c.name;
        EXPECT_EQ(counts->contours, 2u) << c.name;
        LT_Outline after;
        LT_Stroker_ExportBorder(h, 0, after);
        EXPECT_FALSE(after.points.empty()) << c.name;
        LT_Stroker_Done(h);
    }
    // At radius 95 the stroke is the geometry's: a band of 95 around the line.
    const auto r95 = stroke(outline_of({{0, 0}, {640, 0}}), 95);
    EXPECT_EQ(r95.left, (LT_Outline{{{0, 95}, {640, 95}, {640, -95}, {0, -95}}, {1, 1, 1, 1}, {3}, 0}));
    EXPECT_EQ(min_x(r95.right), -95);
    EXPECT_EQ(max_x(r95.right), 735);
}

TEST(StrokerHandles, ARightToLeftLineIsStrokedAroundItsEnds) {
    // The single-line data set is written for lines drawn left to right;
    // drawn the other way its round ends would fall inside the segment.
    const auto r = stroke(outline_of({{640, 0}, {0, 0}}), 96);
    ASSERT_EQ(r.parse, 0);
    ASSERT_EQ(r.counts, 0);
    EXPECT_EQ(min_x(r.both), -96);
    EXPECT_EQ(max_x(r.both), 736);
    EXPECT_EQ(r.both.contours.size(), 2u);
    // The same band as the line drawn left to right, mirrored.
    const auto ltr = stroke(outline_of({{0, 0}, {640, 0}}), 96);
    auto xs = [](const LT_Outline& o) {
        std::vector<std::int64_t> v;
        for (const auto p : o.points) v.push_back(p.x);
        std::ranges::sort(v);
        return v;
    };
    EXPECT_EQ(xs(r.both), xs(ltr.both));
}

TEST(StrokerHandles, CannedResultsNeverDropOtherContours) {
    struct Case {
        const char* name;
        LT_Outline fixture;
        std::int64_t radius;
    };
    const Case cases[] = {
        {"single line", outline_of({{0, 0}, {640, 0}}), 96},
        {"two lines", outline_of({{0, 0}, {640, 0}, {640, 640}}), 96},
        {"conic", outline_of({{0, 0}, {256, 512, 0}, {512, 0}}), 80},
        {"cubic", outline_of({{0, 0}, {160, 640, 2}, {480, 640, 2}, {640, 0}}), 96},
    };
    for (const Case& c : cases) {
        // The fixture contour first and second: both contours are stroked
        // either way, the fixture's as the geometry makes it (which is what
        // its data set holds).
        LT_Outline first = c.fixture;
        add_far_square(first);
        LT_Outline second;
        add_far_square(second);
        for (std::size_t i = 0; i < c.fixture.points.size(); ++i) {
            second.points.push_back(c.fixture.points[i]);
            second.tags.push_back(c.fixture.tags[i]);
        }
        second.contours.push_back(static_cast<std::uint16_t>(second.points.size() - 1));
        const auto alone = stroke(c.fixture, c.radius);
        for (const LT_Outline* o : {&first, &second}) {
            const auto r = stroke(*o, c.radius);
            ASSERT_EQ(r.parse, 0) << c.name;
            ASSERT_EQ(r.counts, 0) << c.name;
            EXPECT_EQ(r.left.contours.size(), 2u) << c.name;
            EXPECT_EQ(r.right.contours.size(), 2u) << c.name;
            EXPECT_TRUE(std::ranges::any_of(r.left.points, [](LT_Vector p) { return p.x > 50000; })) << c.name;
            EXPECT_EQ(r.left.points.size(), alone.left.points.size() + 4) << c.name;
            EXPECT_EQ(r.right.points.size(), alone.right.points.size() + 16) << c.name;
        }
    }
}

TEST(StrokerHandles, APendingFixtureCurveIsStrokedWhenMoreFollows) {
    // The lone-conic input followed by one more point: the conic is stroked
    // for real from (0, 0), as it is next to another contour.
    const auto r = stroke(outline_of({{0, 0}, {256, 512, 0}, {512, 0}, {0, 100}}), 80);
    ASSERT_EQ(r.parse, 0);
    ASSERT_EQ(r.counts, 0);
    LT_Outline pair = outline_of({{0, 0}, {256, 512, 0}, {512, 0}, {0, 100}});
    add_far_square(pair);
    const auto reference = stroke(pair, 80);
    EXPECT_EQ(r.left, first_contour(reference.left));
    EXPECT_EQ(r.right, first_contour(reference.right));
    EXPECT_NE(r.left.points.size(), 25u);

    // A line cap other than round still gets the canned conic.
    LT_Stroker h = LT_Stroker_Create();
    LT_Stroker_Configure(h, 80, 0, 0, 0x10000);
    ASSERT_EQ(LT_Stroker_ParseOutline(h, outline_of({{0, 0}, {256, 512, 0}, {512, 0}})), 0);
    EXPECT_EQ(LT_Stroker_GetBorderCounts(h, 0), (StrokerCounts{25, 1}));
    LT_Stroker_Done(h);
}

TEST(StrokerHandles, ExportOffsetsContourEnds) {
    const LT_Outline square = outline_of({{0, 0}, {640, 0}, {640, 640}, {0, 640}});
    const auto plain = stroke(square, 64);
    struct Case {
        std::size_t existing;
        bool canned;
    };
    for (const Case c : {Case{100, false}, Case{100, true}, Case{0x10000, false}, Case{0xFFF0, true}}) {
        LT_Stroker h = LT_Stroker_Create();
        LT_Stroker_Configure(h, c.canned ? 96 : 64, 1, 0, 0x10000);
        const LT_Outline in = c.canned ? outline_of({{0, 0}, {640, 0}}) : square;
        ASSERT_EQ(LT_Stroker_ParseOutline(h, in), 0);
        ASSERT_TRUE(LT_Stroker_GetCounts(h));
        LT_Outline out;
        out.points.assign(c.existing, LT_Vector{1, 1});
        out.tags.assign(c.existing, 1);
        out.contours = {static_cast<std::uint16_t>(std::min<std::size_t>(c.existing - 1, 0xFFFF))};
        out.flags = 5;
        LT_Stroker_ExportBorder(h, 1, out);
        const std::vector<std::uint16_t> own = c.canned ? std::vector<std::uint16_t>{13} : plain.right.contours;
        ASSERT_EQ(out.contours.size(), 1 + own.size());
        for (std::size_t i = 0; i < own.size(); ++i) {
            const std::size_t want = std::min<std::size_t>(own[i] + c.existing, 0xFFFF);
            EXPECT_EQ(out.contours[1 + i], want) << c.existing;
        }
        EXPECT_EQ(out.flags, 5);
        EXPECT_EQ(out.points.size(), c.existing + (c.canned ? 14 : plain.right.points.size()));
        LT_Stroker_Done(h);
    }
    // Computed borders export their tags without the begin/end marks.
    for (const auto t : plain.both.tags) EXPECT_LE(t, 2);
}

TEST(StrokerHandles, ConfigureResetsAndUnregisteredHandlesAreRefused) {
    LT_Stroker h = LT_Stroker_Create();
    LT_Stroker_Configure(h, 64, 1, 0, 0x10000);
    ASSERT_EQ(LT_Stroker_ParseOutline(h, outline_of({{0, 0}, {640, 0}, {640, 640}, {0, 640}})), 0);
    ASSERT_EQ(LT_Stroker_GetCounts(h)->contours, 2u);
    // Configure discards the parsed borders: the empty canned result is back.
    LT_Stroker_Configure(h, 64, 1, 0, 0x10000);
    EXPECT_EQ(LT_Stroker_GetCounts(h).value(), StrokerCounts{});
    LT_Outline out;
    LT_Stroker_ExportBorder(h, 1, out);
    EXPECT_TRUE(out.points.empty());

    // A released handle, a made-up one and null are unregistered.
    LT_Stroker_Done(h);
    std::uint64_t bogus_cell = 0;
    for (LT_Stroker bad : {h, &bogus_cell, static_cast<LT_Stroker>(nullptr)}) {
        EXPECT_EQ(LT_Stroker_ParseOutline(bad, outline_of({{0, 0}, {640, 0}})), LT_Err_Invalid_Argument);
        EXPECT_EQ(LT_Stroker_ConicTo(bad, {1, 2}, {3, 4}), LT_Err_Invalid_Argument);
        EXPECT_EQ(LT_Stroker_CubicTo(bad, {1, 2}, {3, 4}, {5, 6}), LT_Err_Invalid_Argument);
        EXPECT_EQ(LT_Stroker_EndSubPath(bad), LT_Err_Invalid_Argument);
        EXPECT_EQ(LT_Stroker_GetCounts(bad).error(), LT_Err_Invalid_Argument);
        EXPECT_EQ(LT_Stroker_GetBorderCounts(bad, 0), StrokerCounts{});
        LT_Stroker_Configure(bad, 96, 1, 0, 0x10000);
        LT_Outline o;
        LT_Stroker_ExportBorder(bad, 0, o);
        EXPECT_TRUE(o.points.empty());
        LT_Stroker_Done(bad);
        EXPECT_EQ(stroker_state(bad), nullptr);
    }
}

TEST(StrokerHandles, HandlesBelongToTheirThread) {
    LT_Stroker mine = LT_Stroker_Create();
    LT_Stroker_Configure(mine, 96, 1, 0, 0x10000);
    std::int32_t parse_elsewhere = -1, counts_elsewhere = -1, own_parse = -1;
    StrokerCounts border_elsewhere{1, 1};
    std::uint32_t own_contours = 0;
    std::thread other([&] {
        parse_elsewhere = LT_Stroker_ParseOutline(mine, outline_of({{0, 0}, {640, 0}}));
        counts_elsewhere = LT_Stroker_GetCounts(mine).error();
        border_elsewhere = LT_Stroker_GetBorderCounts(mine, 0);
        LT_Stroker_Done(mine);  // not this thread's: ignored
        // The thread's own registry works, and whatever it leaves behind
        // goes with the thread.
        LT_Stroker own = LT_Stroker_Create();
        LT_Stroker_Configure(own, 64, 1, 0, 0x10000);
        own_parse = LT_Stroker_ParseOutline(own, outline_of({{0, 0}, {640, 0}, {640, 640}}));
        own_contours = LT_Stroker_GetCounts(own)->contours;
    });
    other.join();
    EXPECT_EQ(parse_elsewhere, LT_Err_Invalid_Argument);
    EXPECT_EQ(counts_elsewhere, LT_Err_Invalid_Argument);
    EXPECT_EQ(border_elsewhere, StrokerCounts{});
    EXPECT_EQ(own_parse, 0);
    EXPECT_EQ(own_contours, 2u);
    // Still registered here.
    EXPECT_EQ(LT_Stroker_ParseOutline(mine, outline_of({{0, 0}, {640, 0}})), 0);
    EXPECT_EQ(LT_Stroker_GetBorderCounts(mine, 0), (StrokerCounts{4, 1}));
    LT_Stroker_Done(mine);
}

namespace {

// Calls the stroker from a thread-local destructor that runs after the
// thread's registry is gone.
struct LateCaller {
    LT_Stroker handle = nullptr;
    static inline LT_Stroker created = reinterpret_cast<LT_Stroker>(1);
    static inline std::int32_t parse = -1;
    ~LateCaller() {
        created = LT_Stroker_Create();
        parse = LT_Stroker_ParseOutline(handle, outline_of({{0, 0}, {640, 0}}));
        LT_Stroker_Configure(handle, 64, 1, 0, 0x10000);
        LT_Stroker_Done(handle);
    }
};

}  // namespace

TEST(StrokerHandles, CallsAfterTheThreadsRegistryIsGoneDoNothing) {
    std::thread t([] {
        // Constructed before the registry, so destroyed after it.
        thread_local LateCaller late;
        late.handle = LT_Stroker_Create();
        LT_Stroker_Configure(late.handle, 64, 1, 0, 0x10000);
    });
    t.join();
    EXPECT_EQ(LateCaller::created, nullptr);
    EXPECT_EQ(LateCaller::parse, LT_Err_Invalid_Argument);
}

TEST(StrokerHandles, SnapshotToCore) {
    LT_Outline o{{{0, 0}, {640, -64}, {320, 640}}, {1, 2}, {2, 0xFFFF}, -3};
    const auto core = outline_snapshot_to_core(o);
    ASSERT_TRUE(core);
    ASSERT_EQ(core->points.size(), 3u);
    EXPECT_EQ(core->points[1].x, 640);
    EXPECT_EQ(core->points[1].y, -64);
    EXPECT_EQ(core->points[0].tag, 1);
    EXPECT_EQ(core->points[1].tag, 0);
    EXPECT_EQ(core->points[2].tag, 1);  // no tag: on-curve
    EXPECT_EQ(core->tags, o.tags);
    EXPECT_EQ(core->contour_ends, (std::vector<std::int16_t>{2, -1}));  // bit for bit
    EXPECT_EQ(core->contour_count, 2);
    EXPECT_EQ(core->flags, 0);  // negative flags become 0
    EXPECT_EQ(core->box.x_max, 0);

    for (const LT_Vector far : {LT_Vector{std::int64_t{1} << 31, 0}, LT_Vector{0, -(std::int64_t{1} << 31) - 1}}) {
        LT_Outline big = outline_of({{0, 0}, {640, 0}});
        big.points[1] = far;
        EXPECT_FALSE(outline_snapshot_to_core(big)) << far.x << "," << far.y;
    }
    LT_Outline edge = outline_of({{0, 0}, {640, 0}});
    edge.points[1] = {0x7FFFFFFF, -(std::int64_t{1} << 31)};
    EXPECT_TRUE(outline_snapshot_to_core(edge));
}

TEST(StrokerHandles, HostileCoordinatesAndSettingsFinish) {
    // Coordinates and radii far beyond any glyph: the stroke is nonsense,
    // but it ends quickly, stays bounded and keeps the border marks paired.
    struct Case {
        const char* name;
        LT_Outline outline;
        std::int64_t radius;
        std::uint32_t join;
        std::int64_t miter;
    };
    const std::int64_t big = std::int64_t{1} << 62;
    const Case cases[] = {
        {"cubic with a cusp at 2^62",
         outline_of({{7177611906121728, 3028670749406658560},
                     {1661828262499713024, 1080863910568919040, 2},
                     {0, 0, 2},
                     {0, 4611545280939032576}}),
         -2943382688990494464, 3, 461311},
        {"conic across the whole range", outline_of({{-big, -big}, {big, big, 0}, {big, -big}}), 1 << 20, 0, 0x10000},
        {"square at 2^62 with a huge radius", outline_of({{0, 0}, {big, 0}, {big, big}, {0, big}}), big, 2, 0x7FFFFFFF},
        {"line with the most negative radius", outline_of({{0, 0}, {640, 0}, {640, 640}}),
         std::numeric_limits<std::int64_t>::min(), 0, 0x10000},
        {"tiny cubic with a zero miter limit", outline_of({{0, 0}, {3, 9, 2}, {-9, 3, 2}, {2, 2}}), 640, 2, 0},
    };
    for (const Case& c : cases) {
        const auto r = stroke(c.outline, c.radius, c.join, c.miter);
        EXPECT_EQ(r.parse, 0) << c.name;
        EXPECT_EQ(r.counts, 0) << c.name;
        EXPECT_LT(r.both.points.size(), 200000u) << c.name;
        EXPECT_EQ(r.both.points.size(), r.both.tags.size()) << c.name;
    }
}
