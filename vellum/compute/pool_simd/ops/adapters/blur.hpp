// The vector backend's box and Gaussian blur adapters: "BoxBlur", "BoxBlurXY" and
// "GaussianBlur" on the 8-bit byte layouts, with the CPU kernel's parameters
// (box_params, gaussian_box_radius) and line rule. All passes along a row run in
// row buffers of its own, straight from the input (window sums for radii up to 4,
// prefix-sum differences beyond); the passes down the columns then run on strips
// of up to 256 byte columns gathered into buffers that stay in cache, 16 columns
// at a time. A radius whose weights need 64-bit sums runs the CPU's line rule
// line by line. Radius 0 (path "native-copy", byte layouts of 16 bytes or more)
// and small uniform images come back as copies. Records the path "vector" with
// the 16-byte blocks and the bytes of the last partial block of each row, per
// pass.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

VlmResult<DynamicImage> simd_box_blur(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_gaussian_blur(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
