// The vector backend's "Contrast": the mean grey m = min(trunc(s / n + 0.5), 255)
// of all pixels (grey layouts their grey byte, RGB and RGBA the rounded luma from
// the colour rows, "CMYK" the grey of its RGB colour), then the CPU's tables
// T(m (1 - f) + f v) for the colour bytes (alpha kept) or, on "CMYK", T(f v) for
// C, M, Y and T((1 - f)(255 - m) + f v) for K, applied by `native_lut_apply`.
// Layouts: the enhancement classifier's, at least 8 bytes.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

bool contrast_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);

VlmResult<DynamicImage> simd_contrast(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
