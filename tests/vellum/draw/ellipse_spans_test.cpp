// Ellipse spans and clip trees: the ring walk, the interval rules, and the
// span writer's early stop and joined runs against a literal full walk.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <set>

#include "vellum/draw/arc_shapes.hpp"
#include "vellum/draw/ellipse_spans.hpp"

namespace {

using namespace vellum::draw;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageLuma8;

std::vector<Span> all_spans(std::int32_t a, std::int32_t b, std::int32_t w) {
    EllipseState st(a, b, w);
    std::vector<Span> out;
    while (auto s = st.next()) out.push_back(*s);
    return out;
}

NativeDrawCanvas grey_canvas(std::uint32_t w, std::uint32_t h) {
    return NativeDrawCanvas::from_image(DynamicImage(ImageLuma8(w, h)), false, std::nullopt);
}

std::vector<std::uint8_t> pixels(NativeDrawCanvas&& c) {
    const DynamicImage im = std::move(c).into_image();
    auto b = im.as_bytes();
    return {b.begin(), b.end()};
}

// Every span of the whole walk, mapped and clipped one pixel at a time, the
// pixels counted so that a second write shows.
std::vector<std::uint8_t> literal(std::uint32_t W, std::uint32_t H, std::int32_t x0, std::int32_t y0,
                                  std::int32_t dx, std::int32_t dy, const std::vector<Span>& spans,
                                  std::vector<int>* count = nullptr) {
    std::vector<std::uint8_t> px(std::size_t{W} * H);
    for (const Span& s : spans) {
        const std::int64_t row = y0 + (std::int64_t{s.y} + dy) / 2;
        if (row < 0 || row >= H) continue;
        for (std::int64_t x = x0 + (std::int64_t{s.xl} + dx) / 2; x <= x0 + (std::int64_t{s.xr} + dx) / 2; ++x) {
            if (x < 0 || x >= W) continue;
            px[row * W + x] = 255;
            if (count) ++(*count)[row * W + x];
        }
    }
    return px;
}

TEST(EllipseSpans, SmallBoxes) {
    // (0, 0, 0, 0): one span at the centre. (0, 0, 2, 2) filled: the plus.
    EXPECT_EQ(all_spans(0, 0, 1), (std::vector<Span>{{0, 0, 0}}));
    NativeDrawCanvas c = grey_canvas(3, 3);
    for_each_ellipse_span(0, 0, 2, 2, 4, c, 255);
    EXPECT_EQ(pixels(std::move(c)), (std::vector<std::uint8_t>{0, 255, 0, 255, 255, 255, 0, 255, 0}));
    // Width below 1 or a negative axis: nothing.
    EXPECT_TRUE(all_spans(10, 10, 0).empty());
    EXPECT_TRUE(all_spans(-1, 10, 3).empty());
    EXPECT_TRUE(all_spans(10, -1, 3).empty());
}

TEST(EllipseSpans, RingsNeverCoverAPixelTwice) {
    std::mt19937 rng(16105);
    for (int i = 0; i < 300; ++i) {
        const std::int32_t dx = static_cast<std::int32_t>(rng() % 60), dy = static_cast<std::int32_t>(rng() % 60);
        const std::int32_t w = static_cast<std::int32_t>(1 + rng() % 12);
        std::vector<int> count(64 * 64);
        literal(64, 64, 1, 1, dx, dy, all_spans(dx, dy, i % 3 == 0 ? dx + dy + 1 : w), &count);
        for (int n : count) ASSERT_LE(n, 1) << dx << " " << dy << " " << w;
    }
}

TEST(EllipseSpans, WriterMatchesTheWholeWalk) {
    // Random boxes up to 2^12 with offsets on both sides of a small canvas:
    // the writer stops early and joins halves, and must give the pixels of
    // the whole walk.
    std::mt19937 rng(7);
    constexpr std::uint32_t W = 37, H = 29;
    for (int i = 0; i < 250; ++i) {
        const std::int32_t dx = static_cast<std::int32_t>(rng() % (i < 200 ? 80 : 4096));
        const std::int32_t dy = static_cast<std::int32_t>(rng() % (i < 200 ? 80 : 4096));
        const std::int32_t x0 = static_cast<std::int32_t>(rng() % (dx + W + 1)) - dx;
        const std::int32_t y0 = static_cast<std::int32_t>(rng() % (dy + H + 1)) - dy;
        const std::int32_t w = i % 2 ? dx + dy : static_cast<std::int32_t>(1 + rng() % 9);
        NativeDrawCanvas c = grey_canvas(W, H);
        for_each_ellipse_span(x0, y0, x0 + dx, y0 + dy, w, c, 255);
        ASSERT_EQ(pixels(std::move(c)), literal(W, H, x0, y0, dx, dy, all_spans(dx, dy, w)))
            << x0 << " " << y0 << " " << dx << " " << dy << " " << w;
    }
}

// The spans of the full walk from row |Y| = y on, against those after a seek.
void expect_seek_matches(std::int32_t a, std::int32_t b, std::int32_t w, std::int32_t y) {
    std::vector<Span> full;
    for (const Span& s : all_spans(a, b, w))
        if (s.y >= y || -s.y >= y) full.push_back(s);
    // The first row reached may be y itself or the next one of the walk's parity.
    EllipseState st(a, b, w);
    st.seek(y);
    std::vector<Span> sought;
    while (auto s = st.next()) sought.push_back(*s);
    ASSERT_EQ(sought, full) << a << " " << b << " " << w << " " << y;
}

TEST(EllipseSpans, SeekGivesTheSpansOfTheFullWalk) {
    std::mt19937 rng(20);
    // Axes up to 2^17 here (runs of many thousands up to 2^20 agreed too).
    for (int i = 0; i < 250; ++i) {
        const int bits = 4 + static_cast<int>(rng() % 14);
        const auto a = static_cast<std::int32_t>(rng() % (1u << bits));
        const auto b = static_cast<std::int32_t>(rng() % (1u << (4 + rng() % 14)));
        const std::int32_t w = i % 3 == 0 ? a + b + 1 : static_cast<std::int32_t>(1 + rng() % (i % 3 == 1 ? 8 : 100000));
        const auto y = static_cast<std::int32_t>(b > 0 ? rng() % (b + 2) : 0);
        expect_seek_matches(a, b, w, y);
    }
}

TEST(EllipseSpans, SeekingWritersMatchTheWholeWalk) {
    // Boxes up to 2^17 by 2^15 with the canvas past either end of the ellipse, so
    // that the writer skips a long way before its first visible row.
    std::mt19937 rng(9);
    constexpr std::uint32_t W = 31, H = 23;
    for (int i = 0; i < 30; ++i) {
        const auto dx = static_cast<std::int32_t>(rng() % (1u << 17));
        const auto dy = static_cast<std::int32_t>(8192 + rng() % (1u << 15));
        const std::int32_t x0 = -static_cast<std::int32_t>(rng() % (dx + 1)) + static_cast<std::int32_t>(rng() % W);
        const std::int32_t y0 = i % 2 ? -static_cast<std::int32_t>(rng() % (dy / 2 + 1)) - static_cast<std::int32_t>(H)
                                      : -dy / 2 + static_cast<std::int32_t>(rng() % (dy / 2 + 1)) + static_cast<std::int32_t>(H);
        const std::int32_t w = i % 4 == 0 ? dx + dy : static_cast<std::int32_t>(1 + rng() % 50);
        NativeDrawCanvas c = grey_canvas(W, H);
        if (i % 3 == 2) {
            // A pie cut: the clipped walk skips the same way.
            const float s = static_cast<float>(rng() % 360), e = s + static_cast<float>(1 + rng() % 300);
            for_each_clipped_ellipse_span(x0, y0, dx, dy, pie_clip_state(dx, dy, w, s, e), c, 255);
            ClipEllipseState whole = pie_clip_state(dx, dy, w, s, e);
            std::vector<Span> spans;
            while (auto sp = whole.next()) spans.push_back(*sp);
            ASSERT_EQ(pixels(std::move(c)), literal(W, H, x0, y0, dx, dy, spans))
                << x0 << " " << y0 << " " << dx << " " << dy << " " << w << " " << s << " " << e;
            continue;
        }
        for_each_ellipse_span(x0, y0, x0 + dx, y0 + dy, w, c, 255);
        ASSERT_EQ(pixels(std::move(c)), literal(W, H, x0, y0, dx, dy, all_spans(dx, dy, w)))
            << x0 << " " << y0 << " " << dx << " " << dy << " " << w;
    }
}

std::vector<Span> all_spans_stepwise(std::int32_t a, std::int32_t b, std::int32_t w) {
    EllipseState st(a, b, w, false);
    std::vector<Span> out;
    while (auto s = st.next()) out.push_back(*s);
    return out;
}

TEST(EllipseSpans, RunSkippingGivesTheSpansOfTheStepByStepWalk) {
    // Flat and wide, tall and narrow, rings and fills: the rows' runs are
    // skipped by bisection and must end where the single steps end.
    struct Case {
        std::int32_t a, b, w;
    };
    std::vector<Case> cases{{100000, 2, 1},   {1 << 20, 18, 3},    {1 << 20, 18, (1 << 20) + 18}, {(1 << 20) + 1, 17, 9},
                            {5, 1 << 18, 2},   {40000, 3, 2},       {65537, 0, 1},                 {0, 65537, 1},
                            {70001, 51, 40},   {70001, 51, 26},     {3, 3, 1},                     {1 << 19, 1 << 12, 700}};
    std::mt19937 rng(31);
    for (int i = 0; i < 200; ++i) {
        const auto a = static_cast<std::int32_t>(rng() % (1u << (2 + rng() % 18)));
        const auto b = static_cast<std::int32_t>(rng() % (1u << (2 + rng() % 10)));
        const std::int32_t w = i % 3 == 0 ? a + b + 1 : static_cast<std::int32_t>(1 + rng() % (i % 3 == 1 ? 8 : 5000));
        cases.push_back({a, b, w});
    }
    for (const Case& c : cases)
        ASSERT_EQ(all_spans(c.a, c.b, c.w), all_spans_stepwise(c.a, c.b, c.w)) << c.a << " " << c.b << " " << c.w;
}

TEST(EllipseSpans, SkippedSeeksGiveTheSpansOfTheStepByStepWalk) {
    // Seeking into the flat part of a wide ellipse passes long runs as well.
    for (const auto& [a, b, w, y] : std::vector<std::array<std::int32_t, 4>>{
             {1 << 20, 9000, 1, 8000}, {1 << 20, 9000, 30, 8999}, {1 << 21, 5000, 10000, 4990}, {300001, 6001, 1, 5000}}) {
        std::vector<Span> full;
        for (const Span& s : all_spans_stepwise(a, b, w))
            if (s.y >= y || -s.y >= y) full.push_back(s);
        EllipseState st(a, b, w);
        st.seek(y);
        std::vector<Span> sought;
        while (auto s = st.next()) sought.push_back(*s);
        ASSERT_EQ(sought, full) << a << " " << b << " " << w << " " << y;
    }
}

TEST(EllipseSpans, FlatWideWalksDoWorkPerRowNotPerColumn) {
    // An axis of 2^31 − 2 and a few rows: stepping column by column would
    // evaluate ~2^30 points; the skipped walk evaluates a few dozen per row.
    for (const auto& [a, b, w] : std::vector<std::array<std::int32_t, 3>>{
             {2147483646, 18, 1}, {2147483646, 18, 2147483647}, {2147483645, 7, 3}, {2147483647, 1, 1}, {2147483646, 0, 1}}) {
        EllipseState st(a, b, w);
        std::size_t n = 0;
        while (st.next()) ++n;
        EXPECT_GT(n, 0u);
        EXPECT_LT(st.work(), 200u * (static_cast<std::uint64_t>(b) + 2)) << a << " " << b << " " << w;
    }
}

TEST(EllipseSpans, WideBoxesPartlyOnTheCanvasMatchTheStepByStepWalk) {
    // Boxes reaching far to the left or right of a small canvas, against the
    // literal pixels of the unskipped walk.
    constexpr std::uint32_t W = 16, H = 9;
    struct Case {
        std::int32_t x0, y0, dx, dy, w;
    };
    const std::vector<Case> cases{{-1000000, -5, 1000010, 18, 1},  {-1000000, -5, 1000010, 18, 2000000},
                                  {5, -3, 3000000, 14, 2},           {-2999990, 0, 3000000, 8, 1},
                                  {-500000, 4, 1000015, 2, 1},       {-700000, -40, 1400000, 90, 5},
                                  {-1000002, -5, 1000000, 18, 1},    {15, -5, 1000000, 18, 1}};
    for (const Case& c : cases) {
        NativeDrawCanvas cv = grey_canvas(W, H);
        for_each_ellipse_span(c.x0, c.y0, c.x0 + c.dx, c.y0 + c.dy, c.w, cv, 255);
        ASSERT_EQ(pixels(std::move(cv)), literal(W, H, c.x0, c.y0, c.dx, c.dy, all_spans_stepwise(c.dx, c.dy, c.w)))
            << c.x0 << " " << c.y0 << " " << c.dx << " " << c.dy << " " << c.w;
    }
}

TEST(EllipseSpans, ExtentOverflowDrawsNothing) {
    NativeDrawCanvas c = grey_canvas(4, 4);
    for_each_ellipse_span(-2147483647 - 1, 0, 2147483647, 3, 5, c, 255);
    for_each_ellipse_span(3, 0, 1, 3, 5, c, 255);
    EXPECT_EQ(pixels(std::move(c)), std::vector<std::uint8_t>(16, 0));
}

TEST(ClipIntervals, Rules) {
    using V = Intervals;
    EXPECT_EQ(union_intervals({{5, 7}, {0, 4}}), (V{{0, 7}}));
    EXPECT_EQ(union_intervals({{0, 3}, {5, 6}}), (V{{0, 3}, {5, 6}}));
    EXPECT_EQ(union_intervals({{2147483600, 2147483647}, {0, 2147483646}}), (V{{0, 2147483647}}));
    // p = 0: a whole row kept or dropped, with the -1e-9 tolerance.
    auto rows = ClipNode::half_plane(0, 1, 0);
    EXPECT_EQ(clip_intervals(rows.get(), -5, 0, 5), (V{{-5, 5}}));
    EXPECT_EQ(clip_intervals(rows.get(), -5, -1, 5), V{});
    auto tiny = ClipNode::half_plane(1e-10, 0, -5e-10);
    EXPECT_EQ(clip_intervals(tiny.get(), -5, 3, 5), (V{{-5, 5}}));
    // X >= 2.5: the left end moves to 2.5 rounded away from zero.
    auto right = ClipNode::half_plane(1, 0, -2.5);
    EXPECT_EQ(clip_intervals(right.get(), -10, 0, 10), (V{{3, 10}}));
    // X <= -2.5 keeps -10..-3; the two as Or, and the band as And.
    auto left = ClipNode::half_plane(-1, 0, -2.5);
    EXPECT_EQ(clip_intervals(left.get(), -10, 0, 10), (V{{-10, -3}}));
    auto either = ClipNode::either(ClipNode::half_plane(1, 0, -2.5), ClipNode::half_plane(-1, 0, -2.5));
    EXPECT_EQ(clip_intervals(either.get(), -10, 0, 10), (V{{-10, -3}, {3, 10}}));
    auto both = ClipNode::both(ClipNode::half_plane(1, 0, 4), ClipNode::half_plane(-1, 0, 4));
    EXPECT_EQ(clip_intervals(both.get(), -10, 0, 10), (V{{-4, 4}}));
    EXPECT_EQ(clip_intervals(nullptr, -10, 0, 10), (V{{-10, 10}}));
    // Transposing swaps the roles of X and Y.
    auto t = ClipNode::both(ClipNode::half_plane(0, 1, 0), ClipNode::half_plane(2, 3, 4));
    t->transpose();
    EXPECT_EQ(t->left->p, 1);
    EXPECT_EQ(t->left->q, 0);
    EXPECT_EQ(t->right->p, 3);
    EXPECT_EQ(t->right->q, 2);
}

TEST(ClipIntervals, NonFiniteCoefficientsStayInRange) {
    using V = Intervals;
    auto nan_plane = ClipNode::half_plane(std::nan(""), 1, 0);
    EXPECT_EQ(clip_intervals(nan_plane.get(), -3, 1, 3), (V{{-3, 3}}));
    // Crossings far beyond 32 bits saturate instead of overflowing.
    auto far_right = ClipNode::half_plane(1e-8, 0, -1e30);
    EXPECT_EQ(clip_intervals(far_right.get(), -3, 1, 3), V{});
    auto far_left = ClipNode::half_plane(1e-8, 0, 1e30);
    EXPECT_EQ(clip_intervals(far_left.get(), -3, 1, 3), (V{{-3, 3}}));
    auto inf_plane = ClipNode::half_plane(1, 0, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(clip_intervals(inf_plane.get(), -3, 1, 3), V{});
}

}  // namespace

namespace {

template <class State>
std::vector<Span> spans_of(State st, std::int32_t seek_to = 0) {
    if (seek_to > 0) st.seek(seek_to);
    std::vector<Span> out;
    while (auto s = st.next()) out.push_back(*s);
    return out;
}

}  // namespace

TEST(EllipseSpans, NarrowWalkGivesTheSpansOfTheExactWalk) {
    // The 64-bit walk up to its longest axes (where its sums are largest),
    // fills and rings, flat and tall, with and without seeking, against the
    // 128-bit walk.
    struct Case {
        std::int32_t a, b, w, seek;
    };
    constexpr std::int32_t N = kNarrowAxis;
    std::vector<Case> cases{{N, N, 2 * N + 1, 0}, {N, N, 1, 0},         {N, N, 5000, 9000}, {N - 1, N, 3, 0},
                            {N, 1, 1, 0},         {1, N, N + 2, 0},     {N, 0, 1, 0},       {0, N, 1, 0},
                            {N, N - 3, 1, 8000},  {N - 7, 9000, 40, 0}, {3, 3, 1, 0},       {0, 0, 1, 0}};
    std::mt19937 rng(5);
    for (int i = 0; i < 150; ++i) {
        const auto a = static_cast<std::int32_t>(rng() % (N + 1)), b = static_cast<std::int32_t>(rng() % (N + 1));
        const std::int32_t w = i % 2 == 0 ? a + b + 1 : static_cast<std::int32_t>(1 + rng() % 300);
        cases.push_back({a, b, w, i % 5 == 0 ? static_cast<std::int32_t>(rng() % (b + 1)) : 0});
    }
    for (const Case& c : cases) {
        const auto exact = spans_of(EllipseState(c.a, c.b, c.w), c.seek);
        ASSERT_FALSE(exact.empty());
        ASSERT_EQ(spans_of(NarrowEllipseState(c.a, c.b, c.w), c.seek), exact)
            << c.a << " " << c.b << " " << c.w << " " << c.seek;
    }
    // Beyond its axes the 64-bit walk draws nothing rather than a wrong curve.
    EXPECT_TRUE(spans_of(NarrowEllipseState(N + 1, 5, 1)).empty());
    EXPECT_FALSE(spans_of(EllipseState(N + 1, 5, 1)).empty());
}

TEST(EllipseSpans, BoxesAtTheNarrowWalksLimitDrawAsTheExactWalk) {
    // for_each_ellipse_span picks the walk by the box: boxes just inside and
    // just beyond its limit, centred on a small canvas, against the literal
    // pixels of the exact walk.
    constexpr std::uint32_t W = 23, H = 17;
    for (const auto& [dx, dy, w] : std::vector<std::array<std::int32_t, 3>>{
             {kNarrowAxis, kNarrowAxis, 1}, {kNarrowAxis, 30, 40}, {kNarrowAxis + 1, 30, 40}, {20, kNarrowAxis, 2},
             {kNarrowAxis - 1, kNarrowAxis + 1, 100000}, {kNarrowAxis, 2 * kNarrowAxis, 7}}) {
        const std::int32_t x0 = 11 - dx / 2, y0 = 8 - dy / 2;
        NativeDrawCanvas c = grey_canvas(W, H);
        for_each_ellipse_span(x0, y0, x0 + dx, y0 + dy, w, c, 255);
        ASSERT_EQ(pixels(std::move(c)), literal(W, H, x0, y0, dx, dy, all_spans(dx, dy, w)))
            << dx << " " << dy << " " << w;
    }
}

namespace {

// Every write a canvas hands to its target, in order.
struct Recorder {
    std::vector<CanvasSpan> spans;
    static void take(void* context, const CanvasSpan* s, std::size_t n) {
        auto& r = *static_cast<Recorder*>(context);
        r.spans.insert(r.spans.end(), s, s + n);
    }
};

bool same_spans(const std::vector<CanvasSpan>& a, const std::vector<CanvasSpan>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].y != b[i].y || a[i].x0 != b[i].x0 || a[i].x1 != b[i].x1 || a[i].ink != b[i].ink) return false;
    return true;
}

