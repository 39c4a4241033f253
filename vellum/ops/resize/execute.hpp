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

// The resampling of every resize-like kernel: "F" / "I" data in ImageRgba8
// storage go to the 32-bit resizes, everything else through vlm_resize with the
// given filter; the result has the source's layout and "1" bytes are kept as
// picked (vellum/ops/bilevel.hpp). ValueError for a filter code above 5;
// DimensionError for an output above MAX_PIXELS.
VlmResult<DynamicImage> resample(const DynamicImage& image, std::uint32_t out_w, std::uint32_t out_h,
                                 std::uint8_t filter_code, std::optional<std::string_view> mode);

// The Resize kernel: `resample`, then a "1" result thresholded at 128
// (vellum/ops/bilevel.hpp).
VlmResult<DynamicImage> execute_resize(const DynamicImage& image, std::uint32_t out_w, std::uint32_t out_h,
                                       std::uint8_t filter_code, std::optional<std::string_view> mode);

}  // namespace vellum::ops::resize::execute
