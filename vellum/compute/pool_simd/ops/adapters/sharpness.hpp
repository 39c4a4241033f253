// The vector backend's "Sharpness": the image blended with its 3 x 3 smoothing
// with the CPU kernel's bytes (vellum/ops/sharpness.hpp), on the enhancement
// layouts of at least 3 x 3 pixels and a finite factor. Interior bytes are
// smoothed 16 at a time in f32; every colour byte is blended in f64 lanes, alpha
// kept. Records the path "vector" with the 16-byte blocks and tail bytes of the
// blend.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_sharpness(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
