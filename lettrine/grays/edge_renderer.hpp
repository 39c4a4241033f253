// The edge walk of the anti-aliased rasteriser. Edges are walked in 24.8
// fixed point; every pixel an edge crosses collects the signed cover and
// doubled area of the edge pieces inside it, in a cell store (CellGrid or
// CellRows) that offers set_cell(ex, ey) and add(cover, area).
#pragma once

#include "lettrine/grays/clip_box.hpp"
#include "lettrine/grays/raster_scratch.hpp"
#include "lettrine/render/outline_walk.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace lettrine::grays {

template <class Cells>
class EdgeRenderer {
public:
    // Only the clip's rows are kept here, so segments wholly above or below them can be skipped;
    // columns are clipped by the store's set_cell. The origin is added in 26.6 before points are
    // scaled to 24.8.
    EdgeRenderer(Cells& cells, std::vector<CubicArc>& cubic_arcs, const ClipBox& clip, std::int64_t origin_x,
                 std::int64_t origin_y)
        : cells_(cells), arcs_(cubic_arcs), origin_x_(origin_x), origin_y_(origin_y), y_min_(clip.y_min),
          y_max_(clip.y_max) {}

    // The steps of the contour walk (render::walk_outline), on 26.6 points.
    void begin_contour(std::size_t) {}
    void end_contour() {}
    // Only the pen moves. The point is 26.6 with the origin added, so >> 6 gives its pixel and * 4
    // gives the 24.8 pen; no cover is added.
    void move_to(render::WalkPoint p) {
        const std::int64_t x = p.x + origin_x_;
        const std::int64_t y = p.y + origin_y_;
        cells_.set_cell(x >> 6, y >> 6);
        x_ = x * 4;
        y_ = y * 4;
    }
    void line_to(render::WalkPoint p) { render_line((p.x + origin_x_) * 4, (p.y + origin_y_) * 4); }
    void conic_to(render::WalkPoint control, render::WalkPoint to);
    void cubic_to(render::WalkPoint c1, render::WalkPoint c2, render::WalkPoint to);

private:
    static constexpr std::int64_t kOne = 256;  // one pixel in 24.8

    // (u * r) >> 32 on the unsigned 64-bit product: u and r share their sign
    // wherever it is used, so the wrapped product is the exact magnitude.
    static std::int64_t scaled(std::int64_t u, std::int64_t r) {
        return static_cast<std::int64_t>((static_cast<std::uint64_t>(u) * static_cast<std::uint64_t>(r)) >> 32);
    }

    void render_line(std::int64_t to_x, std::int64_t to_y);


    Cells& cells_;
    std::vector<CubicArc>& arcs_;
    std::int64_t x_ = 0;  // pen, 24.8, origin applied
    std::int64_t y_ = 0;
    std::int64_t origin_x_;
    std::int64_t origin_y_;
    std::int64_t y_min_;
    std::int64_t y_max_;
};

