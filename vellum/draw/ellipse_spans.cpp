// Ellipse spans and clip trees: see ellipse_spans.hpp.
#include "vellum/draw/ellipse_spans.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>

#include "vellum/draw/polygon_fill.hpp"
#include "vellum/numeric.hpp"

namespace vellum::draw {

namespace num = vellum::numeric;
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

template <class Int>
BasicQuarterStepper<Int>::BasicQuarterStepper(std::int32_t a, std::int32_t b, bool skip_runs)
    : a_(a), b_(b), a2_(Int{a} * a), b2_(Int{b} * b), ex_(a % 2), ey_(b), finished_(false), skip_runs_(skip_runs) {
    reset_at(a, b % 2);
}

template <class Int>
Int BasicQuarterStepper<Int>::f_at(std::int64_t x, std::int64_t y) const {
    return a2_ * (Int{y} * y) + b2_ * (Int{x} * x) - a2_ * b2_;
}

template <class Int>
void BasicQuarterStepper<Int>::reset_at(std::int32_t x, std::int32_t y) {
    cx_ = x;
    cy_ = y;
    f_ = f_at(x, y);
    down_ = a2_ * (4 * Int{cy_} + 4);
    left_ = b2_ * (4 - 4 * Int{cx_});
}

template <class Int>
void BasicQuarterStepper<Int>::seek_row(std::int32_t y) {
    constexpr std::int32_t kLead = 256;  // rows walked before y after a restart
    if (finished_ || y <= cy_) return;
    if (y > ey_) y = ey_;
    std::int64_t ys = std::int64_t{y} - 2 * kLead;
    ys -= (ys - cy_) & 1;  // the walk's rows share the parity of its start
    if (ys > cy_ && b_ > 0) {
        // The column just outside the curve on row ys, of the walk's parity.
        const double t = static_cast<double>(ys) / b_;
        const double xc = static_cast<double>(a_) * std::sqrt(std::max(0.0, 1.0 - t * t));
        std::int64_t x = std::min<std::int64_t>(a_, static_cast<std::int64_t>(xc));
        if ((a_ - x) % 2 != 0) ++x;
        x = std::min<std::int64_t>(x, a_);
        while (x + 2 <= a_ && f_at(x, ys) <= 0) x += 2;
        while (x - 2 >= ex_ && f_at(x - 2, ys) > 0) x -= 2;
        // Never behind the current point: the walk only moves left and down.
        if (x <= cx_) reset_at(static_cast<std::int32_t>(x), static_cast<std::int32_t>(ys));
    }
    while (!finished_ && cy_ < y) {
        skip_run();
        next();
    }
}

// next() steps left from (cx, cy) exactly when cx > 1 and
// |F(cx − 2, cy)| < min(|F(cx, cy + 2)|, |F(cx − 2, cy + 2)|). With the step
// down's change D > 0 and F falling as x falls, that is 2·F(cx − 2, cy) + D > 0,
// which holds for a prefix of the points of the row: the left steps of a row
// are the longest such prefix.
template <class Int>
void BasicQuarterStepper<Int>::skip_run() {
    // Next to the 32-bit limit the step down is shorter: step one at a time.
    if (!skip_runs_ || finished_ || cy_ > ey_ || cy_ > kI32Max - 2 || a_ == 0) return;
    const Int d = down_;
    // Short runs (the steep part of the curve) one step at a time.
    for (int i = 0; i < 16; ++i) {
        ++work_;
        if (cx_ <= 1 || 2 * (f_ + left_) + d <= 0) return;
        f_ += left_;
        left_ += 8 * b2_;
        cx_ -= 2;
    }
    // Bisect for the first j at which the step from cx − 2j is no longer left.
    const auto steps_left = [&](std::int64_t j) {
        ++work_;
        const std::int64_t x = std::int64_t{cx_} - 2 * j;
        return x > 1 && 2 * f_at(x - 2, cy_) + d > 0;
    };
    std::int64_t lo = 0, hi = cx_ / 2;  // cx − 2·hi <= 1 never steps left
    while (lo < hi) {
        const std::int64_t mid = lo + (hi - lo) / 2;
        if (steps_left(mid)) lo = mid + 1;
        else hi = mid;
    }
    if (lo == 0) return;
    reset_at(static_cast<std::int32_t>(cx_ - 2 * lo), cy_);
}

template <class Int>
std::optional<typename BasicQuarterStepper<Int>::Point> BasicQuarterStepper<Int>::next() {
    if (finished_) return std::nullopt;
    ++work_;
    const Point pt{cx_, cy_};
    // The walk ends at (ex, ey); a row past the end (impossible for a
    // well-formed quarter) ends it as well, so no input can loop forever.
    if ((cx_ == ex_ && cy_ == ey_) || cy_ > ey_) {
        finished_ = true;
        return pt;
    }
    const std::int32_t ny = num::saturating_add(cy_, std::int32_t{2});
    // F at (cx, ny), (cx − 2, ny) and (cx − 2, cy) from F at (cx, cy); next
    // to the 32-bit limit the row step may be shorter than 2.
    const Int down = cy_ > kI32Max - 2 ? a2_ * (Int{ny} - cy_) * (Int{ny} + cy_) : down_;
    const Int left = left_;
    const auto step_down = [&] {
        cy_ = ny;
        down_ += 8 * a2_;
    };
    const auto step_left = [&] {
        cx_ -= 2;
        left_ += 8 * b2_;
    };
    if (cx_ <= 1) {
        step_down();
        f_ += down;
        return pt;
    }
    const auto mag = [](Int v) { return v < 0 ? -v : v; };
    const Int f1 = f_ + down, f2 = f_ + down + left, f3 = f_ + left;
    const Int d1 = mag(f1), d2 = mag(f2), d3 = mag(f3);
    const Int m = std::min(d1, d2);
    if (d3 < m) {
        step_left();
        f_ = f3;
    } else if (d2 < d1) {
        step_left();
        step_down();
        f_ = f2;
    } else {
        step_down();
        f_ = f1;
    }
    return pt;
}

template <class Int>
BasicEllipseState<Int>::BasicEllipseState(std::int32_t a, std::int32_t b, std::int32_t w, bool skip_runs) {
    if (a < 0 || b < 0 || w < 1) return;  // finished: no spans
    // The 64-bit walk's sums are exact only for short axes: longer ones are
    // refused here rather than walked wrongly (callers choose by the axes).
    if (std::is_same_v<Int, std::int64_t> && (a > kNarrowAxis || b > kNarrowAxis)) return;
    finished_ = false;
    outer_ = BasicQuarterStepper<Int>(a, b, skip_runs);
    const auto first = outer_.next();
    pr_ = first->x;
    py_ = first->y;
    const std::int32_t c = w > 1073741824 ? kI32Max : 2 * (w - 1);
    if (a >= c && b >= c) inner_ = BasicQuarterStepper<Int>(a - c, b - c, skip_runs);
    leftmost_ = a % 2;
    pl_ = leftmost_;
}

template <class Int>
void BasicEllipseState<Int>::seek(std::int32_t y) {
    if (finished_ || pieces_ != 0 || y <= py_) return;
    outer_.seek_row(y);
    for (;;) {
        const auto p = outer_.next();
        if (!p) {
            finished_ = true;
            return;
        }
        if (p->y >= y) {
            pr_ = p->x;
            py_ = p->y;
            break;
        }
    }
    inner_.seek_row(y);
    pl_ = leftmost_;
    for (;;) {
        const auto p = inner_.next();
        if (!p) break;
        if (p->y >= py_) {
            pl_ = p->x;
            break;
        }
    }
}

template <class Int>
bool BasicEllipseState<Int>::next_row(Span& out) {
    if (finished_) return false;
    const std::int32_t y = py_, r = pr_;
    std::int32_t l = pl_;
    // Only the first point of each outer row and the last of each inner row
    // count: the points between are skipped.
    for (;;) {
        if (outer_.row() == y) outer_.skip_run();
        const auto p = outer_.next();
        if (!p) {
            finished_ = true;
            break;
        }
        if (p->y > y) {
            pr_ = p->x;
            py_ = p->y;
            break;
        }
    }
    for (;;) {
        if (inner_.row() == y) inner_.skip_run();
        const auto p = inner_.next();
        if (!p) {
            pl_ = leftmost_;
            break;
        }
        if (p->y > y) {
            pl_ = p->x;
            break;
        }
        l = p->x;
    }
    const std::int32_t lp = l == 0 ? 2 : l;
    const bool right = l > 0 || l < r;
    // The row's pieces, first {-r, -y, -l}; then, as next_into hands them
    // out, {lp, -y, r} when the right half is there, and for y > 0 the same
    // two on row y.
    y_ = y;
    l_ = l;
    lp_ = lp;
    r_ = r;
    pieces_ = (right ? 2u : 0u) | (y > 0 ? 4u : 0u) | (y > 0 && right ? 8u : 0u);
    out = {-r, -y, -l};
    return true;
}

template class BasicQuarterStepper<I128>;
template class BasicQuarterStepper<std::int64_t>;
template class BasicEllipseState<I128>;
template class BasicEllipseState<std::int64_t>;

std::unique_ptr<ClipNode> ClipNode::half_plane(double p, double q, double r) {
    auto n = std::make_unique<ClipNode>();
    n->p = p;
    n->q = q;
    n->r = r;
    return n;
}

std::unique_ptr<ClipNode> ClipNode::both(std::unique_ptr<ClipNode> l, std::unique_ptr<ClipNode> r) {
    auto n = std::make_unique<ClipNode>();
    n->kind = Kind::And;
    n->left = std::move(l);
    n->right = std::move(r);
    return n;
}

std::unique_ptr<ClipNode> ClipNode::either(std::unique_ptr<ClipNode> l, std::unique_ptr<ClipNode> r) {
    auto n = both(std::move(l), std::move(r));
    n->kind = Kind::Or;
    return n;
}

// Trees come only from the arc builders and are at most three levels deep.
void ClipNode::transpose() {
    if (kind == Kind::HalfPlane) {
        std::swap(p, q);
        return;
    }
    left->transpose();
    right->transpose();
}

Intervals union_intervals(Intervals v) {
    std::sort(v.begin(), v.end(), [](const Interval& a, const Interval& b) {
        return a.lo != b.lo ? a.lo < b.lo : a.hi < b.hi;
    });
    Intervals out;
    out.reserve(v.size());
    for (const Interval& iv : v) {
        if (!out.empty() && iv.lo <= num::saturating_add(out.back().hi, std::int32_t{1})) {
            out.back().hi = std::max(out.back().hi, iv.hi);
        } else {
            out.push_back(iv);
        }
    }
    return out;
}

namespace {

std::int32_t round_end(double v) { return num::saturating_round<std::int32_t>(v); }

Intervals clip_half_plane(const ClipNode& n, std::int32_t xl, std::int32_t y, std::int32_t xr) {
    const double qy = n.q * static_cast<double>(y);
    if (std::fabs(n.p) < 1e-9) {
        if (qy + n.r >= -1e-9) return {{xl, xr}};
        return {};
    }
    const double xc = -(qy + n.r) / n.p;
    const auto f = [&](std::int32_t x) { return n.r + (n.p * static_cast<double>(x) + qy); };
    std::int32_t lo = xl, hi = xr;
    if (f(xl) < 1e-9 && !std::isnan(xc)) lo = round_end(std::max(static_cast<double>(xl), xc));
    if (f(xr) < 1e-9 && !std::isnan(xc)) hi = round_end(std::min(static_cast<double>(xr), xc));
    if (lo > hi) return {};
    return {{lo, hi}};
}

}  // namespace

Intervals clip_intervals(const ClipNode* tree, std::int32_t xl, std::int32_t y, std::int32_t xr) {
    if (tree == nullptr) return {{xl, xr}};
    switch (tree->kind) {
        case ClipNode::Kind::HalfPlane: return clip_half_plane(*tree, xl, y, xr);
        case ClipNode::Kind::And: {
            const Intervals a = clip_intervals(tree->left.get(), xl, y, xr);
            const Intervals b = clip_intervals(tree->right.get(), xl, y, xr);
            Intervals out;
            for (const Interval& ia : a)
                for (const Interval& ib : b) {
                    const Interval k{std::max(ia.lo, ib.lo), std::min(ia.hi, ib.hi)};
                    if (k.lo <= k.hi) out.push_back(k);
                }
            return union_intervals(std::move(out));
        }
        case ClipNode::Kind::Or: {
            Intervals a = clip_intervals(tree->left.get(), xl, y, xr);
            const Intervals b = clip_intervals(tree->right.get(), xl, y, xr);
            a.insert(a.end(), b.begin(), b.end());
            return union_intervals(std::move(a));
        }
    }
    return {};
}

void ClipEllipseState::clip_into(const Span& s, std::vector<Span>& out) const {
    for (const Interval& iv : clip_intervals(tree_.get(), s.xl, s.y, s.xr)) out.push_back({iv.lo, s.y, iv.hi});
}

std::optional<Span> ClipEllipseState::next() {
    while (head_ == queue_.size()) {
        queue_.clear();
        head_ = 0;
        const auto s = ellipse_.next();
        if (!s) return std::nullopt;
        clip_into(*s, queue_);
    }
    return queue_[head_++];
}

namespace {

// Skipping rows pays only a long way from the centre.
constexpr std::int32_t kSeekFrom = 4096;

// Maps spans of a box at (x0, y0) with extent (dx, dy) to canvas pixels. The
// spans arrive in rows of growing |Y|; once both rows ±|Y| lie off the
// canvas every later one does too, and the walk may stop: the pixels are
// those of the whole walk.
class SpanWriter {
public:
    SpanWriter(std::int32_t x0, std::int32_t y0, std::int32_t dx, std::int32_t dy, NativeDrawCanvas& c, Ink ink)
        : x0_(x0), y0_(y0), dx_(dx), dy_(dy), c_(c), ink_(ink) {
        if (const CanvasDirectPixels* lent = c.lent_rows(ink)) rows_ = {lent->bytes, lent->stride, lent->bpp};
    }

