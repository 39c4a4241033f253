// Which neighbourhood filters the GPU shaders run exactly: convolution kernels
// whose single-precision sums stay exact, rank windows of odd sizes up to 15,
// and the integer ("I") convolution batches.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_gpu {

// The per-op check of a neighbourhood filter's parameters (true for every other
// op), which gpu_operation_is_safe applies to these kinds: Filter3x3 and
// Filter5x5 need kernels the registry proves exact (integral offset, every
// weight over the scale finite, 255 x the weights' absolute sum plus the offset
// within 2^24); the rank family an odd size from 1 to 15; the blurs the
// separable passes run exactly (gpu_blur_pass_count).
bool gpu_neighbourhood_op_is_safe(const PipelineOp& op);

// Whether a batch on an "I" image (one signed 32-bit sample per pixel in
// ImageRgba8) is convolutions the integer path computes exactly: at least one
// Filter3x3 or Filter5x5, only those and 32-bit PutData otherwise, each with an
// integral offset in the i32 range, a finite non-zero scale, and
// |offset| + (sum of |weight / scale|) x (2^31 - 1) + 1 below the largest f32.
bool gpu_int_filter_is_supported(OpSpan ops, const DynamicImage& source);

}  // namespace vellum::compute::pool_gpu
