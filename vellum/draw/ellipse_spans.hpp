// Horizontal spans of an elliptical ring, in doubled coordinates centred on
// the ellipse (X = ±a are the box's left and right columns), generated with
// exact integer arithmetic, and clip trees of half-planes that cut arcs,
// chords and pies out of those spans.
#pragma once

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "vellum/draw/canvas.hpp"

namespace vellum::draw {

__extension__ typedef __int128 I128;

struct Span {
    std::int32_t xl, y, xr;  // doubled left end, row, doubled right end (both ends included)
    bool operator==(const Span&) const = default;
};

// One quarter of an ellipse with semi-axes (a, b), walked from (a, b mod 2)
// to (a mod 2, b) in steps of two doubled units. The walk's sums are kept in
// Int: I128 is exact for every pair of 32-bit axes; std::int64_t only for axes
// of at most kNarrowAxis (its sums then stay below 2^60), where it gives the
// same points with cheaper arithmetic.
constexpr std::int32_t kNarrowAxis = 1 << 14;

template <class Int>
class BasicQuarterStepper {
public:
    BasicQuarterStepper() = default;  // finished
    // Without run skipping every point is stepped to one by one (the slow
    // reference walk that tests compare against).
    BasicQuarterStepper(std::int32_t a, std::int32_t b, bool skip_runs = true);
    struct Point {
        std::int32_t x, y;
    };
    std::optional<Point> next();
    // Moves on so that next() returns the walk's first point on row y (or
    // ends the walk past its last row). A long way ahead, the walk restarts
    // just outside the curve some rows before y and meets the full walk's
    // path before reaching y.
    void seek_row(std::int32_t y);
    // Moves along the current row to its last point, passing over the
    // points between without returning them: a caller that needs only the
    // first or the last point of a row calls it before each next(). Where
    // the curve is flat a row holds up to ~2^30 points; the run's length is
    // found by bisection, so the cost per row is logarithmic.
    void skip_run();
    // The current row (that of the point next() returns).
    std::int32_t row() const { return cy_; }
    // Points evaluated so far (single steps and bisection probes).
    std::uint64_t work() const { return work_; }

private:
    void reset_at(std::int32_t x, std::int32_t y);
    Int f_at(std::int64_t x, std::int64_t y) const;
    std::int32_t a_ = 0, b_ = 0;
    // f_ = a²·cy² + b²·cx² − a²b² at the current point, kept exactly by
    // adding the differences of each step.
    // down_ = a²·(4·cy + 4) and left_ = b²·(4 − 4·cx): the changes of F for a
    // step down and a step left, kept the same way.
    Int a2_ = 0, b2_ = 0, f_ = 0, down_ = 0, left_ = 0;
    std::int32_t cx_ = 0, cy_ = 0, ex_ = 0, ey_ = 0;
    std::uint64_t work_ = 0;
    bool finished_ = true;
    bool skip_runs_ = true;
};

using QuarterStepper = BasicQuarterStepper<I128>;

// The spans of a ring w pixels thick (w >= a + b fills the ellipse), each
// row's halves emitted so that no pixel is covered twice. With Int =
// std::int64_t the axes must be at most kNarrowAxis (NarrowEllipseState;
// longer ones give no spans).
template <class Int>
class BasicEllipseState {
public:
    BasicEllipseState(std::int32_t a, std::int32_t b, std::int32_t w, bool skip_runs = true);
    std::optional<Span> next() {
        Span s;
        if (next_into(s)) return s;
        return std::nullopt;
    }
    // next() into `out`: false when the walk has ended. The walk loops use it
    // (a returned optional goes through memory, costing a stall per span).
    // Three spans in four are the row's other pieces, made from its ends
    // here (whole spans stored and read back would stall on the reads).
    bool next_into(Span& out) {
        if (pieces_ != 0) {
            const int k = std::countr_zero(pieces_);
            pieces_ &= pieces_ - 1;
            const bool right_half = k % 2 != 0, lower = k >= 2;
            out = {right_half ? lp_ : -r_, lower ? y_ : -y_, right_half ? r_ : -l_};
            return true;
        }
        return next_row(out);
    }
    // A row of the walk whole: its ends and the pieces next_into would hand
    // out one by one, bit k for piece k in the order {-r, -y, -l},
    // {lp, -y, r}, {-r, y, -l}, {lp, y, r} (the first always there). Only
    // between rows (no piece of the last one left to hand out).
    struct Row {
        std::int32_t y, l, lp, r;
        unsigned pieces;
    };
    bool next_row_whole(Row& out) {
        Span first;
        if (pieces_ != 0 || !next_row(first)) return false;
        out = {y_, l_, lp_, r_, pieces_ | 1u};
        pieces_ = 0;
        return true;
    }
    // Points the two quarter walks have evaluated: bounds the work per row.
    std::uint64_t work() const { return outer_.work() + inner_.work(); }
    // Drops the rows below |Y| = y without stepping through them one by one;
    // the spans from there on are those of the full walk.
    void seek(std::int32_t y);

private:
    // Steps to the next row, notes its pieces and returns the first.
    bool next_row(Span& out);

