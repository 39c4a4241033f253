// Images made from nothing (vellum::ops::generators): the 256 x 256 linear and
// radial test gradients and the Mandelbrot set rendering. All are eager: every
// pixel is computed before the image is returned, and the result is decoded
// pixels, not a pipeline.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::generators {

using error::VlmResult;
using image::Image;

// "1", "F", "I", "L" and "P"; ValueError "image has wrong mode" for any other mode.
VlmResult<void> check_gradient_mode(std::string_view mode);

// Row y holds y in every column ("1": row 0 black, every other row white). Made by
// the SIMD generator when the SIMD backend is active (with a telemetry entry for
// the call when telemetry is on), else by the scalar path; both give the same image.
VlmResult<Image> linear_gradient(std::string_view mode);
// The scalar path alone (no backend consulted, no telemetry).
VlmResult<Image> linear_gradient_scalar(std::string_view mode);

// v = trunc(sqrt(2 * ((x - 128)^2 + (y - 128)^2))), 255 where that exceeds 254: 0 at
// the centre (128, 128). In "1" every pixel but the centre is white.
VlmResult<Image> radial_gradient(std::string_view mode);

// The escape-time rendering of the Mandelbrot set over `extent` (x0, y0, x1, y1) in
// mode "L". A zero side gives an empty image; quality < 2 or a reversed extent is
// ValueError "unrecognized argument value"; more than MAX_PIXELS pixels the limit's
// ValueError. A single column or row samples x0 or y0 (the step on that axis is 0).
// A point escaping at iteration k stores the low 8 bits of k * 255 / quality
// (wrapping 32-bit arithmetic), one that never escapes stores 0.
VlmResult<Image> mandelbrot(std::uint32_t width, std::uint32_t height, const std::array<double, 4>& extent,
                            std::int32_t quality);

// One pixel of `mandelbrot` for the point (cr, ci); quality >= 2 (asserted).
std::uint8_t mandelbrot_value(double cr, double ci, std::int32_t quality) noexcept;

}  // namespace vellum::ops::generators
