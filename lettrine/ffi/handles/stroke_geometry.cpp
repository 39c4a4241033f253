// Offsetting lines and curves to both borders, joining them at corners and
// closing the borders of a contour.
#include "lettrine/ffi/handles/stroker_state.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/fixed/trig.hpp"

#include <cstdlib>

namespace lettrine::ffi::handles {

namespace {

using fixed::kAngle180;
using fixed::kAngle90;
using fixed::lt_angle_diff;
using fixed::lt_mul_div_long;
using fixed::lt_mul_fix_long;
using fixed::lt_tan_long;
using fixed::lt_vector_angle_long;
using fixed::lt_vector_rotate_long;
using fixed::lt_vector_unit_long;

// Curves are split until each piece turns by less than this.
constexpr std::int64_t kConicSmallTurn = 0x1E0000;  // 30 degrees
constexpr std::int64_t kCubicSmallTurn = 0x168000;  // 22.5 degrees
// A piece whose direction jumps by more than this from the previous one
// gets a round corner first.
constexpr std::int64_t kConicJump = 0x78000;  // 7.5 degrees
constexpr std::int64_t kCubicJump = 0x5A000;  // 5.625 degrees
// Largest half turn whose inside corner is intersected.
constexpr std::int64_t kMaxInsideHalfTurn = 0x59C000;
// Split stacks: room for the pieces, and the position beyond which a piece
// is drawn as it is.
constexpr int kConicStack = 34;
constexpr int kConicSplitLimit = 30;
constexpr int kCubicStack = 37;
constexpr int kCubicSplitLimit = 32;
// The stack bounds only how often the start half of a piece is split; the
// end halves stay at their position. Real curves become small after a few
// halvings, but a hostile one (a cusp in every piece, ever larger
// coordinates) could split without end, so the splits of one segment are
// capped as well; no glyph curve comes near this.
constexpr int kMaxSplits = 1024;

constexpr std::int64_t abs64(std::int64_t v) noexcept {
    return v < 0 ? static_cast<std::int64_t>(std::uint64_t{0} - static_cast<std::uint64_t>(v)) : v;
}

constexpr std::int64_t negate(std::int64_t v) noexcept { return fixed::wrapping_sub(0, v); }

// +90 degrees for the left border, -90 for the right.
constexpr std::int64_t side_rotation(std::uint32_t side) noexcept { return side == 0 ? kAngle90 : -kAngle90; }

std::int64_t div_fix(std::int64_t a, std::int64_t b) noexcept { return lt_mul_div_long(a, 0x10000, b); }

std::int64_t angle_mean(std::int64_t a, std::int64_t b) noexcept { return a + lt_angle_diff(a, b) / 2; }

// Length of a vector. Beyond 31 bits the vector is shifted down first and
// the length scaled back, keeping the CORDIC within its range.
std::int64_t vector_length(LT_Vector v) noexcept {
    auto magnitude = [](std::int64_t c) {
        return c < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c);
    };
    int shift = 0;
    while ((magnitude(v.x) | magnitude(v.y)) >= (std::uint64_t{1} << 31)) {
        v.x >>= 1;
        v.y >>= 1;
        ++shift;
    }
    const std::int64_t len = fixed::lt_vector_length_long(v.x, v.y);
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(len) << shift);
}

// Weighted means for halving curves, as arithmetic shifts of exact sums:
// (a + b) >> 1, (a + 2b + c) >> 2 and (a + 3b + 3c + d) >> 3. The sums are
// taken in 128 bits, so halving converges for any coordinates instead of
// wrapping into points that never make a small piece.
using Wide = __int128;
std::int64_t mean2(std::int64_t a, std::int64_t b) noexcept { return static_cast<std::int64_t>((Wide{a} + b) >> 1); }
std::int64_t mean3(std::int64_t a, std::int64_t b, std::int64_t c) noexcept {
    return static_cast<std::int64_t>((Wide{a} + 2 * Wide{b} + c) >> 2);
}
std::int64_t mean4(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) noexcept {
    return static_cast<std::int64_t>((Wide{a} + 3 * Wide{b} + 3 * Wide{c} + d) >> 3);
}

}  // namespace

void StrokerState::start_subpath_borders(std::int64_t angle, std::int64_t length) {
    const LT_Vector delta = lt_vector_rotate_long(radius, angle + kAngle90);
    left.move_to(center + delta);
    right.move_to(center - delta);
    subpath_angle = angle;
    first_point = false;
    subpath_line_length = length;
}

