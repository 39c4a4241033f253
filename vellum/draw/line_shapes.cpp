// Lines and polygons on the canvas: see line_shapes.hpp.
#include "vellum/draw/line_shapes.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "vellum/draw/line_raster.hpp"
#include "vellum/draw/polygon_fill.hpp"
#include "vellum/numeric.hpp"

namespace vellum::draw {

namespace {

bool on_canvas(const NativeDrawCanvas& c, std::int32_t x, std::int32_t y) {
    return x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < c.width() && static_cast<std::uint32_t>(y) < c.height();
}

void fill_with(NativeDrawCanvas& c, std::span<const DrawPoint> pts, Ink ink) {
    SpanRows rows;
    // When the canvas lends its rows for this ink, they are passed to the filler; otherwise rows
    // stays default. Either way, spans come back in batches to put_spans.
    if (const CanvasDirectPixels* lent = c.lent_rows(ink)) rows = {lent->bytes, lent->stride, lent->bpp};
    for_each_polygon_fill_batch(
        pts, c.width(), c.height(), [&](const FillSpan* spans, std::size_t n) { c.put_spans(spans, n, ink); }, rows);
}

// The filled polygon as a byte mask over the box of the pixels it covers
// (never more than the canvas).
class FillMask {
public:
    // Spans are gathered first so the mask covers only their bounding box. With fewer than two
    // points, or none on the canvas, the box stays 0 by 0 and covers() is false everywhere.
    FillMask(std::span<const DrawPoint> pts, std::uint32_t W, std::uint32_t H) {
        struct Span {
            std::uint32_t y, x0, x1;
        };
        std::vector<Span> spans;
        if (pts.size() >= 2)
            for_each_polygon_fill_span(pts, W, H, [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                spans.push_back({y, x0, x1});
            });
        if (spans.empty()) return;
        // Starting at the extremes lets the first span set every bound.
        std::uint32_t bx0 = std::numeric_limits<std::uint32_t>::max(), by0 = bx0, bx1 = 0, by1 = 0;
        for (const Span& s : spans) {
            bx0 = std::min(bx0, s.x0);
            bx1 = std::max(bx1, s.x1);
            by0 = std::min(by0, s.y);
            by1 = std::max(by1, s.y);
        }
        x0_ = bx0;
        y0_ = by0;
        w_ = bx1 - bx0 + 1;
        h_ = by1 - by0 + 1;
        bits_.assign(std::size_t{w_} * h_, 0);
        for (const Span& s : spans)
            std::fill_n(bits_.begin() + static_cast<std::ptrdiff_t>(index(s.x0, s.y)), s.x1 - s.x0 + 1, std::uint8_t{1});
    }

    bool covers(std::uint32_t x, std::uint32_t y) const {
        // The subtractions run only after x >= x0_ and y >= y0_ are checked, so they cannot wrap.
        if (x < x0_ || y < y0_ || x - x0_ >= w_ || y - y0_ >= h_) return false;
        return bits_[index(x, y)] != 0;
    }

private:
    // Row-major within the box, w_ bytes per row.
    std::size_t index(std::uint32_t x, std::uint32_t y) const { return std::size_t{y - y0_} * w_ + (x - x0_); }
    std::uint32_t x0_ = 0, y0_ = 0, w_ = 0, h_ = 0;
    std::vector<std::uint8_t> bits_;
};

// The steps of the walk from one end to the other (along its major axis).
std::uint64_t steps_between(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const std::int64_t dx = std::int64_t{x1} - x0, dy = std::int64_t{y1} - y0;
    // The larger absolute delta: (0,0) to (5,-3) gives 5.
    return static_cast<std::uint64_t>(std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy));
}

}  // namespace

void draw_line_on_canvas(NativeDrawCanvas& c, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         Ink ink, std::int32_t width) {
    // Widths 0 and 1 hand the canvas both a run-based walk and a pixel walk of the same line,
    // together with its step count. Negative widths become large when unsigned and go to the
    // quadrilateral.
    if (static_cast<std::uint32_t>(width) < 2) {
        c.with_run_writer(
            ink, [&](auto put, auto run, auto ahead, auto lengths) {
                return for_each_bresenham_run(x0, y0, x1, y1, c.width(), c.height(), put, run, ahead, lengths);
            },
            [&](auto write) { for_each_bresenham_point(x0, y0, x1, y1, c.width(), c.height(), write); },
            steps_between(x0, y0, x1, y1));
        return;
    }
    // Without a quadrilateral (coinciding ends), only the start pixel is written, if it is on the
    // canvas.
    if (const auto quad = wide_line_polygon_points(x0, y0, x1, y1, width)) {
        fill_with(c, *quad, ink);
    } else if (on_canvas(c, x0, y0)) {
        c.put_rgba(static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0), ink);
    }
}

void draw_polygon_on_canvas(NativeDrawCanvas& c, std::span<const DrawPoint> pts, OptionalInk fill, OptionalInk outline,
                            std::int32_t width) {
    // An empty point list draws nothing, not even the fill.
    if (pts.empty()) return;
    if (fill) fill_with(c, pts, *fill);
    // An outline equal to the fill would repaint pixels the fill already wrote.
    if (!outline || (fill && *fill == *outline) || width == 0) return;
    const Ink ink = *outline;
    const std::size_t n = pts.size();
    if (width == 1) {
        c.with_pixel_writer(ink, [&](auto write) {
            for (std::size_t i = 0; i < n; ++i) {
                // The index wraps to 0, so the last point joins the first; a single point joins
                // itself and yields just that pixel.
                const DrawPoint a = pts[i], b = pts[(i + 1) % n];
                for_each_bresenham_point(a.first, a.second, b.first, b.second, c.width(), c.height(), write);
            }
        });
        return;
    }
    // Inner stroke: bands along the edges, written only where the polygon's
    // own fill lies. The mask is not updated while stroking.
    const FillMask mask(pts, c.width(), c.height());
    // For a positive width w, q = 2w - 1 makes the quadrilateral's half-width (q - 1) / 2 = w - 1.
    // For width 3, q = 5 gives a five-pixel band centred on the edge, and the mask drops its outer
    // half.
    const std::int32_t q = width > 0 ? numeric::wrapping_sub(numeric::wrapping_mul(width, std::int32_t{2}), 1) : -2;
    for (std::size_t i = 0; i < n; ++i) {
        const DrawPoint a = pts[i], b = pts[(i + 1) % n];
        if (const auto quad = wide_line_polygon_points(a.first, a.second, b.first, b.second, q)) {
            for_each_polygon_fill_span(*quad, c.width(), c.height(),
                                       [&](std::uint32_t y, std::uint32_t x0, std::uint32_t x1) {
                                           // The test at the loop's end makes x1 inclusive without
                                           // computing x1 + 1, which would wrap at the top of the
                                           // range.
                                           for (std::uint32_t x = x0;; ++x) {
                                               if (mask.covers(x, y)) c.put_rgba(x, y, ink);
                                               if (x == x1) break;
                                           }
                                       });
        } else if (on_canvas(c, a.first, a.second) &&
                   mask.covers(static_cast<std::uint32_t>(a.first), static_cast<std::uint32_t>(a.second))) {
            c.put_rgba(static_cast<std::uint32_t>(a.first), static_cast<std::uint32_t>(a.second), ink);
        }
    }
}

}  // namespace vellum::draw
