// The vector backend's "BlendModule" (image_blend): one_minus·a + alpha·b in f64,
// clamped and truncated, with the CPU kernel's bytes (vellum/ops/combine_kernels.hpp).
//
// Taken: an 8-bit input whose storage has the band count its mode names ("L",
// "LA", "RGB", "RGBA" and the modes they carry; not "1", "P", "PA"), a second
// image of such a mode with the same band count and size, a finite alpha. The CPU
// blends "L" through its RGB replication and brings the grey back, which is the
// grey blend itself: here "L" is blended as one band. Admission asks the same
// and is narrower on 1 to 7 bytes in all (kept on the CPU).
//
// Telemetry: ceil(row / 16) x height vector blocks, path "vector"; buffers from
// POOL_FROM_BYTES on go a row per work item to the pool.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

bool blend_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);

VlmResult<DynamicImage> simd_blend(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