    BasicQuarterStepper<Int> outer_, inner_;
    // The current row's ends and its pieces still to hand out: bit k for
    // piece k in the order {-r, -y, -l}, {lp, -y, r}, {-r, y, -l}, {lp, y, r}.
    std::int32_t y_ = 0, l_ = 0, lp_ = 0, r_ = 0;
    unsigned pieces_ = 0;
    std::int32_t py_ = 0, pl_ = 0, pr_ = 0, leftmost_ = 0;
    bool finished_ = true;
};

using EllipseState = BasicEllipseState<I128>;
using NarrowEllipseState = BasicEllipseState<std::int64_t>;

// A clip tree: half-planes p·X + q·Y + r >= 0 combined by intersection and
// union. Trees are built by the arc builders, a few nodes deep.
struct ClipNode {
    enum class Kind : std::uint8_t { HalfPlane, And, Or };
    Kind kind = Kind::HalfPlane;
    double p = 0, q = 0, r = 0;
    std::unique_ptr<ClipNode> left, right;

    static std::unique_ptr<ClipNode> half_plane(double p, double q, double r);
    static std::unique_ptr<ClipNode> both(std::unique_ptr<ClipNode> l, std::unique_ptr<ClipNode> r);
    static std::unique_ptr<ClipNode> either(std::unique_ptr<ClipNode> l, std::unique_ptr<ClipNode> r);
    // Swaps X and Y (p and q) in every half-plane.
    void transpose();
};

struct Interval {
    std::int32_t lo, hi;
    bool operator==(const Interval&) const = default;
};
using Intervals = std::vector<Interval>;

// Sorted, with overlapping and adjacent intervals merged.
Intervals union_intervals(Intervals v);
// The doubled x intervals of the span (xl..xr, row y) the tree keeps.
Intervals clip_intervals(const ClipNode* tree, std::int32_t xl, std::int32_t y, std::int32_t xr);

class ClipEllipseState {
public:
    ClipEllipseState(std::unique_ptr<ClipNode> tree, EllipseState ellipse)
        : tree_(std::move(tree)), ellipse_(std::move(ellipse)) {}
    std::optional<Span> next();
    // The next span of the ellipse before clipping, and the clipped pieces
    // of a span; next() is the two in turn.
    std::optional<Span> next_unclipped() { return ellipse_.next(); }
    void seek(std::int32_t y) { ellipse_.seek(y); }
    void clip_into(const Span& s, std::vector<Span>& out) const;

    std::unique_ptr<ClipNode> tree_;
    EllipseState ellipse_;

private:
    std::vector<Span> queue_;
    std::size_t head_ = 0;
};

// Writes the ring of width w of the ellipse inscribed in the box.
void for_each_ellipse_span(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t w,
                           NativeDrawCanvas& canvas, Ink ink);
// Writes the spans of a clip state built for the box at (x0, y0) of extent (dx, dy).
void for_each_clipped_ellipse_span(std::int32_t x0, std::int32_t y0, std::int32_t dx, std::int32_t dy,
                                   ClipEllipseState state, NativeDrawCanvas& canvas, Ink ink);

}  // namespace vellum::draw
