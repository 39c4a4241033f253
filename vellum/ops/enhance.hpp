// Front ends of the four enhancements (vellum::ops::enhance): the mode check they
// share and the operations they queue. Each call appends one operation carrying the
// factor exactly as given (no clamping, NaN and infinities included); the kernels
// are in enhance_kernels.hpp and sharpness.hpp.
#pragma once

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::enhance {

using error::VlmResult;
using image::Image;

// The mode precondition: "1", "P", "PA", "I", "F" and the "I;16" family are refused
// with ValueError "image has wrong mode", except "P" when `is_filter` (sharpness),
// which gets "cannot filter palette images". The enhancement rules are defined on
// 8-bit samples only; the 32-bit and 16-bit scalar modes would otherwise have the
// bytes of their samples scaled. An error reading the mode is returned unchanged.
VlmResult<void> validate_mode(const Image& image, bool is_filter);

VlmResult<Image> brightness(const Image& image, double factor);
VlmResult<Image> contrast(const Image& image, double factor);
VlmResult<Image> color_saturation(const Image& image, double factor);
VlmResult<Image> sharpness(const Image& image, double factor);

}  // namespace vellum::ops::enhance