void StrokerState::add_line(LT_Vector p) {
    const LT_Vector d = p - center;
    const std::int64_t angle = lt_vector_angle_long(d);
    const std::int64_t length = vector_length(d);
    const LT_Vector delta = lt_vector_rotate_long(radius, angle + kAngle90);
    if (first_point) {
        start_subpath_borders(angle, length);
    } else {
        angle_out = angle;
        process_corner(length);
    }
    left.line_to(p + delta, true);
    right.line_to(p - delta, true);
    angle_in = angle;
    center = p;
    line_length = length;
}

void StrokerState::process_corner(std::int64_t length) {
    const std::int64_t turn = lt_angle_diff(angle_in, angle_out);
    if (turn == 0) return;
    const std::uint32_t inside = turn < 0 ? 1 : 0;
    inside_corner(inside, length);
    outside_corner(1 - inside, length);
}

void StrokerState::inside_corner(std::uint32_t side, std::int64_t length) {
    StrokeBorderState& b = border(side);
    const std::int64_t rotate = side_rotation(side);
    const std::int64_t theta = lt_angle_diff(angle_in, angle_out) / 2;
    if (b.movable && !b.points.empty() && length != 0 && abs64(theta) <= kMaxInsideHalfTurn) {
        const LT_Vector unit = lt_vector_unit_long(theta);
        const std::int64_t minimum = abs64(lt_mul_div_long(radius, unit.y, unit.x));
        if (minimum != 0 && line_length >= minimum && length >= minimum) {
            // The two offset lines meet: their common point replaces the
            // end of the previous one, and the next line starts from it.
            const LT_Vector delta = lt_vector_rotate_long(div_fix(radius, unit.x), angle_in + theta + rotate);
            b.points.back() = center + delta;
            b.movable = false;
            return;
        }
    }
    b.movable = false;
    b.line_to(center + lt_vector_rotate_long(radius, angle_out + rotate), false);
}

void StrokerState::outside_corner(std::uint32_t side, std::int64_t length) {
    if (line_join == LT_STROKER_LINEJOIN_ROUND) {
        arc(side);
        return;
    }
    StrokeBorderState& b = border(side);
    const std::int64_t rotate = side_rotation(side);
    const LT_Vector out_point = center + lt_vector_rotate_long(radius, angle_out + rotate);
    // The end of the previous segment stays; the join adds its own points.
    b.movable = false;
    if (line_join == LT_STROKER_LINEJOIN_BEVEL) {
        b.line_to(out_point, false);
        return;
    }
    const std::int64_t theta = lt_angle_diff(angle_in, angle_out) / 2;
    const std::int64_t phi = angle_in + theta + rotate;
    const LT_Vector sigma = lt_vector_rotate_long(miter_limit, theta);
    const bool bevel = sigma.x < 0x10000 && (line_join == LT_STROKER_LINEJOIN_MITER_FIXED || abs64(theta) > 57);
    if (bevel) {
        if (line_join == LT_STROKER_LINEJOIN_MITER_FIXED) {
            b.line_to(out_point, false);
            return;
        }
        // Cut the miter at the limit: two points across its tip.
        const LT_Vector middle = lt_vector_rotate_long(lt_mul_fix_long(radius, miter_limit), phi);
        const std::int64_t coef = div_fix(0x10000 - sigma.x, sigma.y);
        const LT_Vector d{lt_mul_fix_long(middle.y, coef), lt_mul_fix_long(negate(middle.x), coef)};
        b.line_to(center + middle + d, false);
        b.line_to(center + middle - d, false);
        if (length == 0) b.line_to(out_point, false);
        return;
    }
    b.line_to(center + lt_vector_rotate_long(lt_mul_div_long(radius, miter_limit, sigma.x), phi), false);
    if (length == 0) b.line_to(out_point, false);
}

void StrokerState::arc(std::uint32_t side) {
    StrokeBorderState& b = border(side);
    std::int64_t total = lt_angle_diff(angle_in, angle_out);
    if (total == kAngle180) total = side == 0 ? -kAngle180 : kAngle180;
    const std::int64_t start = angle_in + side_rotation(side);
    std::int64_t n = 1;
    while (n * kAngle90 < abs64(total)) ++n;
    std::int64_t coef = lt_tan_long(total / (4 * n));
    coef += coef / 3;
    const LT_Vector a0 = lt_vector_rotate_long(radius, start);
    LT_Vector a1 = center + a0 + LT_Vector{lt_mul_fix_long(negate(a0.y), coef), lt_mul_fix_long(a0.x, coef)};
    for (std::int64_t i = 1; i <= n; ++i) {
        const LT_Vector a3 = lt_vector_rotate_long(radius, start + i * total / n);
        const LT_Vector end = center + a3;
        const LT_Vector a2 = end + LT_Vector{lt_mul_fix_long(a3.y, coef), lt_mul_fix_long(negate(a3.x), coef)};
        b.cubic_to(a1, a2, end);
        a1 = end + (end - a2);
    }
    b.movable = false;
}

