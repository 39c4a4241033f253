// Arcs, chords and pieslices: see arc_shapes.hpp.
#include "vellum/draw/arc_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "vellum/numeric.hpp"

namespace vellum::draw {

namespace num = vellum::numeric;

namespace {

constexpr double kDeg = 0.017453292519943295;
constexpr std::int32_t kI32Max = std::numeric_limits<std::int32_t>::max();

using Node = std::unique_ptr<ClipNode>;

// Reads the width as unsigned and caps it at the int32 maximum, so every negative width becomes
// that maximum: -1 reads as 4294967295 and gives 2147483647, while 5 stays 5.
std::int32_t width_u32_capped(std::int32_t width) {
    const auto u = static_cast<std::uint32_t>(width);
    return u > static_cast<std::uint32_t>(kI32Max) ? kI32Max : static_cast<std::int32_t>(u);
}

// True when there is no fill or its ink differs; callers skip an outline that would only repaint
// the fill in the same ink.
bool differs(OptionalInk fill, Ink outline) { return !fill || *fill != outline; }

struct Extent {
    std::int32_t dx, dy;
};
// Nullopt when either subtraction overflows or the box is inverted (x1 < x0 or y1 < y0); a box of
// zero width or height passes with extent 0.
std::optional<Extent> extent(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    const auto dx = num::checked_sub(x1, x0), dy = num::checked_sub(y1, y0);
    if (!dx || !dy || *dx < 0 || *dy < 0) return std::nullopt;
    return Extent{*dx, *dy};
}

// The whole ellipse of the box: ring width dx + dy (saturating) fills it.
// A box of no size has ring width 0 and no fill: a filled shape is drawn by
// its outline alone there, so fill and outline never write (and blend) the
// one pixel twice.
std::int32_t fill_ring(std::int32_t dx, std::int32_t dy) { return num::saturating_add(dx, dy); }
std::int32_t fill_ring(const Extent& e) { return fill_ring(e.dx, e.dy); }

}  // namespace

float to_f32(double v) {
    // Halfway above the largest float rounds to infinity (its last bit is odd).
    constexpr double limit = static_cast<double>(std::numeric_limits<float>::max()) + 0x1p103;
    if (v >= limit) return std::numeric_limits<float>::infinity();
    if (v <= -limit) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

Sweep normalize_sweep(float s, float e) {
    // The 360-degree test uses the raw inputs, so any sweep of a full turn or more is Full before
    // any folding.
    if (e - s >= 360.0f) return {Sweep::Kind::Full, s, e};
    // A negative start is folded into (0, 360]; the next fmod maps exactly 360 to 0, so -360 gives
    // 360 and then 0, while -30 gives 330.
    if (s < 0.0f) s = 360.0f - std::fmod(-s, 360.0f);
    s = std::fmod(s, 360.0f);
    // End is placed within one turn after start: for start -30 (now 330) and end 60, 330 + (360 -
    // fmod(270, 360)) = 420, a Part sweep of 90 degrees. An end below start by whole turns gives
    // start + 360: start 40 and end -320 give 400, so Full.
    const float ep = e >= s ? s + std::fmod(e - s, 360.0f) : s + (360.0f - std::fmod(s - e, 360.0f));
    if (ep == s + 360.0f) return {Sweep::Kind::Full, s, ep};
    if (ep == s) return {Sweep::Kind::Empty, s, ep};
    return {Sweep::Kind::Part, s, ep};
}

ClipEllipseState arc_clip_state(std::int32_t a, std::int32_t b, std::int32_t w, float start, float end) {
    // Angles are reflected as 90 minus the angle, and start and end swap so the sweep still
    // increases: 0 to 90 stays 0 to 90 for axes (b, a). The ellipse is then rebuilt with the
    // original axes, and the tree is transposed back.
    if (a < b) {
        // Built for the transposed ellipse (a >= b) and mirrored back.
        ClipEllipseState st = arc_clip_state(b, a, w, 90.0f - end, 90.0f - start);
        st.ellipse_ = EllipseState(a, b, w);
        if (st.tree_) st.tree_->transpose();
        return st;
    }
    const Sweep sw = normalize_sweep(start, end);
    if (sw.kind == Sweep::Kind::Full) return ClipEllipseState(nullptr, EllipseState(a, b, w));
    const float h = sw.start, m = sw.end;
    const double hd = h, md = m, A = a, B = b;
    // t = (a + b)(a - b) = a² − b², computed in 64 bits so the product of two int32 factors cannot
    // overflow; it is 0 for a circle, which zeroes the constant terms of S and E.
    const double t = static_cast<double>((std::int64_t{a} + b) * (std::int64_t{a} - b));
    const double hr = hd * kDeg, mr = md * kDeg;
    const double pi = std::numbers::pi;
    // hd·π/90 is twice the start angle in radians, so the constant term is t·sin(2h)/2. S and E
    // are lambdas so that each branch below builds the nodes its tree takes ownership of.
    auto S = [&] { return ClipNode::half_plane(-(A * std::sin(hr)), std::cos(hr) * B, std::sin(hd * pi / 90.0) * t * 0.5); };
    auto E = [&] { return ClipNode::half_plane(std::sin(mr) * A, -(B * std::cos(mr)), -(t * std::sin(md * pi / 90.0)) * 0.5); };
    Node tree;
    // When either angle is a multiple of 180, the two lines alone decide: their intersection for
    // sweeps under 180 degrees, their union otherwise.
    if (std::fmod(m, 180.0f) == 0.0f || std::fmod(h, 180.0f) == 0.0f) {
        tree = m - h < 180.0f ? ClipNode::both(S(), E()) : ClipNode::either(S(), E());
    } else {
        // D and F count half turns: start lies in [0, 360), so D is 0 or 1, and end is below start
        // + 360, so F is at most 3; e.g. h = 45 and m = 200 give D = 0 and F = 1.
        const auto D = num::saturating_cast<std::int32_t>(std::trunc(h / 180.0f));
        const auto F = num::saturating_cast<std::int32_t>(std::trunc(m / 180.0f));
        // An odd D + F pairs each line with a half-plane whose y coefficient is +1 for an even
        // half-turn index and −1 for an odd one, and the two pairs are united.
        if ((std::int64_t{D} + F) % 2 != 0) {
            auto YD = ClipNode::half_plane(0.0, D % 2 == 0 ? 1.0 : -1.0, 0.0);
            auto YF = ClipNode::half_plane(0.0, F % 2 == 0 ? 1.0 : -1.0, 0.0);
            tree = ClipNode::either(ClipNode::both(std::move(YD), S()), ClipNode::both(std::move(YF), E()));
        } else {
            // With D + F even, G's y coefficient is +1 when m is below 180 or above 540, else −1:
            // h = 30, m = 60 gives +1 and a sweep under 180, so S, E and G are intersected, while
            // h = 30, m = 380 gives −1 and the union.
            auto G = ClipNode::half_plane(0.0, (m > 540.0f || m < 180.0f) ? 1.0 : -1.0, 0.0);
            tree = m - h < 180.0f ? ClipNode::both(ClipNode::both(S(), E()), std::move(G))
                                  : ClipNode::either(ClipNode::either(S(), E()), std::move(G));
        }
    }
    return ClipEllipseState(std::move(tree), EllipseState(a, b, w));
}

namespace {

struct ChordPlane {
    double p, q, c;  // keeps p·X + q·Y − c >= 0
};
// Takes the ellipse points at start and end, (A cos, B sin); (p, q) = (ye − ys, xs − xe) and c =
// xs·p + ys·q put both points on p·X + q·Y = c. For a = b = 10 and 0 to 90 degrees: p = 10, q =
// 10, c = 100, up to the rounding of cos 90.
ChordPlane chord_plane(std::int32_t a, std::int32_t b, float start, float end) {
    const double A = a, B = b, sr = static_cast<double>(start) * kDeg, er = static_cast<double>(end) * kDeg;
    const double xs = std::cos(sr) * A, ys = std::sin(sr) * B, xe = std::cos(er) * A, ye = std::sin(er) * B;
    const double p = ye - ys, q = xs - xe;
    return {p, q, xs * p + ys * q};
}

// Ring width a + b + 1, one more than fill_ring gives, saturating at each addition; it is the ring
// for the chord fill and for the chord-line and pie-side bands.
std::int32_t whole_ellipse_ring(std::int32_t a, std::int32_t b) {
    return num::saturating_add(num::saturating_add(a, b), std::int32_t{1});
}

}  // namespace

ClipEllipseState chord_clip_state(std::int32_t a, std::int32_t b, std::int32_t w, float start, float end) {
    const ChordPlane cp = chord_plane(a, b, start, end);
    // One half-plane on the chord line, with -c as its constant; the chord fill uses it with the
    // whole ring, and the outline uses it with the ring of width w.
    return ClipEllipseState(ClipNode::half_plane(cp.p, cp.q, -cp.c), EllipseState(a, b, w));
}

ClipEllipseState chord_line_clip_state(std::int32_t a, std::int32_t b, std::int32_t w, float start, float end) {
    const ChordPlane cp = chord_plane(a, b, start, end);
    // The width is doubled in unsigned arithmetic. The second half-plane has the opposite normal,
    // and its constant grows by |(p, q)|·2w, so the pair keeps a band beside the chord line whose
    // thickness in these units does not depend on the chord's direction.
    const double w2 = static_cast<double>(static_cast<std::uint32_t>(w) * 2u);
    auto tree = ClipNode::both(ClipNode::half_plane(cp.p, cp.q, -cp.c),
                               ClipNode::half_plane(-cp.p, -cp.q, cp.c + std::sqrt(cp.p * cp.p + cp.q * cp.q) * w2));
    return ClipEllipseState(std::move(tree), EllipseState(a, b, whole_ellipse_ring(a, b)));
}

ClipEllipseState pie_clip_state(std::int32_t a, std::int32_t b, std::int32_t w, float start, float end) {
    const double A = a, B = b, sr = static_cast<double>(start) * kDeg, er = static_cast<double>(end) * kDeg;
    auto S = ClipNode::half_plane(-(std::sin(sr) * B), std::cos(sr) * A, 0.0);
    auto E = ClipNode::half_plane(std::sin(er) * B, -(std::cos(er) * A), 0.0);
    // The angles come normalized from the callers, so end − start lies in (0, 360); sweeps under
    // 180 degrees intersect S and E, and longer ones unite them.
    const float sweep = end - start;
    Node tree = sweep < 180.0f ? ClipNode::both(std::move(S), std::move(E)) : ClipNode::either(std::move(S), std::move(E));
    // Sweeps under 90 degrees are also intersected with M, whose normal is the midpoint of the
    // start and end points on the ellipse.
    if (sweep < 90.0f) {
        auto M = ClipNode::half_plane((std::cos(sr) * A + std::cos(er) * A) * 0.5,
                                      (std::sin(sr) * B + std::sin(er) * B) * 0.5, 0.0);
        tree = ClipNode::both(std::move(tree), std::move(M));
    }
    return ClipEllipseState(std::move(tree), EllipseState(a, b, w));
}

ClipEllipseState pie_side_clip_state(std::int32_t a, std::int32_t b, std::int32_t w, float angle) {
    const double A = a, B = b, tr = static_cast<double>(angle) * kDeg;
    // (h, g) is the ellipse point at the angle. The first two half-planes have opposite normals
    // and constant L = |(h, g)|·w, keeping a band around the line through the centre and that
    // point; the third, with normal (h, g) and constant 0, cuts the band at the centre.
    const double h = std::cos(tr) * A, g = std::sin(tr) * B;
    const double L = std::sqrt(g * g + h * h) * static_cast<double>(static_cast<std::uint32_t>(w));
    auto tree = ClipNode::both(
        ClipNode::both(ClipNode::half_plane(-g, h, L), ClipNode::half_plane(g, -(std::cos(tr) * A), L)),
        ClipNode::half_plane(h, g, 0.0));
    return ClipEllipseState(std::move(tree), EllipseState(a, b, whole_ellipse_ring(a, b)));
}

void draw_ellipse_on_canvas(NativeDrawCanvas& c, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                            OptionalInk fill, OptionalInk outline, std::int32_t width) {
    const auto dx = num::checked_sub(x1, x0), dy = num::checked_sub(y1, y0);
    if (!dx || !dy) return;
    // The fill is drawn before the outline, so the outline ring lies over it.
    if (fill) for_each_ellipse_span(x0, y0, x1, y1, fill_ring(*dx, *dy), c, *fill);
    if (outline && width != 0 && differs(fill, *outline))
        for_each_ellipse_span(x0, y0, x1, y1, width_u32_capped(width), c, *outline);
}

void draw_arc_on_canvas(NativeDrawCanvas& c, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        Ink ink, std::int32_t width, double start, double end) {
    // The width is capped before the box is checked; the angles go to single precision before
    // normalizing, so start 0 and end 360 is Full and draws the unclipped ring of width ww.
    const std::int32_t ww = width_u32_capped(width);
    const auto e = extent(x0, y0, x1, y1);
    if (!e) return;
    const Sweep sw = normalize_sweep(to_f32(start), to_f32(end));
    if (sw.kind == Sweep::Kind::Full) return for_each_ellipse_span(x0, y0, x1, y1, ww, c, ink);
    if (sw.kind == Sweep::Kind::Empty) return;
    for_each_clipped_ellipse_span(x0, y0, e->dx, e->dy, arc_clip_state(e->dx, e->dy, ww, sw.start, sw.end), c, ink);
}

namespace {

// Chords and pieslices over a full turn are ellipses.
void full_turn(NativeDrawCanvas& c, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
               const Extent& e, OptionalInk fill, OptionalInk outline, std::int32_t width) {
    if (fill) for_each_ellipse_span(x0, y0, x1, y1, fill_ring(e), c, *fill);
    if (outline && width != 0 && differs(fill, *outline))
        for_each_ellipse_span(x0, y0, x1, y1, width_u32_capped(width), c, *outline);
}

}  // namespace

void draw_chord_on_canvas(NativeDrawCanvas& c, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                          OptionalInk fill, OptionalInk outline, std::int32_t width, double start, double end) {
    const std::int32_t ww = width_u32_capped(width);
    const auto e = extent(x0, y0, x1, y1);
    if (!e) return;
    const Sweep sw = normalize_sweep(to_f32(start), to_f32(end));
    // A full turn passes the raw width, which full_turn caps itself.
    if (sw.kind == Sweep::Kind::Full) return full_turn(c, x0, y0, x1, y1, *e, fill, outline, width);
    if (sw.kind == Sweep::Kind::Empty) return;
    if (fill)
        for_each_clipped_ellipse_span(x0, y0, e->dx, e->dy,
                                      chord_clip_state(e->dx, e->dy, whole_ellipse_ring(e->dx, e->dy), sw.start, sw.end),
                                      c, *fill);
    // The outline takes two passes: the band along the chord line, then the elliptical ring of
    // width ww cut by the same chord half-plane.
    if (outline && width != 0 && differs(fill, *outline)) {
        for_each_clipped_ellipse_span(x0, y0, e->dx, e->dy, chord_line_clip_state(e->dx, e->dy, ww, sw.start, sw.end),
                                      c, *outline);
        for_each_clipped_ellipse_span(x0, y0, e->dx, e->dy, chord_clip_state(e->dx, e->dy, ww, sw.start, sw.end), c,
                                      *outline);
    }
}

void draw_pieslice_on_canvas(NativeDrawCanvas& c, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                             OptionalInk fill, OptionalInk outline, std::int32_t width, double start, double end) {
    const std::int32_t ww = width_u32_capped(width);
    const auto e = extent(x0, y0, x1, y1);
    if (!e) return;
    const Sweep sw = normalize_sweep(to_f32(start), to_f32(end));
    if (sw.kind == Sweep::Kind::Full) return full_turn(c, x0, y0, x1, y1, *e, fill, outline, width);
    if (sw.kind == Sweep::Kind::Empty) return;
    if (fill)
        for_each_clipped_ellipse_span(x0, y0, e->dx, e->dy, pie_clip_state(e->dx, e->dy, fill_ring(*e), sw.start, sw.end),
                                      c, *fill);
    // From here on comes the outline: both radial sides, a disc at the centre, then the arc ring
    // cut to the wedge.
    if (!outline || width == 0 || !differs(fill, *outline)) return;
    const Ink ink = *outline;
    for_each_clipped_ellipse_span(x0, y0, e->dx, e->dy, pie_side_clip_state(e->dx, e->dy, ww, sw.start), c, ink);
    for_each_clipped_ellipse_span(x0, y0, e->dx, e->dy, pie_side_clip_state(e->dx, e->dy, ww, sw.end), c, ink);
    // A disc of diameter ww at the centre rounds the join of the two sides.
    const auto cx = num::saturating_round<std::int32_t>((static_cast<double>(x0) + x1 - ww) * 0.5);
    const auto cy = num::saturating_round<std::int32_t>((static_cast<double>(y0) + y1 - ww) * 0.5);
    // A width at or above 2^30 (negative widths included, through the unsigned view) has ww of at
    // least 2^30, where 2 * ww - 2 would pass the int32 range, so a fixed ring is used; width 4
    // gives ring 6.
    const std::int32_t disc = static_cast<std::uint32_t>(width) >= (1u << 30) ? 2147483645 : 2 * ww - 2;
    for_each_ellipse_span(cx, cy, num::saturating_add(cx, ww - 1), num::saturating_add(cy, ww - 1), disc, c, ink);
    for_each_clipped_ellipse_span(x0, y0, e->dx, e->dy, pie_clip_state(e->dx, e->dy, ww, sw.start, sw.end), c, ink);
}

}  // namespace vellum::draw
