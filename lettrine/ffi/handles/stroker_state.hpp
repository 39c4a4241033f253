// The state of one outline stroker: the two borders it builds, the canned
// result it may hand out instead, its settings and the position, angles and
// flags of the sub-path being stroked. The border geometry (offsets, joins,
// arcs, closing) works on this record; the handle operations drive it.
#pragma once

#include "lettrine/ffi/handles/outline.hpp"
#include "lettrine/ffi/handles/stroke_border.hpp"

#include <cstdint>

namespace lettrine::ffi::handles {

// Line joins; the line cap is stored but every stroked sub-path is closed.
inline constexpr std::uint32_t LT_STROKER_LINEJOIN_ROUND = 0;
inline constexpr std::uint32_t LT_STROKER_LINEJOIN_BEVEL = 1;
inline constexpr std::uint32_t LT_STROKER_LINEJOIN_MITER_VARIABLE = 2;
inline constexpr std::uint32_t LT_STROKER_LINEJOIN_MITER_FIXED = 3;
inline constexpr std::uint32_t LT_STROKER_LINECAP_ROUND = 1;

struct StrokerState {
    // A lone fixture curve waits here until the next segment or the end of
    // the sub-path decides whether it is stroked or canned.
    bool conic_pending = false;
    LT_Vector conic_start, conic_control, conic_end;
    bool cubic_pending = false;
    LT_Vector cubic_start, cubic_control1, cubic_control2, cubic_end;

    StrokeBorderState right;  // border index 1
    StrokeBorderState left;   // border index 0

    LT_Outline canned_a;  // exported for border 0
    LT_Outline canned_b;  // exported for border 1

    std::int64_t radius = 0;           // 26.6
    std::int64_t miter_limit = 0x10000;  // 16.16

    LT_Vector center;         // current point
    LT_Vector subpath_start;
    LT_Vector previous;       // end of the first line, then the start of each later line

    std::int64_t angle_in = 0;  // 16.16 degrees
    std::int64_t angle_out = 0;
    std::int64_t subpath_angle = 0;
    std::int64_t line_length = 0;          // of the last line, 26.6
    std::int64_t subpath_line_length = 0;  // of the sub-path's first line (0 for a curve)

    std::uint32_t line_cap = LT_STROKER_LINECAP_ROUND;
    std::uint32_t line_join = LT_STROKER_LINEJOIN_ROUND;

    StrokerCounts canned_a_counts;
    StrokerCounts canned_b_counts;

    std::uint32_t line_count = 0;  // lines since the sub-path began, saturating

    bool first_point = false;     // no segment drawn since the sub-path began
    bool fixture_pending = false;
    bool lines_only = false;      // no curve since the sub-path began
    bool wide_strokes = false;    // the line join is not round
    bool canned = true;           // counts and exports use the canned outlines

    // Canned results may be installed: cleared when the outline being
    // stroked has more than one drawn contour, so that a canned result can
    // never replace or erase the strokes of the glyph's other contours.
    bool canned_allowed = true;

    StrokeBorderState& border(std::uint32_t index) noexcept { return index == 0 ? left : right; }

    // Border geometry.
    // Starts the borders of a sub-path whose first segment leaves the
    // center in direction `angle`; `length` is that segment's length when
    // it is a line, else 0.
    void start_subpath_borders(std::int64_t angle, std::int64_t length);
    // A straight segment from the center to p (p differs from the center).
    void add_line(LT_Vector p);
    // A quadratic segment from the center through control q to p.
    void add_conic(LT_Vector q, LT_Vector p);
    // A cubic segment from the center through controls q1, q2 to p.
    void add_cubic(LT_Vector q1, LT_Vector q2, LT_Vector p);
    // Joins the borders at the center from angle_in to angle_out; `length`
    // is the length of the line that begins there (0 for a curve).
    void process_corner(std::int64_t length);
    // Closes the sub-path: a line back to its start, the last corner, and
    // both borders closed (the right one reversed).
    void close_contour();

private:
    void inside_corner(std::uint32_t side, std::int64_t length);
    void outside_corner(std::uint32_t side, std::int64_t length);
    void arc(std::uint32_t side);
    // Before drawing one piece of a curve that leaves `start` in direction
    // `angle`: the sub-path start, the corner with the previous segment, or
    // a round corner inside the curve when its direction jumps by more than
    // `jump`.
    void join_curve_piece(bool first_piece, LT_Vector start, std::int64_t angle, std::int64_t jump);
};

}  // namespace lettrine::ffi::handles