    // False when the box's columns miss the canvas: no span can reach it.
    bool columns_meet() const { return x0_ + dx_ >= 0 && x0_ < std::int64_t{c_.width()}; }

    // False once no later span can reach the canvas.
    bool more(const Span& s) const {
        const std::int64_t h = c_.height();
        const std::int64_t ay = s.y < 0 ? -std::int64_t{s.y} : s.y;
        const std::int64_t top = y0_ + (-ay + dy_) / 2, bottom = y0_ + (ay + dy_) / 2;
        return !(top < 0 && bottom >= h) && c_.width() != 0 && h != 0;
    }
    // The first |Y| whose rows may meet the canvas when the centre row is
    // above or below it (0 when it is on it): rows before are skipped.
    std::int32_t first_row() const {
        const std::int64_t H = c_.height();
        std::int64_t y = 0;
        if (y0_ + dy_ / 2 < 0) y = -2 * y0_ - dy_ - 4;
        else if (y0_ + dy_ / 2 >= H) y = dy_ - 2 * (H - 1 - y0_) - 1 - 4;
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(y, 0, kI32Max));
    }

    bool on_canvas(const Span& s) const {
        const std::int64_t row = y0_ + (std::int64_t{s.y} + dy_) / 2;
        return row >= 0 && row < std::int64_t{c_.height()};
    }

