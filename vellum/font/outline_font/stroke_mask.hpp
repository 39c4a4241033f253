// Stroked text masks: every glyph's outline widened by the font engine's
// stroker, either into a band of the stroke width around each contour or,
// filled, into the glyph grown by the stroke width, then rendered in grey
// (stroked text is anti-aliased whatever the target) and pasted into one
// one-byte mask like the plain glyphs of text_mask.hpp.
//
// One stroker serves a call and is released on every exit. Each stroked
// glyph is kept in the font's glyph cache under its stroke radius, so
// repeated text strokes each glyph once.
#pragma once

#include "vellum/font/outline_font.hpp"
#include "vellum/font/outline_font/text_mask.hpp"

#include <cstdint>
#include <string_view>

namespace vellum::font::outline_font {

// The stroker radius of a stroke width: round(width x 64) in single
// precision, halves away from zero (26.6).
std::int64_t stroke_radius(float stroke_width) noexcept;

// Which border of a stroked closed outline lies outside the glyph, from the
// outline's orientation: 0 for an empty or counter-clockwise-filled
// outline, 1 otherwise (also for a degenerate or inconsistent one).
std::uint32_t outside_border(const lettrine::ffi::handles::LT_Outline& outline);

// The mask of empty text with a stroke: ceil(2 x width) pixels square,
// zero. ValueError "bad image size" when that side is negative; the pixel
// limit of every image buffer holds before anything is allocated.
VlmResult<TextMask> empty_stroked_mask(float stroke_width);

// The one-byte mask of `text` (not empty) stroked by `stroke_width` pixels
// from the pen start (start_x, start_y): the ink extent of the unstroked
// glyphs grown by the stroke on every side. ValueError "bad image size"
// when the start moves the ink off the mask's origin side; the engine's
// codes for glyphs that cannot be stroked (a bitmap-only glyph is OsError
// "invalid argument", a glyph without an outline "invalid glyph format", a
// stroke beyond the 32-bit coordinate range "invalid outline").
VlmResult<TextMask> stroked_mask_from_run_with_start(const OutlineFont& font, std::string_view text,
                                                     std::uint32_t load_flags, float stroke_width,
                                                     bool stroke_filled, double start_x, double start_y);

}  // namespace vellum::font::outline_font
