// Crop front end (vellum::ops::crop_front): cutting a box out of an image. A box
// inside the image becomes one Crop operation; a box reaching outside gives a
// canvas of the box's size whose samples are zero (palette index 0) with the
// part of the image inside the box placed at its offset. Boxes whose area is over
// the decompression-bomb limit are refused before anything is allocated.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::crop_front {

using error::VlmError;
using error::VlmResult;
using image::Image;

// The largest box area, max(width, 1) * max(height, 1), a crop may produce.
inline constexpr std::uint64_t CROP_PIXEL_LIMIT = 178956970;

// Box (left, upper, right, lower); right and lower exclusive.
using Box32 = std::array<std::int32_t, 4>;
using Box64 = std::array<std::int64_t, 4>;
using BoxF = std::array<double, 4>;

// No box: a copy sharing the storage. Reversed boxes are ValueError "Coordinate
// 'right' is less than 'left'" / "Coordinate 'lower' is less than 'upper'";
// anything else goes to crop_signed.
VlmResult<Image> crop(const Image& image, std::optional<Box32> box);

// Any box: width/height overflow, the bomb check, the i32 and u32 range checks,
// then a Crop operation, a blank canvas, or a canvas with the inside part placed.
VlmResult<Image> crop_signed(const Image& image, Box64 box);

// Python's round(): half to even; NaN is ValueError "cannot convert float NaN to
// integer", an infinity OverflowError "cannot convert float infinity to integer",
// |x| >= 2^63 OverflowError "Python int too large to convert to C long".
VlmResult<std::int64_t> vellum_round(double x);

// DecompressionBombError when max(w, 1) * max(h, 1) exceeds CROP_PIXEL_LIMIT.
VlmResult<void> check_crop_extent(std::int64_t width, std::int64_t height);

// The box (inside the image) as a Crop operation on a materialised branch of the
// image: pending work runs now, the result is lazy again.
VlmResult<Image> crop_box(const Image& image, std::int32_t left, std::int32_t upper, std::int32_t right,
                          std::int32_t lower);

// A blank image of the image's mode, as a box reaching past the edge gives its
// blank part: every sample 0 in the layout that holds the mode ("LAB" and "La"
// too), indices 0 for "P"; a "P" or "PA" canvas keeps the palette and palette
// alpha that a Crop operation on the image keeps.
VlmResult<Image> crop_canvas(const Image& image, std::uint32_t width, std::uint32_t height);

// The Python crop method: float coordinates checked for order (before rounding;
// NaN passes), rounded left to right with vellum_round, then crop (all four fit
// 32 bits) or crop_signed.
VlmResult<Image> crop_float(const Image& image, std::optional<BoxF> box);

}  // namespace vellum::ops::crop_front