    // False once no later span can reach the canvas. A span that continues
    // the previous one on the same row (the two halves of a filled row) is
    // joined to it: the same pixels, in the same order, in one run.
    bool write(const Span& s) {
        if (!more(s)) return false;
        const std::int64_t h = c_.height(), w = c_.width();
        const std::int64_t row = y0_ + (std::int64_t{s.y} + dy_) / 2;
        if (row < 0 || row >= h) return true;
        const std::int64_t l = std::max<std::int64_t>(x0_ + (std::int64_t{s.xl} + dx_) / 2, 0);
        const std::int64_t r = std::min<std::int64_t>(x0_ + (std::int64_t{s.xr} + dx_) / 2, w - 1);
        if (l <= r) piece(row, l, r);
        return true;
    }

    // write() for each piece of a whole row in turn, with what the pieces
    // share worked out once: they stand on the rows -y and y and span the
    // same two column ranges, and whether a later span can reach the canvas
    // depends on |y| alone.
    template <class Row>
    bool write_row(const Row& rw) {
        if (!more(Span{0, rw.y, 0})) return false;
        const std::int64_t h = c_.height(), w = c_.width();
        const std::int64_t left_lo = std::max<std::int64_t>(x0_ + (dx_ - rw.r) / 2, 0);
        const std::int64_t left_hi = std::min<std::int64_t>(x0_ + (dx_ - rw.l) / 2, w - 1);
        const std::int64_t right_lo = std::max<std::int64_t>(x0_ + (std::int64_t{rw.lp} + dx_) / 2, 0);
        const std::int64_t right_hi = std::min<std::int64_t>(x0_ + (std::int64_t{rw.r} + dx_) / 2, w - 1);
        for (unsigned half = 0; half < 2; ++half) {
            const unsigned two = rw.pieces >> (2 * half) & 3u;
            if (two == 0) continue;
            const std::int64_t row = y0_ + ((half != 0 ? std::int64_t{rw.y} : -std::int64_t{rw.y}) + dy_) / 2;
            if (row < 0 || row >= h) continue;
            if ((two & 1u) != 0 && left_lo <= left_hi) piece(row, left_lo, left_hi);
            if ((two & 2u) != 0 && right_lo <= right_hi) piece(row, right_lo, right_hi);
        }
        return true;
    }

