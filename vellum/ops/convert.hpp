// The Convert kernel (vellum::ops::convert): per-pixel conversion of any storage
// layout to the nine direct targets "L", "LA", "RGB", "RGBA", "CMYK", "YCbCr",
// "HSV", "I" and "F". The palette targets "P" and "1" need the convert front end
// (palettes, dithering) and are refused here.
//
// The source is read through the 8-bit views of the raster layer (to_rgb8,
// to_rgba8, to_luma8); the fixed-point and single-precision formulas are exact,
// so every backend can reproduce them bit for bit.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "vellum/error.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::convert {

using error::VlmResult;
using pipeline::ConvertMode;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;

// The logical mode that rides along with the storage; nothing when the layout is
// the mode.
using ModeText = std::optional<std::string>;

// Converts `src` to `target`. `mode` is the source's logical mode ("RGBX" makes
// the fourth byte padding rather than alpha). ValueError "deferred conversion
// mode must be materialized first" for "P", "1" and any code above 8.
VlmResult<DynamicImage> convert_image(const DynamicImage& src, ConvertMode target, const ModeText& mode);

// The registry adapter for "Convert": ValueError "expected Convert op" for any
// other operation, otherwise convert_image with the op's target.
VlmResult<DynamicImage> cpu_convert(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

// The YCbCr lookup tables, built once per process: entry v of the table for
// coefficient c is trunc((v * c) * 64.0 + 0.5) in double. Index order:
// 0.299, 0.587, 0.114, -0.16874, -0.33126, 0.5, -0.41869, -0.08131.
using YcbcrTable = std::array<std::int32_t, 256>;
const std::array<YcbcrTable, 8>& ycbcr_tables();

// Single-pixel forms of the formulas, shared with the tests.
std::array<std::uint8_t, 3> rgb_to_ycbcr(std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::array<std::uint8_t, 3> rgb_to_hsv(std::uint8_t r, std::uint8_t g, std::uint8_t b);
std::int32_t rgb_to_i(std::uint8_t r, std::uint8_t g, std::uint8_t b);
float rgb_to_f(std::uint8_t r, std::uint8_t g, std::uint8_t b);

}  // namespace vellum::ops::convert
