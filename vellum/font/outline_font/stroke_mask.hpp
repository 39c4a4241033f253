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
#include "lettrine/ffi/handles/stroker.hpp"
#include "vellum/font/outline_font/text_mask.hpp"

#include <cstdint>
#include <expected>
#include <string_view>

namespace vellum::font::outline_font {

// The stroker radius of a stroke width: round(width x 64) in single
// precision, halves away from zero (26.6).
std::int64_t stroke_radius(float stroke_width) noexcept;

// Which border of a stroked closed outline lies outside the glyph, from the
// outline's orientation: 0 for an empty or counter-clockwise-filled
// outline, 1 otherwise (also for a degenerate or inconsistent one).
std::uint32_t outside_border(const lettrine::ffi::handles::LT_Outline& outline);

// The stroke of one glyph outline by a configured stroker, as a new
// outline (flags 1): the outside border only when `filled`, both borders
// otherwise. The engine's fixture pair (its fixture stroker and glyph
// outline) takes the stroke the engine holds for it: its first two
// contours when filled, all of it for a glyph advancing exactly 16 pixels.
// A handle code on failure.
std::expected<lettrine::ffi::handles::LT_Outline, std::int32_t> stroke_outline(
    lettrine::ffi::handles::LT_Stroker stroker, const lettrine::ffi::handles::LT_Outline& outline,
    const lettrine::ffi::handles::LT_Vector& advance, bool filled);

// The widest stroke, either way: a glyph bitmap is at most 65,535 pixels a
// side, and a stroke of more than half that around any outline is wider.
// Wider ones are refused before anything is laid out or stroked (which
// also keeps the stroker's radius far inside its arithmetic's range).
inline constexpr float kMaxStrokeWidth = 32767.0f;

// ValueError "stroke_width must be between -32767 and 32767" for a stroke
// beyond kMaxStrokeWidth.
VlmResult<void> check_stroke_width(float stroke_width);

// The mask of empty text with a stroke: ceil(2 x width) pixels square,
// zero (only its part inside `window` when one is given). The stroke
// width's bounds first; ValueError "bad image size" when that side is
// negative; the pixel limit of every image buffer holds for what is
// allocated (the square, or its cut) before anything is.
VlmResult<TextMask> empty_stroked_mask(float stroke_width, const MaskWindow* window = nullptr);

// The one-byte mask of `text` (not empty) stroked by `stroke_width` pixels
// from the pen start (start_x, start_y): the ink extent of the unstroked
// glyphs grown by the stroke on every side, cut to `window` when one is
// given. The pixel limit bounds what is allocated: the whole mask, or the
// cut, so a line drawn onto an image is drawn whatever its whole size. A
// large stroked glyph is rasterised only where it lands in the mask (one
// whose whole bitmap would pass the renderer's buffer limit always so).
// Failures, in this order: the stroke width's bounds (check_stroke_width);
// the layouts'; ValueError "bad image size" when the start moves the ink off
// the mask's origin side; each glyph's placement; then, glyph by glyph in
// text order, the engine's codes for a glyph that cannot be stroked and
// drawn (a bitmap-only glyph is OsError "invalid argument", a glyph without
// an outline "invalid glyph format", a stroke beyond the 32-bit coordinate
// range "invalid outline", a stroked glyph over the renderer's 65,535
// pixels a side "raster overflow"), which every glyph is checked for
// wherever it lands, before the pixel limit refuses the mask.
VlmResult<TextMask> stroked_mask_from_run_with_start(const OutlineFont& font, std::string_view text,
                                                     std::uint32_t load_flags, float stroke_width,
                                                     bool stroke_filled, double start_x, double start_y,
                                                     const MaskWindow* window = nullptr);

}  // namespace vellum::font::outline_font
