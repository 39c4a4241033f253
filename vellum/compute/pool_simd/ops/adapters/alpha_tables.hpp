// premultiply_alpha's and unpremultiply_alpha's bytes (vellum/ops/premultiply.hpp)
// read from tables of all 65,536 (colour, alpha) pairs, built once per process
// from the CPU's own byte functions: the vector geometry adapters premultiply
// their source into a buffer of their own and unpremultiply each tile of the
// result while it is in cache, instead of two whole-image copies computed byte
// by byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// `pixels` pixels of `channels` bytes (2 or 4, alpha last) from `src`
// premultiplied into `dst` (the same place or places that do not overlap).
void premultiply_pixels_by_table(const std::uint8_t* src, std::uint8_t* dst, std::size_t pixels,
                                 std::size_t channels) noexcept;

// In place: each colour byte c of a pixel with alpha a becomes
// unpremultiply_byte(c, a) (c itself where a is 0).
void unpremultiply_pixels_by_table(std::uint8_t* data, std::size_t pixels, std::size_t channels) noexcept;

// The pixels of `bytes` (of `channels` bytes, 2 or 4) premultiplied into a new
// buffer, split over the pool for large images.
raster::samples::OverwriteVector<std::uint8_t> premultiplied_copy(std::span<const std::uint8_t> bytes,
                                                                  std::size_t channels);

}  // namespace vellum::compute::pool_simd::ops::adapters
