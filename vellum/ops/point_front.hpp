// Front ends of point mapping (vellum::ops::point_front): byte tables queued as a
// lazy Eval operation, affine maps of the scalar modes and float tables of the 8-bit
// grey modes, both computed at once.
#pragma once

#include <cstdint>
#include <span>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::point_front {

using error::VlmResult;
using image::Image;

// The image with an Eval operation appended; the table (256 entries per band, band
// after band) is copied into a new shared array. Checks nothing.
Image eval(const Image& image, std::span<const std::uint8_t> table);

// A table of 256 entries per band (used as given) or of 256 entries (repeated for
// every band); ValueError "invalid band count" outside 1..4 bands and "wrong number of
// lut entries: expected 256 or {256 x bands} got {length}" otherwise.
VlmResult<Image> eval_replicated_for_image(const Image& image, std::span<const std::uint8_t> table);

// A byte table given as a sequence: the scalar modes ("I", "F", "I;16" family) give
// "point operation not supported for this mode", a length other than 256 per band
// "wrong number of lut entries"; otherwise `eval`.
VlmResult<Image> eval_checked(const Image& image, std::span<const std::uint8_t> table);

// Every sample x of an "F", "I" or "I;16"-family image becomes offset + scale x in
// f64 (no fused multiply-add), stored as the nearest f32, or truncated and saturated
// to i32 or u16 (NaN 0). Other modes: ValueError "point operation not supported for
// this mode"; storage not fitting the mode: InternalError. The result is a new
// computed image of the same mode.
VlmResult<Image> eval_point_transform(const Image& image, double scale, double offset);

// A table of 256 floats per band applied to a "1", "L" or "P" image (the grey value
// or palette index selects the entry), giving a computed "F" image of its size.
// Errors in this order: "wrong number of lut entries" (length not 256 x bands), then
// "point operation not supported for this mode".
VlmResult<Image> eval_float_lut(const Image& image, std::span<const double> table);

}  // namespace vellum::ops::point_front
