// The CPU kernel of sharpness enhancement (vellum::ops::sharpness), registered under
// "Sharpness": the image blended with a smoothed copy of itself, out = T((1 - f) S +
// f W), the two products rounded separately (T as in enhance_kernels.hpp).
//
// S is W with every interior pixel replaced by the 3 x 3 smoothing with weights 1 1 1
// / 1 5 1 / 1 1 1 over 13, computed in f32 without fused multiply-adds, in a fixed
// order (the row below, plus 0.5, the own row, the row above) and truncated; the
// first and last rows and columns, and images narrower or lower than 3, keep W.
//
// W is, on mode "CMYK", the four samples of the RGBA storage; otherwise the input in
// its 8-bit layout (wide storage narrowed), whose colour samples are smoothed and
// blended while an alpha sample is kept. The result has W's layout.
#pragma once

#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::sharpness {

using kernel_frame::DynamicImage;
using kernel_frame::ModeText;
using kernel_frame::PipelineOp;
using kernel_frame::VlmResult;

VlmResult<DynamicImage> cpu_sharpness(const DynamicImage& input, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::ops::sharpness