void StrokerState::join_curve_piece(bool first_piece, LT_Vector start, std::int64_t angle, std::int64_t jump) {
    if (first_piece) {
        if (first_point) {
            start_subpath_borders(angle, 0);
        } else {
            angle_out = angle;
            process_corner(0);
        }
    } else if (abs64(lt_angle_diff(angle_in, angle)) > jump) {
        center = start;
        angle_out = angle;
        const std::uint32_t join = line_join;
        line_join = LT_STROKER_LINEJOIN_ROUND;
        process_corner(0);
        line_join = join;
    }
}

namespace {

// Where a wide stroke's border would run backwards (the radius exceeds the
// curve's radius of curvature), the border goes out to the point X where it
// crosses the line back to the curve's start, to the end, back along the
// offset curve and to the end again, so that the fill covers the band.
// Returns false when the border runs forwards.
template <class DrawBack>
bool wide_border(StrokeBorderState& b, LT_Vector start, LT_Vector end_on_curve, LT_Vector end, DrawBack draw_back) {
    if (b.points.empty()) return false;
    const LT_Vector last = b.points.back();
    const std::int64_t alpha0 = lt_vector_angle_long(end_on_curve - start);
    const std::int64_t alpha1 = lt_vector_angle_long(end - last);
    if (abs64(lt_angle_diff(alpha0, alpha1)) <= kAngle90) return false;
    const std::int64_t beta = lt_vector_angle_long(start - last);
    const std::int64_t gamma = lt_vector_angle_long(end_on_curve - end);
    const std::int64_t blen = vector_length(end - last);
    const std::int64_t sin_1 = abs64(lt_vector_unit_long(alpha1 - gamma).y);
    const std::int64_t sin_2 = abs64(lt_vector_unit_long(beta - gamma).y);
    const std::int64_t alen = lt_mul_div_long(blen, sin_1, sin_2);
    const LT_Vector x = last + lt_vector_rotate_long(alen, beta);
    b.movable = false;
    b.line_to(x, false);
    b.line_to(end, false);
    draw_back(last);
    b.line_to(end, false);
    return true;
}

}  // namespace

void StrokerState::add_conic(LT_Vector q, LT_Vector p) {
    LT_Vector stack[kConicStack];
    stack[0] = p;
    stack[1] = q;
    stack[2] = center;
    int arc_pos = 0;
    int splits = 0;
    bool first_piece = true;
    while (arc_pos >= 0) {
        LT_Vector* a = stack + arc_pos;
        const LT_Vector s = a[2], c = a[1], e = a[0];
        const LT_Vector d1 = c - s, d2 = e - c;
        const bool short1 = within_one_unit(s, c), short2 = within_one_unit(c, e);
        std::int64_t in = angle_in, out = angle_in;
        if (short1) {
            if (!short2) in = out = lt_vector_angle_long(d2);
        } else if (short2) {
            in = out = lt_vector_angle_long(d1);
        } else {
            in = lt_vector_angle_long(d1);
            out = lt_vector_angle_long(d2);
        }
        const bool small = abs64(lt_angle_diff(in, out)) < kConicSmallTurn;
        if (!small && arc_pos < kConicSplitLimit && splits < kMaxSplits) {
            if (first_point) angle_in = in;
            // Halve at t = 1/2; the half at the start ends up on top.
            a[4] = s;
            a[3] = {mean2(s.x, c.x), mean2(s.y, c.y)};
            a[1] = {mean2(e.x, c.x), mean2(e.y, c.y)};
            a[2] = {mean3(e.x, c.x, s.x), mean3(e.y, c.y, s.y)};
            ++splits;
            arc_pos += 2;
            continue;
        }

        join_curve_piece(first_piece, s, in, kConicJump);
        first_piece = false;

        const std::int64_t theta = lt_angle_diff(in, out) / 2;
        const std::int64_t phi = in + theta;
        const std::int64_t length = div_fix(radius, lt_vector_unit_long(theta).x);
        for (std::uint32_t side = 0; side < 2; ++side) {
            StrokeBorderState& b = border(side);
            const std::int64_t rotate = side_rotation(side);
            const LT_Vector control = c + lt_vector_rotate_long(length, phi + rotate);
            const LT_Vector end = e + lt_vector_rotate_long(radius, out + rotate);
            if (wide_strokes && wide_border(b, s, e, end, [&](LT_Vector back) { b.conic_to(control, back); })) continue;
            b.conic_to(control, end);
        }
        angle_in = out;
        arc_pos -= 2;
    }
    center = p;
    line_length = 0;
}

