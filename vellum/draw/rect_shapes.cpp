// Rectangles and rounded rectangles: see rect_shapes.hpp.
#include "vellum/draw/rect_shapes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "vellum/draw/arc_shapes.hpp"
#include "vellum/draw/polygon_fill.hpp"
#include "vellum/numeric.hpp"

namespace vellum::draw {

namespace num = vellum::numeric;

namespace {

using I64 = std::int64_t;

// Row `y` from x0 to x1, clipped to the canvas.
void row_run(NativeDrawCanvas& c, I64 y, I64 x0, I64 x1, Ink ink) {
    if (y < 0 || y >= I64{c.height()}) return;
    const I64 l = std::max<I64>(x0, 0), r = std::min<I64>(x1, I64{c.width()} - 1);
    if (l <= r) c.put_span(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(r), ink);
}

void column_run(NativeDrawCanvas& c, I64 x, I64 ya, I64 yb, Ink ink) {
    if (x < 0 || x >= I64{c.width()}) return;
    const I64 lo = std::max<I64>(ya, 0), hi = std::min<I64>(yb, I64{c.height()} - 1);
    for (I64 y = lo; y <= hi; ++y) c.put_rgba(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y), ink);
}

void rect_outline(NativeDrawCanvas& c, I64 x0, I64 y0, I64 x1, I64 y1, Ink ink, I64 k) {
    const I64 W = c.width(), H = c.height();
    // Rows of the columns: from y0 + k towards y1 − k + 1, that one excluded.
    const I64 a = y0 + k, b = y1 - k + 1;
    I64 ya = 1, yb = 0;
    if (a < b) ya = a, yb = b - 1;
    else if (a > b) ya = b + 1, yb = a;
    // The band indices i in [0, k) whose row or column meets the canvas:
    // at most four stretches as long as the canvas, however large k is.
    struct Range {
        I64 lo, hi;
    };
    std::array<Range, 4> rs = {{{-y0, H - 1 - y0}, {y1 - H + 1, y1}, {x1 - W + 1, x1}, {-x0, W - 1 - x0}}};
    for (Range& r : rs) r = {std::max<I64>(r.lo, 0), std::min<I64>(r.hi, k - 1)};
    std::sort(rs.begin(), rs.end(), [](const Range& p, const Range& q) { return p.lo < q.lo; });
    I64 next = 0;  // first index not yet drawn
    for (const Range& r : rs) {
        for (I64 i = std::max(r.lo, next); i <= r.hi; ++i) {
            row_run(c, y0 + i, x0, x1, ink);
            row_run(c, y1 - i, x0, x1, ink);
            // The side columns stay inside the box's columns, as the bands do:
            // a width past the box's own width thickens the outline inwards
            // only, it never paints columns right of x1 or left of x0.
            if (x1 - i >= x0) column_run(c, x1 - i, ya, yb, ink);
            if (x0 + i <= x1) column_run(c, x0 + i, ya, yb, ink);
        }
        next = std::max(next, r.hi + 1);
    }
}

}  // namespace

void draw_rect_on_canvas(NativeDrawCanvas& c, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         OptionalInk fill, OptionalInk outline, std::int32_t width) {
    if (x1 < x0 || y1 < y0) return;
    if (fill) {
        // The rows handed over in batches (the canvas stores a batch on lent
        // rows with each span's lines asked for ahead): the same spans, in
        // the same order, as row_run row by row.
        const I64 top = std::max<I64>(y0, 0), bottom = std::min<I64>(y1, I64{c.height()} - 1);
        const I64 l = std::max<I64>(x0, 0), r = std::min<I64>(x1, I64{c.width()} - 1);
        if (l <= r) {
            FillSpan batch[kFillBatch];
            std::size_t n = 0;
            for (I64 y = top; y <= bottom; ++y) {
                batch[n++] = {static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(r)};
                if (n == kFillBatch) {
                    c.put_spans(batch, n, *fill);
                    n = 0;
                }
            }
            c.put_spans(batch, n, *fill);
        }
    }
    if (outline && width != 0) rect_outline(c, x0, y0, x1, y1, *outline, static_cast<std::uint32_t>(width));
}

namespace {

struct Corner {
    double start;
    std::int32_t x0, y0, x1, y1;
    double end;
};

std::int32_t wadd(std::int32_t a, std::int32_t b) { return num::wrapping_add(a, b); }
std::int32_t wsub(std::int32_t a, std::int32_t b) { return num::wrapping_sub(a, b); }
std::int32_t sadd(std::int32_t a, std::int32_t b) { return num::saturating_add(a, b); }
std::int32_t ssub(std::int32_t a, std::int32_t b) {
    return num::clamp_cast<std::int32_t>(std::int64_t{a} - b);
}

}  // namespace