// The writes of for_each_ellipse_span as a writer taking the walk's spans one
// piece at a time makes them: each piece mapped to the canvas and clipped,
// joined to the previous one when it continues it on the same row, and put
// on the canvas in that order.
std::vector<CanvasSpan> piecewise_writes(std::uint32_t W, std::uint32_t H, std::int32_t x0, std::int32_t y0,
                                         std::int32_t dx, std::int32_t dy, std::int32_t w, Ink ink) {
    Recorder rec;
    NativeDrawCanvas c = grey_canvas(W, H);
    c.set_span_target({&rec, &Recorder::take, nullptr});
    bool pending = false;
    std::int64_t row = 0, l = 0, r = 0;
    const auto put = [&] {
        if (pending)
            c.put_span(static_cast<std::uint32_t>(row), static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(r), ink);
    };
    for (const Span& s : all_spans(dx, dy, w)) {
        const std::int64_t y = y0 + (std::int64_t{s.y} + dy) / 2;
        const std::int64_t a = std::max<std::int64_t>(x0 + (std::int64_t{s.xl} + dx) / 2, 0);
        const std::int64_t b = std::min<std::int64_t>(x0 + (std::int64_t{s.xr} + dx) / 2, std::int64_t{W} - 1);
        if (y < 0 || y >= std::int64_t{H} || a > b) continue;
        if (pending && y == row && a == r + 1) {
            r = b;
            continue;
        }
        put();
        pending = true;
        row = y;
        l = a;
        r = b;
    }
    put();
    c.flush_spans();
    return rec.spans;
}

}  // namespace

