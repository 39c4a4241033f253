// Stroked outlines rendered by the grey rasteriser cover the area of the
// band the stroke describes, in closed form.
#include "stroke_support.hpp"

#include "lettrine/api/render_transform.hpp"
#include "lettrine/ffi/handles/outline.hpp"
#include "lettrine/render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <random>
#include <vector>

using namespace lettrine;
using namespace lettrine::ffi::handles;
using lettrine_test::stroke;

namespace {

// Covered area in square pixels of an exported stroke.
double rendered_area(const LT_Outline& stroked) {
    auto core = outline_snapshot_to_core(stroked);
    EXPECT_TRUE(core);
    if (!core) return 0;
    // The bounds handed to the renderer are read from the core only after place_outline has run on
    // it.
    api::place_outline(*core);
    grays::RasterScratch scratch;
    // They are copied out first because the same call moves *core, and the order of argument
    // evaluation is unspecified.
    const std::int32_t left = core->left, bottom = core->bottom, top = core->top;
    auto bm = render::render_loaded_outline(std::move(*core), left, bottom, top, 0, std::nullopt, scratch);
    EXPECT_TRUE(bm) << (bm ? "" : bm.error().display());
    if (!bm) return 0;
    // Each fully covered pixel holds 255, so the byte sum divided by 255 is the area in square
    // pixels. For example, six full pixels give 1530 / 255 = 6.
    return static_cast<double>(std::accumulate(bm->buffer.begin(), bm->buffer.end(), std::uint64_t{0})) / 255.0;
}

struct Polygon {
    std::vector<LT_Vector> points;  // 26.6, counter-clockwise
    double area = 0, perimeter = 0;  // square pixels, pixels
    std::vector<double> turns;      // exterior angle at each vertex, radians
    std::vector<double> edges;      // length of the edge leaving each vertex, pixels
};

// Works in pixels (26.6 / 64) and wraps indices modulo n. Each turn is the change of direction at
// a vertex, folded into (-pi, pi]. A counter-clockwise square gets +pi/2 at every vertex.
Polygon measure(std::vector<LT_Vector> pts) {
    Polygon p;
    p.points = std::move(pts);
    const std::size_t n = p.points.size();
    auto px = [&](std::size_t i) { return static_cast<double>(p.points[i % n].x) / 64.0; };
    auto py = [&](std::size_t i) { return static_cast<double>(p.points[i % n].y) / 64.0; };
    for (std::size_t i = 0; i < n; ++i) {
        // Shoelace term. For the unit square (0,0),(1,0),(1,1),(0,1) the terms are 0, 1, 1, 0,
        // giving 2 / 2 = 1.
        p.area += (px(i) * py(i + 1) - px(i + 1) * py(i)) / 2;
        p.edges.push_back(std::hypot(px(i + 1) - px(i), py(i + 1) - py(i)));
        p.perimeter += p.edges.back();
        // Adding n - 1 reaches the previous vertex without unsigned underflow at i = 0.
        const double in = std::atan2(py(i) - py(i + n - 1), px(i) - px(i + n - 1));
        const double out = std::atan2(py(i + 1) - py(i), px(i + 1) - px(i));
        double t = out - in;
        while (t <= -std::numbers::pi) t += 2 * std::numbers::pi;
        while (t > std::numbers::pi) t -= 2 * std::numbers::pi;
        p.turns.push_back(t);
    }
    return p;
}

// A convex polygon: points on an ellipse at sorted random angles at least
// 20 degrees apart.
Polygon random_convex(std::mt19937& rng) {
    std::uniform_real_distribution<double> unit(0, 1);
    for (;;) {
        // Between 3 and 9 vertices.
        const int n = 3 + static_cast<int>(rng() % 7);
        std::vector<double> angles;
        for (int i = 0; i < n; ++i) angles.push_back(unit(rng) * 2 * std::numbers::pi);
        std::ranges::sort(angles);
        bool spread = true;
        for (int i = 0; i < n; ++i) {
            // The last gap wraps from the largest angle through 2 pi back to the first.
            const double gap = (i + 1 < n ? angles[i + 1] : angles[0] + 2 * std::numbers::pi) - angles[i];
            spread = spread && gap >= 20 * std::numbers::pi / 180;
        }
        if (!spread) continue;
        // The semi-axes run from 20 to 60 px around centre (100, 90), so every x stays within
        // 40..160 and every y within 30..150, all positive.
        const double rx = 20 + 40 * unit(rng), ry = 20 + 40 * unit(rng);
        std::vector<LT_Vector> pts;
        for (const double a : angles)
            pts.push_back({std::llround((100 + rx * std::cos(a)) * 64), std::llround((90 + ry * std::sin(a)) * 64)});
        return measure(std::move(pts));
    }
}

// Whether every edge is long enough for the inside offset to keep it.
bool inner_offset_keeps_edges(const Polygon& p, double r) {
    const std::size_t n = p.points.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Offsetting inward by r trims r * tan(turn / 2) from each end of an edge. The edge must
        // exceed this trim by 5% so that no edge vanishes and the closed-form area holds.
        const double need = r * (std::tan(p.turns[i] / 2) + std::tan(p.turns[(i + 1) % n] / 2));
        if (p.edges[i] < need * 1.05) return false;
    }
    return true;
}

// Every point is on-curve, there is one contour ending at the last index, and flags is 1.
LT_Outline as_outline(const std::vector<LT_Vector>& pts) {
    LT_Outline o;
    o.points = pts;
    o.tags.assign(pts.size(), 1);
    o.contours = {static_cast<std::uint16_t>(pts.size() - 1)};
    o.flags = 1;
    return o;
}

}  // namespace

