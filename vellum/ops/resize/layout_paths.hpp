// Resize building blocks that work on any pixel layout: the nearest-neighbour copy
// through index maps and the double-precision convolution used by the 16-bit and
// float layouts (each channel resampled at the layout's own precision).
#pragma once

#include <cstdint>
#include <vector>

#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::resize::layout_paths {

using raster::dynamic::DynamicImage;
using vlm_resize::FilterCoeffsF64;

// out(x, y) = src(cols[x], rows[y]), whole pixels, same layout. Every map entry is
// a valid index of the source.
DynamicImage nearest_copy(const DynamicImage& src, const std::vector<std::uint32_t>& cols,
                          const std::vector<std::uint32_t>& rows);
// The same for 4-byte pixels held outside a DynamicImage (the words of "F" and "I").
DynamicImage nearest_copy(const raster::dynamic::ImageRgba8& src, const std::vector<std::uint32_t>& cols,
                          const std::vector<std::uint32_t>& rows);

// Horizontal then vertical pass with double weights over the channels of a 16-bit
// or float layout (tags ImageLuma16 to ImageRgba32F); the intermediate is kept in
// the layout's sample type. A sum is the weights times samples added in tap order,
// each product rounded on its own. 16-bit results round half away from zero and
// saturate to [0, 65535]. Float results are narrowed to single precision. The
// result keeps the source layout.
// With `premultiply` (layouts with alpha only) colour is weighted by alpha
// (c * a / alpha_max) before the horizontal pass and divided back after the
// vertical one wherever the resampled alpha is above 0, so that transparent
// pixels lend no colour to their neighbours.
DynamicImage wide_convolve(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                           const FilterCoeffsF64& horizontal, const FilterCoeffsF64& vertical, bool premultiply);

// True for the 16-bit and float layouts.
bool is_wide_layout(raster::dynamic::DynamicTag tag) noexcept;

}  // namespace vellum::ops::resize::layout_paths