template <class Cells>
void EdgeRenderer<Cells>::render_line(std::int64_t to_x, std::int64_t to_y) {
    // Cells are the floor of the 24.8 coordinates, so a position just below zero lies in cell -1.
    std::int64_t ex1 = x_ >> 8, ey1 = y_ >> 8;
    const std::int64_t ex2 = to_x >> 8, ey2 = to_y >> 8;
    // When both ends are in rows above the clip, or both are below it, the straight segment cannot
    // reach a collected cell, so only the pen moves.
    if ((ey1 >= y_max_ && ey2 >= y_max_) || (ey1 < y_min_ && ey2 < y_min_)) {
        x_ = to_x;
        y_ = to_y;
        return;
    }
    // These are the positions inside the start and end cells, from 0 to 255.
    std::int64_t fx1 = x_ & 255, fy1 = y_ & 255;
    const std::int64_t fx2 = to_x & 255, fy2 = to_y & 255;
    const std::int64_t dx = to_x - x_, dy = to_y - y_;
    if (ex1 != ex2 || ey1 != ey2) {
        // A horizontal segment adds no cover and therefore no area; it only moves the current cell
        // to the end point.
        if (dy == 0) {
            cells_.set_cell(ex2, ey2);
            x_ = to_x;
            y_ = to_y;
            return;
        }
        // A vertical segment keeps fx1 in every cell, so each piece's doubled area is its cover
        // times 2 * fx1. Going up, the first cell takes cover from fy1 to its top (fy1 = 192, fx1
        // = 64 gives cover 64, area 8192), each whole cell takes 256, and the end cell is entered
        // at its bottom.
        if (dx == 0) {
            const std::int64_t two_fx = fx1 * 2;
            if (dy > 0) {
                cells_.add(kOne - fy1, (kOne - fy1) * two_fx);
                for (++ey1, cells_.set_cell(ex1, ey1); ey1 != ey2; cells_.set_cell(ex1, ++ey1))
                    cells_.add(kOne, kOne * two_fx);
                fy1 = 0;
            } else {
                // Going down mirrors this: cover -fy1 down to the bottom, -256 per whole cell, and
                // the end cell is entered at its top.
                cells_.add(-fy1, -fy1 * two_fx);
                for (--ey1, cells_.set_cell(ex1, ey1); ey1 != ey2; cells_.set_cell(ex1, --ey1))
                    cells_.add(-kOne, -kOne * two_fx);
                fy1 = kOne;
            }
        } else {
            // prod is the cross product of the direction with the pen, measured from the cell's
            // bottom-left corner. The same product at the other corners is top (top left), top +
            // dy_one (top right) and prod + dy_one (bottom right); the line leaves through the
            // side whose two corners change sign.
            std::int64_t prod = dx * fy1 - dy * fx1;
            const std::int64_t dx_one = dx * kOne, dy_one = dy * kOne;
            // These reciprocals, near 2^32 / d, turn each exit coordinate (prod / dx or -prod /
            // dy) into a multiply and shift; each is zero when the segment stays in one column or
            // one row.
            const std::int64_t rx = ex1 != ex2 ? std::int64_t{0xFFFFFFFF} / dx : 0;
            const std::int64_t ry = ey1 != ey2 ? std::int64_t{0xFFFFFFFF} / dy : 0;
            // Example: with the pen at fx1 = 128, fy1 = 0 and dx = 128, dy = 512, prod is -65536
            // and top is -98304. Only the top test holds (top + dy_one = 32768), the crossing lies
            // near fx = 98304 / 512 = 192, and the cell takes cover 256 and an area near 256 *
            // (128 + 192).
            while (ex1 != ex2 || ey1 != ey2) {
                const std::int64_t top = prod - dx_one;  // the product at the cell's top left corner
                if (prod <= 0 && top > 0) {              // leaves through the left side
                    const std::int64_t fy = scaled(prod, rx);
                    // Each piece's area is its cover times the sum of its entry and exit x
                    // fractions, which is twice the trapezoid between the piece and the cell's
                    // left side.
                    cells_.add(fy - fy1, (fy - fy1) * fx1);
                    // After each exit, prod is moved to the new cell's bottom-left corner and the
                    // pen fractions to the side it enters by, so the next test continues along the
                    // same line.
                    prod -= dy_one;
                    fx1 = kOne;
                    fy1 = fy;
                    --ex1;
                } else if (top <= 0 && top + dy_one > 0) {  // top
                    prod = top;
                    const std::int64_t fx = scaled(-prod, ry);
                    cells_.add(kOne - fy1, (kOne - fy1) * (fx1 + fx));
                    fx1 = fx;
                    fy1 = 0;
                    ++ey1;
                } else if (prod + dy_one >= 0 && top + dy_one <= 0) {  // right
                    prod += dy_one;
                    const std::int64_t fy = scaled(prod, rx);
                    cells_.add(fy - fy1, (fy - fy1) * (fx1 + kOne));
                    fx1 = 0;
                    fy1 = fy;
                    ++ex1;
                } else {  // bottom
                    const std::int64_t fx = scaled(-prod, ry);
                    cells_.add(-fy1, -(fx1 + fx) * fy1);
                    prod += dx_one;
                    fx1 = fx;
                    fy1 = kOne;
                    --ey1;
                }
                // The store learns the new cell only after the piece for the old cell has been
                // added.
                cells_.set_cell(ex1, ey1);
            }
        }
    }
    // This is the piece inside the end cell, or the whole segment when it never left its start
    // cell.
    cells_.add(fy2 - fy1, (fx1 + fx2) * (fy2 - fy1));
    x_ = to_x;
    y_ = to_y;
}