    // The pixels (l..r, row), on the canvas: joined to the pending span when
    // they continue it, else the pending span is finished and they wait.
    void piece(std::int64_t row, std::int64_t l, std::int64_t r) {
        if (pending_ && row == row_ && l == r_ + 1) {
            r_ = r;
            return;
        }
        flush();
        pending_ = true;
        row_ = row;
        l_ = l;
        r_ = r;
    }

    // The finished span joins the batch; nothing else writes to the canvas
    // while the writer lives, so the batch reaches it in the same order.
    void flush() {
        if (pending_) {
            if (rows_.bytes) ask_for_lines(rows_, row_, l_, r_);
            batch_[batched_++] = {static_cast<std::uint32_t>(row_), static_cast<std::uint32_t>(l_),
                                  static_cast<std::uint32_t>(r_)};
            if (batched_ == kFillBatch) hand_over();
        }
        pending_ = false;
    }

    ~SpanWriter() {
        flush();
        hand_over();
    }

private:
    void hand_over() {
        if (batched_ == 0) return;
        c_.put_spans(batch_, batched_, ink_);
        batched_ = 0;
    }

    std::int64_t x0_, y0_, dx_, dy_;
    NativeDrawCanvas& c_;
    Ink ink_;
    bool pending_ = false;
    std::int64_t row_ = 0, l_ = 0, r_ = 0;
    std::size_t batched_ = 0;
    SpanRows rows_;  // the lent rows the batch goes to, if any
    FillSpan batch_[kFillBatch];
};

template <class State>
void write_ellipse(State st, SpanWriter& out) {
    if (const std::int32_t y = out.first_row(); y > kSeekFrom) st.seek(y);
    typename State::Row row;
    while (st.next_row_whole(row))
        if (!out.write_row(row)) return;
}

}  // namespace