// The filled walk writes whole rows (four pieces from one step of the walk):
// the same writes in the same order as piece by piece, so the same runs and
// block counts. Fills and rings; boxes inside the canvas, past each edge, of
// one row or one column, rows where only the upper or the lower half is on
// the canvas, and tall boxes whose walk seeks before its first row.
TEST(EllipseSpans, WholeRowsWriteAsThePiecesOneByOne) {
    constexpr std::uint32_t W = 41, H = 27;
    struct Case {
        std::int32_t x0, y0, dx, dy, w;
    };
    std::vector<Case> cases{{3, 3, 30, 20, 1000}, {3, 3, 30, 20, 1}, {3, 3, 30, 20, 4},   {-10, -6, 60, 40, 200},
                            {5, 4, 0, 0, 1},      {5, 4, 20, 0, 50}, {5, 4, 0, 15, 50},   {5, 4, 1, 1, 5},
                            {10, -15, 20, 20, 99}, {10, 20, 20, 20, 99}, {-18, 2, 20, 20, 99}, {38, 2, 20, 20, 99},
                            {0, 0, 40, 26, 1000}, {-1, -1, 42, 28, 2},
                            // Tall boxes showing only their bottom or top rim: the walk seeks
                            // to the first rows that reach the canvas (64- and 128-bit walks).
                            {-130, -11990, 300, 12000, 100000}, {-130, -11990, 300, 12000, 3},
                            {-130, 15, 300, 12000, 100000}, {-2980, -17985, 6000, 18000, 2},
                            {-2980, 20, 6000, 18000, 30000}};
    std::mt19937 rng(151);
    for (int i = 0; i < 300; ++i) {
        const auto dx = static_cast<std::int32_t>(rng() % 90), dy = static_cast<std::int32_t>(rng() % 70);
        const std::int32_t x0 = static_cast<std::int32_t>(rng() % (dx + W + 1)) - dx;
        const std::int32_t y0 = static_cast<std::int32_t>(rng() % (dy + H + 1)) - dy;
        const std::int32_t w = i % 2 == 0 ? dx + dy + 1 : static_cast<std::int32_t>(1 + rng() % 12);
        cases.push_back({x0, y0, dx, dy, w});
    }
    for (const Case& k : cases) {
        Recorder rec;
        NativeDrawCanvas c = grey_canvas(W, H);
        c.set_span_target({&rec, &Recorder::take, nullptr});
        for_each_ellipse_span(k.x0, k.y0, k.x0 + k.dx, k.y0 + k.dy, k.w, c, 7);
        c.flush_spans();
        const std::vector<CanvasSpan> expected = piecewise_writes(W, H, k.x0, k.y0, k.dx, k.dy, k.w, 7);
        if (k.dy >= 12000) {
            ASSERT_FALSE(expected.empty()) << "the rim misses the canvas: " << k.y0;
        }
        ASSERT_TRUE(same_spans(rec.spans, expected)) << k.x0 << " " << k.y0 << " " << k.dx << " " << k.dy << " " << k.w
                                                     << ": " << rec.spans.size() << " writes, expected "
                                                     << expected.size();
    }
}

