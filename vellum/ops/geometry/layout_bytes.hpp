// Sample bytes back into a layout (vellum::ops::geometry::layout_bytes): the
// geometry kernels build their output as bytes, whole pixels of the input's
// layout, and wrap it at the end.
#pragma once

#include <cstdint>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::geometry::layout_bytes {

// `bytes` (exactly width * height pixels of `like`'s layout, samples in the
// machine's byte order) as an image of that layout. 8-bit layouts take the bytes
// over; the others copy them into a buffer of their sample type. The size must
// already have been validated; ValueError when the byte count does not match.
error::VlmResult<raster::dynamic::DynamicImage> wrap_like(const raster::dynamic::DynamicImage& like,
                                                          std::uint32_t width, std::uint32_t height,
                                                          std::vector<std::uint8_t> bytes);

}  // namespace vellum::ops::geometry::layout_bytes
