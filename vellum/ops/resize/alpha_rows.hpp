// Row helpers of the 8-bit resize passes for images with alpha (grey+alpha and
// RGBA, alpha last), used while a row is in the core's cache: right before its
// horizontal step (premultiply) and right after its vertical step (back to
// straight colour).
//
// A pixel of alpha 255 is left as it is both ways: (c * 255 + 127) / 255 is c, and
// so is trunc(c * 255.0 / 255.0). So a stretch of pixels that are all opaque is
// skipped (no copy, no arithmetic), which is what most photos with an alpha
// channel are made of.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::resize::alpha_rows {

// True when the alpha byte of every one of `pixels` pixels of `ch` bytes is 255.
bool opaque(const std::uint8_t* px, std::size_t pixels, std::size_t ch) noexcept;

// The row the horizontal taps read: `src` itself when the row is opaque, else
// `scratch` (room for `pixels` pixels) holding every colour byte c of alpha a as
// (c * a + 127) / 255. `next`, when not null, is the source row made next (as
// long as this one): it is fetched into the cache while this one is
// premultiplied, so that its opaque check finds it there.
const std::uint8_t* premultiplied(const std::uint8_t* src, std::size_t pixels, std::size_t ch,
                                  std::uint8_t* scratch, const std::uint8_t* next = nullptr) noexcept;

// The premultiplication of `premultiplied` without the opaque check, from `src`
// into `dst` (places that do not overlap), in 16-bit fields. Exposed for the tests.
void premultiply_vector(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels, std::size_t ch) noexcept;

// In place, every colour byte c of alpha a becomes min(255, trunc(c * 255.0 / a))
// (c itself for a = 0): the table of premultiply::unpremultiply_pixels_f64, by
// stretches of pixels, opaque stretches skipped, the others computed by the
// vector form below when it has been found equal to the table for all 65,536
// (c, a) pairs, else read from the table.
void unpremultiply(std::uint8_t* px, std::size_t pixels, std::size_t ch) noexcept;

// The vector form alone, no skipping: per pixel one single-precision reciprocal
// r = 255 / max(a, 1), then trunc(min(c * r + 2^-10, 255)) (the margin lifts the
// products that round just below a whole number; every other product lies at
// least 1 / a below the next one). Exposed for the tests.
void unpremultiply_vector(std::uint8_t* px, std::size_t pixels, std::size_t ch) noexcept;

// Whether unpremultiply uses the vector form: decided once, by running it over
// all 65,536 (c, a) pairs and comparing with the table.
bool vector_form_checked() noexcept;

}  // namespace vellum::ops::resize::alpha_rows
