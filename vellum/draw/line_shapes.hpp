// Lines and polygons drawn on the canvas, built on the line walker, the
// wide-line quadrilateral and the polygon filler.
#pragma once

#include <cstdint>
#include <span>

#include "vellum/draw/canvas.hpp"
#include "vellum/draw/normalize.hpp"

namespace vellum::draw {

// A width read as unsigned below 2 walks the line; any other (2 or more, or
// negative) fills its quadrilateral; coinciding ends write one pixel.
void draw_line_on_canvas(NativeDrawCanvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                         Ink ink, std::int32_t width);

// The fill first, then the outline unless it is absent, equal to the fill
// or of width 0: width 1 walks every edge (the closing one included), any
// other width strokes a band of half-width width − 1 along each edge, kept
// inside the filled polygon.
void draw_polygon_on_canvas(NativeDrawCanvas& canvas, std::span<const DrawPoint> points, OptionalInk fill,
                            OptionalInk outline, std::int32_t width);

}  // namespace vellum::draw
