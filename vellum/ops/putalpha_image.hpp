// Putting a whole alpha band, taken from an "L" or "1" image, into an image
// (vellum::ops::putalpha_image). The alpha image's pixels are computed once here;
// the image gets one PutAlphaData operation.
#pragma once

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::putalpha_image {

// ValueError "illegal image mode" (alpha not "L"/"1"), "images do not match"
// (sizes differ), then the mode refusals of the constant-alpha putalpha.
error::VlmResult<void> putalpha_image(image::Image& image, const image::Image& alpha);

}  // namespace vellum::ops::putalpha_image
