// The vector backend's "Color3DLut": the CPU's table entries (`table_entry_to_i16`)
// widened to int32 once per call, then the colour rows' trilinear interpolation
// with the table's channels in the lanes of one vector (kernels/colour_rows.hpp).
// Sources: RGB storage for an "RGB" table source, RGBA storage for "RGBA" and
// "CMYK"; targets "RGB" (RGB storage) and "RGBA"/"CMYK" (RGBA storage); grids of 2
// to 65 per axis, 3 or 4 channels, at least 8 pixels (the admission rule).
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_color3dlut(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
