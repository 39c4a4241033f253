// Thumbnail: a small copy of an image at (at most) the target size. When the source
// is at least four times the target along an axis it is first reduced by a whole
// factor that keeps at least twice the target, then the reduced image is resized
// with the region resize, whose box is the source extent in the reduced image's
// coordinates, so that rounding the reduced size does not shift the picture.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vellum/error.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::thumbnail {

using error::VlmResult;
using raster::dynamic::DynamicImage;

// The reduce factor of one axis: trunc((size / target) * 0.5), at least 1.
std::uint32_t reduce_factor(std::uint32_t size, std::uint32_t target) noexcept;

// ValueError "thumbnail size must be > 0" for a zero width or height, ValueError for
// a filter code above 5. Never grows the image; "1" and "P" images use Nearest.
VlmResult<DynamicImage> execute_thumbnail(const DynamicImage& src, std::uint8_t filter_code, std::uint32_t width,
                                          std::uint32_t height, std::optional<std::string_view> mode);

}  // namespace vellum::ops::thumbnail
