// The CPU kernel of the Resize operation: chooses the resize path by the image's
// logical mode and gives the result back the source's layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::resize::execute {

using error::VlmResult;
using raster::dynamic::DynamicImage;
using raster::dynamic::DynamicTag;

// A result given back the source layout: 8-bit layouts by conversion, and an
// all-zero result of a zero-area request in the source's own layout.
DynamicImage restore_layout(DynamicTag source_layout, DynamicImage result);

// "F" / "I" data in ImageRgba8 storage go to the 32-bit resizes, "1" images are
// resized as grey and thresholded at 128, everything else through vlm_resize.
// ValueError for a filter code above 5; DimensionError for an output above
// MAX_PIXELS.
VlmResult<DynamicImage> execute_resize(const DynamicImage& image, std::uint32_t out_w, std::uint32_t out_h,
                                       std::uint8_t filter_code, std::optional<std::string_view> mode);

}  // namespace vellum::ops::resize::execute