// For each join, 24 accepted random polygons are stroked in both directions. The rendered area of
// each must match outer offset area minus inner offset area to within 1%.
TEST(StrokeCoverage, ConvexPolygonBandsForEveryJoin) {
    struct Join {
        const char* name;
        std::uint32_t join;
        std::int64_t miter_limit;
    };
    const Join joins[] = {
        {"round", 0, 0x10000},
        {"bevel", 1, 0x10000},
        {"fixed miter", 3, 0x40000},
        {"variable miter", 2, 0x40000},
    };
    // The fixed seed makes every run draw the same polygons and radii.
    std::mt19937 rng(5151);
    for (const Join& j : joins) {
        int checked = 0;
        while (checked < 24) {
            const Polygon poly = random_convex(rng);
            const double r = 1.0 + 4.0 * std::uniform_real_distribution<double>(0, 1)(rng);
            if (!inner_offset_keeps_edges(poly, r)) continue;
            // A miter of limit 4 holds for turns up to about 151 degrees.
            if (j.join >= 2 && std::ranges::any_of(poly.turns, [](double t) { return 1 / std::cos(t / 2) > 3.9; }))
                continue;
            // The radius is rounded to whole 26.6 units, and rr is taken from that same rounded
            // value, so the formula uses exactly the radius the stroker gets.
            const double radius_units = std::round(r * 64);
            const double rr = radius_units / 64;
            double corners = 0, inner_corners = 0;
            for (const double t : poly.turns) {
                inner_corners += std::tan(t / 2);
                // Area added at each outer corner, per r squared: a round join adds the sector
                // t/2, a bevel adds the triangle sin(t)/2, and a miter adds the kite tan(t/2). The
                // inner side always meets at the offset lines' intersection, so it uses tan(t/2).
                corners += j.join == 0 ? t / 2 : (j.join == 1 ? std::sin(t) / 2 : std::tan(t / 2));
            }
            // Round corners add up to a whole circle.
            const double outer = poly.area + poly.perimeter * rr + rr * rr * corners;
            // Worked case: a 10 px square with r = 1 and round joins has outer 100 + 40 + pi and
            // inner 100 - 40 + 4 = 64 (an 8 px square), so band = 76 + pi, about 79.14.
            const double inner = poly.area - poly.perimeter * rr + rr * rr * inner_corners;
            const double band = outer - inner;

            for (const bool clockwise : {false, true}) {
                std::vector<LT_Vector> pts = poly.points;
                // Reversing the points swaps which border lies inside; the band's area must not
                // change.
                if (clockwise) std::ranges::reverse(pts);
                const auto s = stroke(as_outline(pts), static_cast<std::int64_t>(radius_units), j.join, j.miter_limit);
                ASSERT_EQ(s.parse, 0);
                ASSERT_EQ(s.counts, 0);
                const double got = rendered_area(s.both);
                ASSERT_NEAR(got, band, band * 0.01)
                    << j.name << (clockwise ? " clockwise" : "") << ", " << pts.size() << " points, radius " << rr;
            }
            ++checked;
        }
    }
}

// A circle of radius R stroked with radius r covers pi(R+r)^2 - pi(R-r)^2 = 4 pi R r. For R = 40
// and r = 1 that is 160 pi, about 502.65 square pixels.
TEST(StrokeCoverage, CurvedContoursMakeAnnuli) {
    // A circle of radius R drawn with four cubics or eight conics, stroked
    // with radius r: an annulus of area 4 pi R r.
    const double R = 40, cx = 60, cy = 60;
    LT_Outline cubic, conic;
    // The standard factor for a quarter circle as one cubic. Each control point lies k*R along the
    // tangent from its arc end, hence the distance h and the angular offset d.
    const double k = 4.0 / 3.0 * std::tan(std::numbers::pi / 8);
    for (int q = 0; q < 4; ++q) {
        const double a0 = q * std::numbers::pi / 2, a1 = a0 + std::numbers::pi / 2;
        auto at = [&](double a, double len) {
            return LT_Vector{std::llround((cx + len * std::cos(a)) * 64), std::llround((cy + len * std::sin(a)) * 64)};
        };
        const LT_Vector p0 = at(a0, R), p1 = at(a1, R);
        const double h = std::hypot(R, k * R);
        const double d = std::atan2(k * R, R);
        cubic.points.insert(cubic.points.end(), {p0, at(a0 + d, h), at(a1 - d, h)});
        cubic.tags.insert(cubic.tags.end(), {1, 2, 2});
        (void)p1;
        for (int e = 0; e < 2; ++e) {
            const double b0 = a0 + e * std::numbers::pi / 4;
            conic.points.insert(conic.points.end(),
                                {at(b0, R), at(b0 + std::numbers::pi / 8, R / std::cos(std::numbers::pi / 8))});
            conic.tags.insert(conic.tags.end(), {1, 0});
        }
    }
    cubic.contours = {static_cast<std::uint16_t>(cubic.points.size() - 1)};
    conic.contours = {static_cast<std::uint16_t>(conic.points.size() - 1)};
    for (const double r : {1.0, 2.5, 6.0}) {
        const double want = 4 * std::numbers::pi * R * r;
        for (const std::uint32_t join : {0u, 1u}) {
            for (const LT_Outline* o : {&cubic, &conic}) {
                const auto s = stroke(*o, std::llround(r * 64), join);
                ASSERT_EQ(s.parse, 0);
                ASSERT_EQ(s.counts, 0);
                EXPECT_NEAR(rendered_area(s.both), want, want * 0.01)
                    << (o == &cubic ? "cubic" : "conic") << " radius " << r << " join " << join;
            }
        }
    }
}
