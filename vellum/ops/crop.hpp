// Crop and border-crop kernels (vellum::ops::crop): whole pixels are copied out
// of a box; the logical mode is not consulted, so palette, "1", "I", "F" and the
// other modes carried by a layout move exactly like that layout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vellum/error.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::crop {

using error::VlmResult;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using ModeText = std::optional<std::string>;

// 8-bit crops whose output reaches this many bytes copy their rows on the
// data-parallel pool; smaller ones copy on the calling thread.
inline constexpr std::uint64_t PARALLEL_CROP_BYTES = 4u << 20;

// The box [left, right) x [upper, lower) of `image`.
//  - right < left: InternalError "crop pipeline width underflow after normalization";
//    lower < upper: InternalError "crop pipeline height underflow after normalization".
//  - a box reaching past the image: InternalError "crop pipeline box outside the
//    image" (the front end never queues one; the kernel still refuses to read
//    outside its input).
//  - 8-bit layouts: the output is validated with CheckedDims (zero sides and the
//    pixel limit give its DimensionError); other layouts copy through crop_imm.
VlmResult<DynamicImage> crop_box(const DynamicImage& image, std::uint32_t left, std::uint32_t upper,
                                 std::uint32_t right, std::uint32_t lower);

// `border` pixels off each side. ValueError "Coordinate 'right' is less than
// 'left'" when 2 * border exceeds the width, "Coordinate 'lower' is less than
// 'upper'" when it exceeds the height; a negative border is refused with
// ValueError "border must not be negative". A border of exactly half a side
// gives an image with that side 0.
VlmResult<DynamicImage> crop_border(const DynamicImage& image, std::int64_t border);

// Registry adapters for "Crop" and "CropBorder" ("expected Crop op" /
// "expected CropBorder op" for another operation).
VlmResult<DynamicImage> cpu_crop(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> cpu_crop_border(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::crop