void for_each_ellipse_span(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::int32_t w,
                           NativeDrawCanvas& canvas, Ink ink) {
    const auto dx = num::checked_sub(x1, x0), dy = num::checked_sub(y1, y0);
    if (!dx || !dy || *dx < 0 || *dy < 0) return;
    SpanWriter out(x0, y0, *dx, *dy, canvas, ink);
    if (!out.columns_meet()) return;
    // Boxes of common sizes walk with 64-bit sums: the same spans, faster.
    if (*dx <= kNarrowAxis && *dy <= kNarrowAxis) write_ellipse(NarrowEllipseState(*dx, *dy, w), out);
    else write_ellipse(EllipseState(*dx, *dy, w), out);
}

void for_each_clipped_ellipse_span(std::int32_t x0, std::int32_t y0, std::int32_t dx, std::int32_t dy,
                                   ClipEllipseState state, NativeDrawCanvas& canvas, Ink ink) {
    // Rows off the canvas are stepped over without clipping: clipping
    // never moves a span to another row.
    SpanWriter out(x0, y0, dx, dy, canvas, ink);
    if (!out.columns_meet()) return;
    if (const std::int32_t y = out.first_row(); y > kSeekFrom) state.seek(y);
    std::vector<Span> pieces;
    while (const auto s = state.next_unclipped()) {
        if (!out.more(*s)) return;
        if (!out.on_canvas(*s)) continue;
        pieces.clear();
        state.clip_into(*s, pieces);
        for (const Span& p : pieces) out.write(p);
    }
}

}  // namespace vellum::draw
