// The RemapPalette kernel (vellum::ops::palette_remap): renumbers palette indices.
// Entry k of the order names the old index that becomes index k.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "vellum/error.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::palette_remap {

using error::VlmResult;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using ModeText = std::optional<std::string>;

// The old-index -> new-index table of an order: all 0, then table[order[k]] = k
// for k below min(len, 256) in increasing order (a later entry naming the same
// old index wins; indices the order does not name map to 0).
std::array<std::uint8_t, 256> remap_table(std::span<const std::uint8_t> order);

// Maps the index bytes of `src` through the table of `order`: a "P" or
// ImageLuma8 source gives an ImageLuma8 image; any other source maps the three
// bytes of its to_rgb8 view and is given back its own layout.
DynamicImage remap_palette(const DynamicImage& src, std::span<const std::uint8_t> order, const ModeText& mode);

// The registry adapter for "RemapPalette" (ValueError "expected RemapPalette op").
VlmResult<DynamicImage> cpu_remap_palette(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::palette_remap