void StrokerState::add_cubic(LT_Vector q1, LT_Vector q2, LT_Vector p) {
    LT_Vector stack[kCubicStack];
    stack[0] = p;
    stack[1] = q2;
    stack[2] = q1;
    stack[3] = center;
    int arc_pos = 0;
    int splits = 0;
    bool first_piece = true;
    while (arc_pos >= 0) {
        LT_Vector* a = stack + arc_pos;
        const LT_Vector s = a[3], c1 = a[2], c2 = a[1], e = a[0];
        const bool has1 = !within_one_unit(s, c1), has2 = !within_one_unit(c1, c2), has3 = !within_one_unit(c2, e);
        std::int64_t in = angle_in, mid = angle_in, out = angle_in;
        if (has1 || has2 || has3) {
            const std::int64_t a1 = has1 ? lt_vector_angle_long(c1 - s) : 0;
            const std::int64_t a2 = has2 ? lt_vector_angle_long(c2 - c1) : 0;
            const std::int64_t a3 = has3 ? lt_vector_angle_long(e - c2) : 0;
            if (has1 && has2 && has3) {
                in = a1, mid = a2, out = a3;
            } else if (has1 && has2) {
                in = a1, mid = out = a2;
            } else if (has2 && has3) {
                in = mid = a2, out = a3;
            } else if (has1 && has3) {
                in = a1, out = a3, mid = angle_mean(in, out);
            } else {
                in = mid = out = has1 ? a1 : (has2 ? a2 : a3);
            }
        }
        const bool small =
            abs64(lt_angle_diff(in, mid)) < kCubicSmallTurn && abs64(lt_angle_diff(mid, out)) < kCubicSmallTurn;
        if (!small && arc_pos < kCubicSplitLimit && splits < kMaxSplits) {
            if (first_point) angle_in = in;
            // Halve at t = 1/2; the half at the start ends up on top.
            auto split = [](std::int64_t p0, std::int64_t p1, std::int64_t p2, std::int64_t p3, std::int64_t out[7]) {
                out[0] = p0;
                out[1] = mean2(p0, p1);
                out[2] = mean3(p0, p1, p2);
                out[3] = mean4(p0, p1, p2, p3);
                out[4] = mean3(p3, p2, p1);
                out[5] = mean2(p3, p2);
                out[6] = p3;
            };
            std::int64_t xs[7], ys[7];
            split(e.x, c2.x, c1.x, s.x, xs);
            split(e.y, c2.y, c1.y, s.y, ys);
            for (int i = 0; i < 7; ++i) a[i] = {xs[i], ys[i]};
            ++splits;
            arc_pos += 3;
            continue;
        }

        join_curve_piece(first_piece, s, in, kCubicJump);
        first_piece = false;

        const std::int64_t theta1 = lt_angle_diff(in, mid) / 2;
        const std::int64_t theta2 = lt_angle_diff(mid, out) / 2;
        const std::int64_t phi1 = angle_mean(in, mid);
        const std::int64_t phi2 = angle_mean(mid, out);
        const std::int64_t length1 = div_fix(radius, lt_vector_unit_long(theta1).x);
        const std::int64_t length2 = div_fix(radius, lt_vector_unit_long(theta2).x);
        for (std::uint32_t side = 0; side < 2; ++side) {
            StrokeBorderState& b = border(side);
            const std::int64_t rotate = side_rotation(side);
            const LT_Vector control1 = c1 + lt_vector_rotate_long(length1, phi1 + rotate);
            const LT_Vector control2 = c2 + lt_vector_rotate_long(length2, phi2 + rotate);
            const LT_Vector end = e + lt_vector_rotate_long(radius, out + rotate);
            if (wide_strokes &&
                wide_border(b, s, e, end, [&](LT_Vector back) { b.cubic_to(control2, control1, back); }))
                continue;
            b.cubic_to(control1, control2, end);
        }
        angle_in = out;
        arc_pos -= 3;
    }
    center = p;
    line_length = 0;
}

void StrokerState::close_contour() {
    if (!within_one_unit(center, subpath_start)) add_line(subpath_start);
    angle_out = subpath_angle;
    process_corner(subpath_line_length);
    left.close(false);
    right.close(true);
}

}  // namespace lettrine::ffi::handles
