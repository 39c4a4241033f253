// 3D colour lookup table kernel (vellum::ops::color3dlut): the CPU adapter of
// Color3DLut. Every pixel's R, G and B select a cell of the table's grid and the
// output channels are interpolated trilinearly in fixed point: table entries as
// i16 in units of 1/4080, 15-bit interpolation weights, each interpolation kept to
// 16 bits.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::color3dlut {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

// One table entry as i16 in units of 1/4080: rounded half away from zero in f32,
// saturated, NaN 0.
std::int16_t table_entry_to_i16(double v) noexcept;

// The Color3DLut kernel. Result ImageRgb8 for target "RGB", ImageRgba8 for "RGBA"
// and "CMYK"; the input's layout is not restored. A 3-channel table keeps the
// input's alpha (or K) as fourth byte when the source mode is "RGBA" or "CMYK".
VlmResult<DynamicImage> cpu_color3dlut(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::color3dlut
