// The exact box of a scaled outline: the box of its curves rather than of
// its control points, found by walking every contour and adding the
// extremes of each conic and cubic arc that leaves the box of the points
// on the curve.
#pragma once

#include "lettrine/font/loaded_outline.hpp"

#include <cstdint>
#include <span>

namespace lettrine::scaler {

// One axis of a conic arc from p0 through control c to p2: p2 joins the
// box [min, max], and so does the arc's extreme when c lies outside it.
void bbox_conic_to(std::int32_t p0, std::int32_t c, std::int32_t p2, std::int32_t& min, std::int32_t& max) noexcept;

// One axis of a cubic arc: when a control lies above max (below min), the
// box grows to the arc's peak on that side, found by halving the control
// polygon.
void bbox_cubic_check(std::int32_t from, std::int32_t control1, std::int32_t control2, std::int32_t to,
                      std::int32_t& min, std::int32_t& max) noexcept;

// The exact box of `points` (tags by `tags`, a point beyond them by its own
// byte: 1 on the curve, 0 conic control, 2 and 3 cubic controls). A
// contour structure the walk cannot follow gives `control_box`; no contours
// give a zero box.
font::OutlineBox exact_box(std::span<const font::OutlinePoint> points, std::span<const std::uint8_t> tags,
                           std::span<const std::uint16_t> contour_ends, const font::OutlineBox& control_box);

}  // namespace lettrine::scaler
