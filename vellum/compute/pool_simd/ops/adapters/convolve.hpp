// The vector backend's convolution adapters: "Filter3x3" and "Filter5x5" on the
// 8-bit filter layouts (every channel filtered alike) and on "I" images (one i32
// sample per pixel), through the convolution row kernels, in the CPU kernel's
// f32 arithmetic. The border of width size / 2 keeps the input's pixels; an image
// without an interior comes back as a copy. Records the path "vector" with the
// 16-byte blocks (four i32 samples for "I") and the bytes (samples) of the last
// partial block of each row.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_filter3x3(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_filter5x5(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
