// Rectangles (axis-aligned runs) and rounded rectangles (corner pieslices
// and arcs with rectangular bands, or an ellipse when the corners meet).
#pragma once

#include <cstdint>

#include "vellum/draw/canvas.hpp"

namespace vellum::draw {

// The fill row by row, then an outline of `width` (read as unsigned)
// nested bands: for each i the top row, the bottom row, the right column,
// the left column. Bands that overlap are written again (visible only with
// blending). Only bands and columns on the canvas are visited. Rows of the
// bands may pass the opposite edge of the box when the width exceeds half its
// height, but the columns x1 - i and x0 + i are drawn only while they lie
// within x0 .. x1 (the band rows' own columns): no outline pixel falls left or
// right of the box.
void draw_rect_on_canvas(NativeDrawCanvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         OptionalInk fill, OptionalInk outline, std::int32_t width);

// Corners of diameter trunc(2·radius), never taller than the box.
void draw_rounded_rect_on_canvas(NativeDrawCanvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                                 std::int32_t y1, OptionalInk fill, OptionalInk outline, std::int32_t width,
                                 double radius);

}  // namespace vellum::draw
