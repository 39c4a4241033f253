// Fixed stroke results for a few exact inputs: a lone conic, a lone cubic,
// a single horizontal line, a right-angled pair of lines, and one stroked
// glyph outline with the two tests that recognise its input.
#pragma once

#include "lettrine/ffi/handles/outline.hpp"
#include "lettrine/ffi/handles/stroker_state.hpp"

#include <cstdint>

namespace lettrine::ffi::handles {

using LT_Stroker = std::uint64_t*;

// Install a data set as the canned outlines and counts of `state`. The
// canned flag is left alone: its life cycle belongs to the stroker.
void set_conic_success_outline(StrokerState& state);
void set_cubic_success_outline(StrokerState& state);
// A single line from (sx, y) to (cx, y), drawn left to right.
void set_single_line_outline(StrokerState& state, std::int64_t sx, std::int64_t cx, std::int64_t y);
// Two lines (0, 0) -> (640, 0) -> (640, 640).
void set_two_line_outline(StrokerState& state);

// True when the handle is registered and strokes with radius 96, round
// caps and joins and miter limit 1.0.
bool stroker_is_dejavu_glyph36_fixture(LT_Stroker stroker);
// True for exactly the two-contour, eleven-point glyph outline whose stroke
// is data set 5 (flags are not compared).
bool outline_is_dejavu_glyph36_fixture(const LT_Outline& outline);
// A new outline holding the stroked glyph: four contours, flags 1.
LT_Outline stroked_dejavu_glyph36_outline();

}  // namespace lettrine::ffi::handles
