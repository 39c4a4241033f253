// Channel operation front ends (vellum::ops::chops): the operand checks of the
// two-image channel operations and the functions that queue them, and the four
// single-image operations (constant, offset, duplicate, invert). Each returns a new
// image with one operation appended; the first image is never changed, and the
// second image is held by the operation as it was passed, its own pending work
// included. Pixels are computed by the kernels of chops_kernels when the result is
// needed. A "P" or "PA" first image is combined on its indices and keeps its
// palette.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::chops {

using error::VlmError;
using error::VlmResult;
using image::Image;
using pipeline::OpKind;

// The band count of a mode for the two-image operations: 1 for "1", "L", "P";
// 2 for "LA", "PA"; 3 for "RGB", "HSV", "YCbCr"; 4 for "RGBA", "CMYK", "RGBa",
// "RGBX"; none for every other text (exact, case-sensitive).
std::optional<std::uint8_t> binary_mode_class(std::string_view mode) noexcept;

// Both modes are read first (image1, then image2); image1's mode without a band
// count gives ValueError "image has wrong mode", image2's "images do not match";
// then the sizes (image1, then image2): different sizes or band counts give
// "images do not match". Errors of reading a mode or size are passed on.
VlmResult<void> validate_binary_operands(const Image& image1, const Image& image2);
// image1's mode must be "1" (ValueError "image has wrong mode"; image2 is not read
// then), then image2's; then the sizes must agree ("images do not match").
VlmResult<void> validate_logical_operands(const Image& image1, const Image& image2);

// Add or Subtract: clip(offset + (a ± b) / scale) per sample, after the class check.
VlmResult<Image> add(const Image& image1, const Image& image2, double scale, double offset);
VlmResult<Image> subtract(const Image& image1, const Image& image2, double scale, double offset);
// One of the operations carrying only a second image (Multiply ... LogicalXor),
// after the check of its kind (logical for LogicalAnd/Or/Xor, class otherwise).
// InternalError for a kind outside that range.
VlmResult<Image> binary(OpKind kind, const Image& image1, const Image& image2);

// A grey image of the input's size filled with `value`.
Image constant(const Image& image, std::uint8_t value);
// The content rolled right by `xoffset` and down by `yoffset`, wrapping at the edges;
// an absent `yoffset` takes `xoffset`.
Image offset(const Image& image, std::int32_t xoffset, std::optional<std::int32_t> yoffset);
Image duplicate(const Image& image);
// Every sample complemented at its own width (alpha included).
Image invert(const Image& image);

}  // namespace vellum::ops::chops
