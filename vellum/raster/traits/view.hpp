// GenericImageView (vellum::raster::traits::view): something with a
// width, a height and a get_pixel(x, y). DynamicImage::get_pixel gives the 8-bit
// RGBA form of a pixel; ImageBuffer::get_pixel gives its own pixel type.
#pragma once

#include <concepts>
#include <cstdint>

namespace vellum::raster::traits::view {

template <typename V>
concept GenericImageView = requires(const V& v, std::uint32_t x, std::uint32_t y) {
    { v.width() } -> std::convertible_to<std::uint32_t>;
    { v.height() } -> std::convertible_to<std::uint32_t>;
    v.get_pixel(x, y);
};

}  // namespace vellum::raster::traits::view
