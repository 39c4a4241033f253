// Alpha premultiplication of 8-bit grey+alpha and RGBA pixels, shared by the
// resampling kernels (resize, region resize, reduce) and the geometry kernels
// (rotate, transform). In every function the last channel of a pixel is alpha.
#pragma once

#include <cstdint>

#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::premultiply {

using raster::dynamic::DynamicImage;

// floor((c * a + 127) / 255): exact integer premultiplication (c = a = 128 gives 64).
inline std::uint8_t premultiply_byte(std::uint8_t c, std::uint8_t a) noexcept {
    return static_cast<std::uint8_t>((std::uint32_t{c} * a + 127u) / 255u);
}

// min(255, trunc((a / 255.0) * c + 0.5)) in double: premultiply_alpha's byte.
inline std::uint8_t premultiply_byte_f64(std::uint8_t c, std::uint8_t a) noexcept {
    const double v = (static_cast<double>(a) / 255.0) * static_cast<double>(c) + 0.5;
    return v >= 255.0 ? std::uint8_t{255} : static_cast<std::uint8_t>(v);
}

// min(255, trunc(c * 255.0 / a)) in double for a != 0; c itself when a == 0.
inline std::uint8_t unpremultiply_byte_f64(std::uint8_t c, std::uint8_t a) noexcept {
    if (a == 0) return c;
    const double v = (static_cast<double>(c) * 255.0) / static_cast<double>(a);
    return v >= 255.0 ? std::uint8_t{255} : static_cast<std::uint8_t>(v);
}

// min(255, (c * 255) / a) in integers for a != 0; c itself when a == 0.
inline std::uint8_t unpremultiply_byte(std::uint8_t c, std::uint8_t a) noexcept {
    if (a == 0) return c;
    const std::uint32_t v = (std::uint32_t{c} * 255u) / a;
    return static_cast<std::uint8_t>(v > 255u ? 255u : v);
}

// A copy in which every colour byte c of an ImageLumaA8 or ImageRgba8 pixel with
// alpha a becomes min(255, trunc((a / 255.0) * c + 0.5)); alpha is kept. Other
// layouts are copied unchanged.
DynamicImage premultiply_alpha(const DynamicImage& image);

// A copy in which every colour byte c of an ImageLumaA8 or ImageRgba8 pixel with
// alpha a != 0 becomes min(255, (c * 255) / a); pixels with alpha 0 are unchanged.
// Other layouts are copied unchanged.
DynamicImage unpremultiply_alpha(const DynamicImage& image);

// In place over interleaved 8-bit pixels of `channels` channels (2 or 4):
// colour bytes become premultiply_byte(c, a).
void premultiply_pixels_exact(std::uint8_t* data, std::size_t pixel_count, std::size_t channels) noexcept;
// The same from `src` into `dst` (the same pixels, or places that do not overlap).
void premultiply_pixels_exact_to(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixel_count,
                                 std::size_t channels) noexcept;

// Every colour byte c of `pixel_count` pixels of `channels` bytes (alpha last)
// becomes unpremultiply_byte_f64(c, a): the resamplers' way back from
// premultiplied sums, read from a table of all 65,536 (c, a) pairs instead of a
// division per byte.
void unpremultiply_pixels_f64(std::uint8_t* data, std::size_t pixel_count, std::size_t channels) noexcept;

}  // namespace vellum::ops::premultiply