// Whole rows of the walk are its pieces: expanded in piece order they are
// the spans next() hands out, and a row is only taken between rows.
TEST(EllipseSpans, WholeRowsHoldTheWalksPieces) {
    std::mt19937 rng(44);
    for (int i = 0; i < 200; ++i) {
        const auto a = static_cast<std::int32_t>(rng() % 200), b = static_cast<std::int32_t>(rng() % 200);
        const std::int32_t w = i % 2 == 0 ? a + b + 1 : static_cast<std::int32_t>(1 + rng() % 20);
        NarrowEllipseState st(a, b, w);
        std::vector<Span> rows;
        NarrowEllipseState::Row row;
        while (st.next_row_whole(row)) {
            ASSERT_EQ(row.pieces & 1u, 1u);
            for (unsigned k = 0; k < 4; ++k) {
                if ((row.pieces >> k & 1u) == 0) continue;
                const bool right = k % 2 != 0, lower = k >= 2;
                rows.push_back({right ? row.lp : -row.r, lower ? row.y : -row.y, right ? row.r : -row.l});
            }
        }
        ASSERT_EQ(rows, all_spans(a, b, w)) << a << " " << b << " " << w;
    }
    // In the middle of a row's pieces no whole row is handed out.
    NarrowEllipseState st(10, 10, 21);
    Span s;
    ASSERT_TRUE(st.next_into(s));
    NarrowEllipseState::Row row;
    EXPECT_FALSE(st.next_row_whole(row));
}
