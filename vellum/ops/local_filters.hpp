// The two filters computed on the spot rather than queued
// (vellum::ops::local_filters): the mode filter and the unsharp mask. Each
// materialises the image (running its pending operations) and returns a new,
// already computed image; the source is unchanged.
#pragma once

#include <cstdint>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::local_filters {

using error::VlmResult;
using image::Image;

// Every sample becomes the most frequent value of its channel in the window of
// margin size/2 (a negative size gives 0) clipped to the image, ties to the
// smaller value, when that value occurs more than twice; otherwise it is kept.
// Palette images keep their palette (a "PA" source gives "P"); other images keep
// their explicit mode. Wide storage is narrowed to 8 bits first.
VlmResult<Image> mode_filter(const Image& image, std::int64_t size);

// s + (s - g) * percent / 100 (the product wrapping in 32 bits, the division
// truncating, the result clamped to 0..255) where |s - g| > threshold, else s,
// with g the image blurred by GaussianBlur(radius). The result's mode is the one
// its 8-bit layout implies.
VlmResult<Image> unsharp_mask(const Image& image, float radius, std::int32_t percent, std::uint8_t threshold);

}  // namespace vellum::ops::local_filters