template <class Cells>
void EdgeRenderer<Cells>::conic_to(render::WalkPoint control, render::WalkPoint to) {
    const std::int64_t c_x = control.x + origin_x_, c_y = control.y + origin_y_;
    const std::int64_t t_x = to.x + origin_x_, t_y = to.y + origin_y_;
    // The pen's row comes from 24.8 and the other two rows from 26.6. A conic lies within the
    // triangle of its points, so when all three rows are on one side of the clip the curve is
    // skipped.
    const std::int64_t r0 = y_ >> 8, r1 = c_y >> 6, r2 = t_y >> 6;
    if ((r0 >= y_max_ && r1 >= y_max_ && r2 >= y_max_) || (r0 < y_min_ && r1 < y_min_ && r2 < y_min_)) {
        x_ = t_x * 4;
        y_ = t_y * 4;
        return;
    }
    const std::int64_t p0x = x_, p0y = y_, p1x = c_x * 4, p1y = c_y * 4, p2x = t_x * 4, p2y = t_y * 4;
    // With a = P0 - 2P1 + P2 and b = P1 - P0, the curve is P0 + 2bt + at^2; the larger coordinate
    // of a measures how far it bends.
    const std::int64_t ax = p0x + p2x - 2 * p1x, ay = p0y + p2y - 2 * p1y;
    const std::int64_t bx = p1x - p0x, by = p1y - p0y;
    std::int64_t d = std::max(std::llabs(ax), std::llabs(ay));
    // Up to 64 in 24.8 (a quarter pixel), the curve is drawn as one line.
    if (d <= 64) {
        render_line(p2x, p2y);
        return;
    }
    int n = 0;
    // Each halving of the step divides the second difference by four. n counts the halvings and
    // gives 2^n lines: d = 1000 becomes 250 and then 62, so n = 2 and 4 lines are drawn.
    while (d > 64) {
        d /= 4;
        ++n;
    }
    // Forward differencing in 32.32, in unsigned arithmetic so that shifts
    // of negative values and large coordinates stay defined.
    auto u = [](std::int64_t v) { return static_cast<std::uint64_t>(v); };
    std::uint64_t px = u(p0x) << 32, py = u(p0y) << 32;
    // For a step h = 2^-n, the first difference is 2bh + ah^2 and the second is 2ah^2, hence the
    // shifts 33 - n, 32 - 2n and 33 - 2n into 32.32.
    std::uint64_t qx = (u(bx) << (33 - n)) + (u(ax) << (32 - 2 * n));
    std::uint64_t qy = (u(by) << (33 - n)) + (u(ay) << (32 - 2 * n));
    const std::uint64_t rx = u(ax) << (33 - 2 * n), ry = u(ay) << (33 - 2 * n);
    // After 2^n steps the sum reaches P2; each step's integer part is a 24.8 point passed to
    // render_line.
    for (std::int64_t k = std::int64_t{1} << n; k > 0; --k) {
        px += qx;
        py += qy;
        qx += rx;
        qy += ry;
        render_line(static_cast<std::int64_t>(px) >> 32, static_cast<std::int64_t>(py) >> 32);
    }
}

template <class Cells>
void EdgeRenderer<Cells>::cubic_to(render::WalkPoint c1, render::WalkPoint c2, render::WalkPoint to) {
    using P = ArcPoint;
    auto up = [&](render::WalkPoint p) { return P{(p.x + origin_x_) * 4, (p.y + origin_y_) * 4}; };
    std::vector<CubicArc>& stack = arcs_;
    // The arc stack lives in the scratch and is emptied for each curve. Arcs are stored end first,
    // so the arc on top always starts at the pen.
    stack.clear();
    stack.push_back(CubicArc{up(to), up(c2), up(c1), P{x_, y_}});
    while (!stack.empty()) {
        const CubicArc arc = stack.back();
        stack.pop_back();
        // If every point of the arc lies in rows above the clip, or every point lies below it, its
        // hull misses the clip rows, so only the pen moves, to P3.
        bool above = true, below = true;
        for (const P& p : arc) {
            const std::int64_t row = p.y >> 8;
            above = above && row >= y_max_;
            below = below && row < y_min_;
        }
        if (above || below) {
            x_ = arc[0].x;
            y_ = arc[0].y;
            continue;
        }
        const P &p3 = arc[0], &k2 = arc[1], &k1 = arc[2], &p0 = arc[3];
        // 2P3 - 3C2 + P0 and P3 - 3C1 + 2P0 are three times how far each control point lies from
        // the chord point at its third. Beyond 128, about a sixth of a pixel, the arc is halved.
        const bool split = std::llabs(2 * p3.x - 3 * k2.x + p0.x) > 128 || std::llabs(2 * p3.y - 3 * k2.y + p0.y) > 128 ||
                           std::llabs(p3.x - 3 * k1.x + 2 * p0.x) > 128 || std::llabs(p3.y - 3 * k1.y + 2 * p0.y) > 128;
        if (!split) {
            render_line(p3.x, p3.y);
            continue;
        }
        // de Casteljau at t = 1/2, from P0 towards P3.
        auto half = [](std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
            // sx[0..3] are the first half's points from P0, and sx[3..6] are the second half's.
            // Index 3 is the point at t = 1/2, shared by both halves; the shifts round down.
            return std::array<std::int64_t, 7>{a, (a + b) >> 1, (a + 2 * b + c) >> 2, (a + 3 * b + 3 * c + d) >> 3,
                                               (b + 2 * c + d) >> 2, (c + d) >> 1, d};
        };
        const auto sx = half(p0.x, k1.x, k2.x, p3.x);
        const auto sy = half(p0.y, k1.y, k2.y, p3.y);
        const CubicArc far{P{sx[6], sy[6]}, P{sx[5], sy[5]}, P{sx[4], sy[4]}, P{sx[3], sy[3]}};
        const CubicArc near{P{sx[3], sy[3]}, P{sx[2], sy[2]}, P{sx[1], sy[1]}, P{sx[0], sy[0]}};
        // The near half is pushed last so that it is drawn first, which keeps the walk in order
        // from P0 to P3.
        stack.push_back(far);
        stack.push_back(near);
    }
}

}  // namespace lettrine::grays