void draw_rounded_rect_on_canvas(NativeDrawCanvas& c, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                 std::int32_t y1, OptionalInk fill, OptionalInk outline, std::int32_t width,
                                 double radius) {
    const double d = 2.0 * radius;
    const double dxm1 = wsub(wsub(x1, x0), 1), dym1 = wsub(wsub(y1, y0), 1);
    std::array<Corner, 4> corners{};
    std::size_t n = 0;
    std::int32_t r = 0;
    if (d < dxm1 || std::isnan(d)) {
        if (d == 0.0) return draw_rect_on_canvas(c, x0, y0, x1, y1, fill, outline, width);
        // Corners never taller than the box: a wide box whose radius passes
        // half its height gets two half-disc ends.
        const std::int32_t D = std::min<std::int64_t>(num::saturating_cast<std::int32_t>(d), std::int64_t{y1} - y0);
        r = D / 2;
        corners = {{{180, x0, y0, wadd(x0, D), wadd(y0, D), 270},
                    {270, wsub(x1, D), y0, x1, wadd(y0, D), 360},
                    {0, wsub(x1, D), wsub(y1, D), x1, y1, 90},
                    {90, x0, wsub(y1, D), wadd(x0, D), y1, 180}}};
        n = 4;
    } else if (static_cast<double>(wsub(x1, x0)) >= dym1) {
        return draw_ellipse_on_canvas(c, x0, y0, x1, y1, fill, outline, width);
    } else if (x1 == x0) {
        return draw_rect_on_canvas(c, x0, y0, x1, y1, fill, outline, width);
    } else {
        const std::int32_t D = wsub(x1, x0);
        r = D / 2;
        corners[0] = {180, x0, y0, wadd(x0, D), wadd(y0, D), 360};
        corners[1] = {0, x0, wsub(y1, D), wadd(x0, D), y1, 180};
        n = 2;
    }
    if (fill) {
        for (std::size_t i = 0; i < n; ++i) {
            const Corner& k = corners[i];
            draw_pieslice_on_canvas(c, k.x0, k.y0, k.x1, k.y1, fill, std::nullopt, 1, k.start, k.end);
        }
        if (n == 4) {
            if (wsub(wsub(x1, r), 1) >= wadd(wadd(x0, r), 1))
                draw_rect_on_canvas(c, wadd(wadd(x0, r), 1), y0, wsub(wsub(x1, r), 1), y1, fill, std::nullopt, 0);
            draw_rect_on_canvas(c, x0, wadd(wadd(y0, r), 1), wadd(x0, r), wsub(wsub(y1, r), 1), fill, std::nullopt, 0);
            draw_rect_on_canvas(c, wsub(x1, r), wadd(wadd(y0, r), 1), x1, wsub(wsub(y1, r), 1), fill, std::nullopt, 0);
        } else {
            draw_rect_on_canvas(c, x0, wadd(wadd(y0, r), 1), x1, wsub(wsub(y1, r), 1), fill, std::nullopt, 0);
        }
    }
    if (!outline || width == 0 || (fill && *fill == *outline)) return;
    const Ink ink = *outline;
    const std::int32_t kk = width < 0 ? 2147483646 : width - 1;
    for (std::size_t i = 0; i < n; ++i) {
        const Corner& k = corners[i];
        draw_arc_on_canvas(c, k.x0, k.y0, k.x1, k.y1, ink, width, k.start, k.end);
    }
    if (n == 4) {
        draw_rect_on_canvas(c, wadd(wadd(x0, r), 1), y0, wsub(wsub(x1, r), 1), sadd(y0, kk), ink, std::nullopt, 0);
        draw_rect_on_canvas(c, wadd(wadd(x0, r), 1), ssub(y1, kk), wsub(wsub(x1, r), 1), y1, ink, std::nullopt, 0);
    }
    draw_rect_on_canvas(c, x0, wadd(wadd(y0, r), 1), sadd(x0, kk), wsub(wsub(y1, r), 1), ink, std::nullopt, 0);
    draw_rect_on_canvas(c, ssub(x1, kk), wadd(wadd(y0, r), 1), x1, wsub(wsub(y1, r), 1), ink, std::nullopt, 0);
}

}  // namespace vellum::draw
