// Quantize front end (vellum::ops::quantize): an image turned into a palette ("P")
// image at once, on the calling thread, either with an adaptive palette of a given
// size (median cut, maximum coverage with optional k-means, fast octree) or by
// mapping onto the palette of a given palette image. Nothing is queued.
#pragma once

#include <cstdint>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::quantize {

using error::VlmResult;
using image::Image;

// `method`: 0 median cut, 1 maximum coverage, 2 fast octree, 3 refused (an outside
// quantiser this system does not have); any other value selects median cut, except
// for images stored as RGBA (8-bit, 16-bit or float four-channel storage, or an
// explicit "RGBA"), which only the octree takes. The result is a pipeline image over
// the index plane with exactly `colors` palette entries (and a palette alpha from
// the octree on RGBA images). ValueError "bad number of colors" for 0 or above 256,
// before the image is evaluated.
VlmResult<Image> quantize(const Image& image, std::uint32_t colors, std::uint32_t kmeans, std::uint32_t method);

// The image's colours mapped to the nearest of the first 256 entries of the palette
// image's palette, optionally with Floyd-Steinberg error diffusion. The result keeps
// every palette byte and the palette alpha of the palette image. DimensionError for
// a zero side or more than MAX_PIXELS pixels.
VlmResult<Image> quantize_to_palette(const Image& image, const Image& palette_image, bool diffuse);

}  // namespace vellum::ops::quantize
