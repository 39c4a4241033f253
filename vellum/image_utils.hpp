// Wrapping raw bytes as pixel storage (vellum::image_utils).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/raster/dynamic.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::image_utils {

// Takes `bytes` over as an 8-bit image of `channels` channels: ImageLuma8 (1),
// ImageLumaA8 (2), ImageRgb8 (3) or ImageRgba8 (4), width x height.
//  1. channels outside 1..4: ValueError "raw_bytes_to_image: unsupported channel count {}".
//  2. allow_empty: only the MAX_PIXELS limit is checked (zero sides give an image
//     with no samples); otherwise CheckedDims::new_ and its error unchanged.
//  3. fewer than width*height*channels bytes: ValueError "raw_bytes_to_image:
//     expected {} bytes for {w}×{h}×{c}, got {len}".
//  4. a longer array is cut to exactly width*height*channels bytes.
// On failure the array is released.
std::expected<raster::dynamic::DynamicImage, error::VlmError> raw_bytes_to_image_with_empty(
    std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> bytes, std::size_t channels,
    bool allow_empty);
// The same for an array made for overwriting, which the caller has written in full.
// (A template, so that a braced list of bytes still means the vector above; defined
// for this one type.)
template <typename V>
    requires std::same_as<V, raster::samples::OverwriteVector<std::uint8_t>>
std::expected<raster::dynamic::DynamicImage, error::VlmError> raw_bytes_to_image_with_empty(
    std::uint32_t width, std::uint32_t height, V bytes, std::size_t channels, bool allow_empty);

}  // namespace vellum::image_utils
