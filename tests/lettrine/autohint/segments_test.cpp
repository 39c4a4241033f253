// Segments, links and edges of synthetic outlines, for both writing systems.
#include "hint_outline.hpp"
#include "lettrine/autohint/cjk.hpp"
#include "lettrine/autohint/latin.hpp"

#include <gtest/gtest.h>

namespace {

using namespace lettrine::autohint::types;
namespace latin = lettrine::autohint::latin;
namespace cjk = lettrine::autohint::cjk;
using lettrine_test::autohint::load;
using lettrine_test::autohint::P;

const HintAxis& axis(const GlyphHints& h, Dimension d) { return h.axis[static_cast<int>(d)]; }

TEST(AutohintSegments, OnePointContourGivesOneDirectionlessSegmentPerDimension) {
    auto h = load({{{250, 400}}});
    for (const Dimension d : {Dimension::Horz, Dimension::Vert}) {
        SCOPED_TRACE(std::string(dimension_text(d)));
        latin::compute_segments(h, d);
        const auto& segs = axis(h, d).segments;
        ASSERT_EQ(segs.size(), 1u);
        EXPECT_EQ(segs[0].dir, kDirNone);
        EXPECT_EQ(segs[0].first, 0u);
        EXPECT_EQ(segs[0].last, 0u);
        EXPECT_EQ(segs[0].pos, d == Dimension::Horz ? 250 : 400);
        latin::link_segments_inner(h, d, 0, {}, kMaxWidths);
        latin::compute_edges(h, d);
        EXPECT_TRUE(axis(h, d).edges.empty());  // no edge to join
    }
}

TEST(AutohintSegments, DirectionlessSegmentJoinsOnlyAnExistingNearEdge) {
    // A bar whose left side is at x = 0, and a lone point at x = 5 or 400;
    // an edge distance threshold of 20 units at scale 1.
    for (const int x : {5, 400}) {
        SCOPED_TRACE(x);
        auto h = load({{{0, 0}, {0, 500}, {100, 500}, {100, 0}}, {{x, 250}}});
        AfLatinMetrics m;
        m.units_per_em = 1000;
        m.axis[0].edge_distance_threshold = 20;
        h.metrics = m;
        latin::compute_segments(h, Dimension::Horz);
        latin::link_segments_inner(h, Dimension::Horz, 0, {}, kMaxWidths);
        latin::compute_edges(h, Dimension::Horz);
        const auto& ax = axis(h, Dimension::Horz);
        ASSERT_EQ(ax.segments.size(), 3u);
        ASSERT_EQ(ax.edges.size(), 2u);
        EXPECT_EQ(ax.segments[2].edge, x == 5 ? Index{0} : kNone);
        EXPECT_EQ(ax.edges[0].link, 1u);
        EXPECT_EQ(ax.edges[1].link, 0u);
    }
}

TEST(AutohintSegments, StemAcrossFirstPointIsOneSegment) {
    // The contour starts halfway up the left side of a clockwise bar.
    auto h = load({{{0, 250}, {0, 500}, {100, 500}, {100, 0}, {0, 0}}});
    ASSERT_TRUE(h.clockwise);
    latin::compute_segments(h, Dimension::Horz);
    const auto& segs = axis(h, Dimension::Horz).segments;
    ASSERT_EQ(segs.size(), 2u);
    const auto& up = segs[0].dir == kDirUp ? segs[0] : segs[1];
    EXPECT_EQ(up.dir, kDirUp);
    EXPECT_EQ(up.first, 4u);
    EXPECT_EQ(up.last, 1u);
    EXPECT_EQ(up.min_coord, 0);
    EXPECT_EQ(up.max_coord, 500);
    EXPECT_EQ(up.pos, 0);
    EXPECT_EQ(axis(h, Dimension::Horz).major_dir, kDirUp);
}

TEST(AutohintSegments, MoreThanTheLimitGivesNoSegments) {
    // Every one-point contour makes one segment in each dimension.
    for (const std::size_t n : {std::size_t{1001}, std::size_t{1002}}) {
        std::vector<std::vector<P>> dots;
        for (std::size_t i = 0; i < n; ++i) dots.push_back({{static_cast<int>(i), 0}});
        auto h = load(dots);
        latin::compute_segments(h, Dimension::Horz);
        EXPECT_EQ(axis(h, Dimension::Horz).segments.size(), n == 1001 ? 1001u : 0u) << n;
    }
}

// Two opposite segments; `major` first.
GlyphHints pair_at(std::int16_t pos_a, std::int16_t pos_b) {
    GlyphHints h;
    h.x_scale = h.y_scale = 0x10000;
    auto& ax = h.axis[0];
    ax.major_dir = kDirUp;
    HintSegment a, b;
    a.dir = kDirUp;
    a.pos = pos_a;
    b.dir = kDirDown;
    b.pos = pos_b;
    a.min_coord = b.min_coord = 0;
    a.max_coord = b.max_coord = 400;
    ax.segments = {a, b};
    return h;
}

TEST(AutohintSegments, EqualPositionsLinkOnlyInCjk) {
    struct Case {
        std::int16_t b_pos;
        bool latin_links, cjk_links;
    };
    for (const Case c : {Case{100, false, true}, Case{180, true, true}, Case{60, false, false}}) {
        SCOPED_TRACE(c.b_pos);
        auto h = pair_at(100, c.b_pos);
        latin::link_segments_inner(h, Dimension::Horz, 0, {}, kMaxWidths);
        EXPECT_EQ(h.axis[0].segments[0].link, c.latin_links ? Index{1} : kNone);
        EXPECT_EQ(h.axis[0].segments[1].link, c.latin_links ? Index{0} : kNone);
        auto k = pair_at(100, c.b_pos);
        cjk::cjk_link_segments(k, Dimension::Horz);
        EXPECT_EQ(k.axis[0].segments[0].link, c.cjk_links ? Index{1} : kNone);
        EXPECT_EQ(k.axis[0].segments[1].link, c.cjk_links ? Index{0} : kNone);
    }
}

TEST(AutohintSegments, LatinLinkScoresUseTheLargestStandardWidth) {
    // A (up) at 0, B (down) at 100 overlapping it by 100 units, C (down) at
    // 300 overlapping by 1000. Without widths distance dominates (B: 100 +
    // 6000/100 against C: 300 + 6000/1000); with a standard width of 300
    // neither distance is penalised and overlap decides (C).
    for (const bool with_width : {false, true}) {
        GlyphHints h;
        h.axis[0].major_dir = kDirUp;
        HintSegment a, b, c;
        a.dir = kDirUp;
        a.min_coord = 0;
        a.max_coord = 1000;
        b.dir = c.dir = kDirDown;
        b.pos = 100;
        b.min_coord = 900;
        b.max_coord = 1000;
        c.pos = 300;
        c.min_coord = 0;
        c.max_coord = 1000;
        h.axis[0].segments = {a, b, c};
        std::array<WidthRecord, kMaxWidths> widths{};
        widths[0].org = 300;
        latin::link_segments_inner(h, Dimension::Horz, with_width ? 1 : 0, widths, kMaxWidths);
        const auto& s = h.axis[0].segments;
        EXPECT_EQ(s[0].link, with_width ? Index{2} : Index{1}) << with_width;
        // The loser's partner is taken: it keeps A only as a serif.
        const Index loser = with_width ? 1 : 2;
        EXPECT_EQ(s[loser].link, kNone);
        EXPECT_EQ(s[loser].serif, with_width ? Index{2} : Index{1});
    }
}

TEST(AutohintSegments, ScriptFlagOrdersVerticalEdgesFromTheTop) {
    for (const bool flag : {false, true}) {
        for (const Dimension d : {Dimension::Horz, Dimension::Vert}) {
            GlyphHints h;
            h.x_scale = h.y_scale = 0x10000;
            AfLatinMetrics m;
            m.script_flag = flag;
            h.metrics = m;
            auto& ax = h.axis[static_cast<int>(d)];
            ax.major_dir = d == Dimension::Horz ? kDirUp : kDirRight;
            for (const std::int16_t pos : {200, 0, 100}) {
                HintSegment s;
                s.dir = ax.major_dir;
                s.pos = pos;
                s.height = 500;
                ax.segments.push_back(s);
            }
            latin::compute_edges(h, d);
            std::vector<int> order;
            for (const auto& e : ax.edges) order.push_back(e.fpos);
            const bool down = flag && d == Dimension::Vert;
            EXPECT_EQ(order, down ? (std::vector<int>{200, 100, 0}) : (std::vector<int>{0, 100, 200}));
            // Segments follow their edges through the reordering.
            for (const auto& s : ax.segments) EXPECT_EQ(ax.edges[s.edge].fpos, s.pos);
        }
    }
}

TEST(AutohintSegments, CjkNestedStems) {
    // S (up, 0) and P (down, 40) form a thin stem; T (up, -30) and Q (down,
    // 70) a wider one around it scoring between 1 and 4 times worse. When S
    // overlaps its partner at least three times as much as T does, T and Q
    // become serifs of the inner stem; otherwise the inner stem is dropped.
    struct Case {
        std::int16_t inner_lo, inner_hi, outer_lo, outer_hi;
        bool inner_kept;
    };
    for (const Case c : {Case{0, 600, 700, 800, true}, Case{0, 300, 400, 600, false}}) {
        SCOPED_TRACE(c.inner_kept);
        GlyphHints h;
        h.x_scale = h.y_scale = 0x10000 / 8;  // 3 pixels = 1536 units
        auto& ax = h.axis[0];
        ax.major_dir = kDirUp;
        const auto seg = [](Direction d, std::int16_t pos, std::int16_t lo, std::int16_t hi) {
            HintSegment s;
            s.dir = d;
            s.pos = pos;
            s.min_coord = lo;
            s.max_coord = hi;
            return s;
        };
        ax.segments = {seg(kDirUp, 0, c.inner_lo, c.inner_hi), seg(kDirDown, 40, c.inner_lo, c.inner_hi),
                       seg(kDirUp, -30, c.outer_lo, c.outer_hi), seg(kDirDown, 70, c.outer_lo, c.outer_hi)};
        cjk::cjk_link_segments(h, Dimension::Horz);
        const auto& s = ax.segments;
        if (c.inner_kept) {
            EXPECT_EQ(s[0].link, 1u);
            EXPECT_EQ(s[1].link, 0u);
            EXPECT_EQ(s[2].link, kNone);
            EXPECT_EQ(s[3].link, kNone);
            EXPECT_EQ(s[2].serif, 0u);  // was linked to Q: serif S
            EXPECT_EQ(s[3].serif, 1u);  // was linked to T: serif P
        } else {
            EXPECT_EQ(s[0].link, kNone);
            EXPECT_EQ(s[1].link, kNone);
            EXPECT_EQ(s[2].link, 3u);
            EXPECT_EQ(s[3].link, 2u);
        }
    }
}

TEST(AutohintSegments, CjkEdgesGatherByLinkedPartner) {
    // Two up segments at 0 and 3 whose partners sit at 100 and 400: the
    // second may not join the first's edge, its partner being far away.
    GlyphHints h;
    h.x_scale = h.y_scale = 0x10000;
    auto& ax = h.axis[0];
    ax.major_dir = kDirUp;
    const auto seg = [](Direction d, std::int16_t pos, Index link) {
        HintSegment s;
        s.dir = d;
        s.pos = pos;
        s.link = link;
        return s;
    };
    ax.segments = {seg(kDirUp, 0, 2), seg(kDirUp, 3, 3), seg(kDirDown, 100, 0), seg(kDirDown, 400, 1),
                   seg(kDirUp, 2, kNone)};
    cjk::cjk_compute_edges(h, Dimension::Horz);
    const auto& s = ax.segments;
    EXPECT_NE(s[0].edge, s[1].edge);
    EXPECT_EQ(s[4].edge, s[1].edge);  // nearest edge (3 beats 0 at distance 1 vs 2)
    EXPECT_EQ(ax.edges.size(), 4u);
    EXPECT_EQ(ax.edges[s[0].edge].link, s[2].edge);
    EXPECT_EQ(ax.edges[s[1].edge].link, s[3].edge);
}

TEST(AutohintSegments, CjkBlueEdgesTakeTheNearerLineOfAQualifyingZone) {
    // Vertical edges at scale 1 (a font unit is 1/64 pixel): the capture
    // limit is min(32, upem / 40) = 25. Top zones catch edges against the
    // major direction, bottom zones edges along it; inactive zones none.
    AfLatinMetrics m;
    m.units_per_em = 1000;
    auto& mv = m.axis[1];
    mv.scale = 0x10000;
    const auto zone = [](std::int32_t ref, std::int32_t shoot, std::uint32_t flags) {
        BlueZone z;
        z.ref = {ref, ref, ref};
        z.shoot = {shoot, shoot + 1, shoot + 2};
        z.flags = flags;
        return z;
    };
    mv.blues = {zone(700, 720, kZoneActive | kZoneTop), zone(0, -10, kZoneActive), zone(715, 715, kZoneTop)};
    mv.blue_count = 3;
    GlyphHints h;
    auto& ax = h.axis[1];
    ax.major_dir = kDirLeft;
    const auto edge = [](Direction d, std::int16_t fpos) {
        HintEdge e;
        e.dir = d;
        e.fpos = fpos;
        return e;
    };
    ax.edges = {edge(kDirRight, 715), edge(kDirLeft, 3), edge(kDirRight, 3), edge(kDirLeft, 700),
                edge(kDirRight, 745)};
    cjk::cjk_compute_blue_edges(h, m, Dimension::Vert);
    ASSERT_TRUE(ax.edges[0].blue.has_value());
    EXPECT_EQ(ax.edges[0].blue->org, 720);  // the overshoot line is nearer
    EXPECT_EQ(ax.edges[0].blue->fit, 722);
    ASSERT_TRUE(ax.edges[1].blue.has_value());
    EXPECT_EQ(ax.edges[1].blue->org, 0);  // the reference line is nearer
    EXPECT_FALSE(ax.edges[2].blue.has_value());  // only the top zone qualifies, 697 units away
    EXPECT_FALSE(ax.edges[3].blue.has_value());  // only the bottom zone qualifies
    EXPECT_FALSE(ax.edges[4].blue.has_value());  // 25 units: not below the limit
    // Without zones nothing is attached.
    mv.blue_count = 0;
    ax.edges[1].blue.reset();
    cjk::cjk_compute_blue_edges(h, m, Dimension::Vert);
    EXPECT_FALSE(ax.edges[1].blue.has_value());
}

}  // namespace
