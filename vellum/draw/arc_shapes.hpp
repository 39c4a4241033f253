// Arcs, chords and pieslices: parts of an elliptical ring cut out by clip
// trees of half-planes built from the start and end angles (degrees, from
// the positive x axis towards the positive y axis).
#pragma once

#include <cstdint>

#include "vellum/draw/ellipse_spans.hpp"

namespace vellum::draw {

// A double rounded to single precision, magnitudes beyond its range
// becoming infinite (as the hardware rounds, without relying on it).
float to_f32(double v);

// The sweep from start to end in single precision: a full turn, nothing,
// or start in [0, 360) and end in (start, start + 360).
struct Sweep {
    enum class Kind : std::uint8_t { Full, Empty, Part };
    Kind kind;
    float start, end;
};
Sweep normalize_sweep(float start, float end);

// Clip states for semi-axes (a, b) in doubled units and ring width w.
ClipEllipseState arc_clip_state(std::int32_t a, std::int32_t b, std::int32_t w, float start, float end);
ClipEllipseState chord_clip_state(std::int32_t a, std::int32_t b, std::int32_t w, float start, float end);
ClipEllipseState chord_line_clip_state(std::int32_t a, std::int32_t b, std::int32_t w, float start, float end);
ClipEllipseState pie_clip_state(std::int32_t a, std::int32_t b, std::int32_t w, float start, float end);
ClipEllipseState pie_side_clip_state(std::int32_t a, std::int32_t b, std::int32_t w, float angle);

void draw_arc_on_canvas(NativeDrawCanvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                        Ink ink, std::int32_t width, double start, double end);
void draw_chord_on_canvas(NativeDrawCanvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1,
                          OptionalInk fill, OptionalInk outline, std::int32_t width, double start, double end);
void draw_pieslice_on_canvas(NativeDrawCanvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                             std::int32_t y1, OptionalInk fill, OptionalInk outline, std::int32_t width, double start,
                             double end);

// The ellipse of a box: the fill (ring dx + dy, the whole ellipse), then the
// outline ring of the width unless it is absent, equal to the fill or of
// width 0. Nothing when a box extent overflows.
void draw_ellipse_on_canvas(NativeDrawCanvas& canvas, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                            std::int32_t y1, OptionalInk fill, OptionalInk outline, std::int32_t width);

}  // namespace vellum::draw
