// The vector backend's "ExtractBand" (getchannel): one band of an 8-bit image as
// a grey image, the CPU kernel's bytes (vellum/ops/pixel_ops.hpp) for the bands
// the image has. Taken: the channel-operation layout (layouts.hpp), a band below
// its band count, a non-empty storage of exactly width x height x bands bytes.
// Telemetry: ceil(pixels / 16) vector blocks, path "vector"; buffers from
// POOL_FROM_BYTES on go a row per work item to the pool.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

bool extract_band_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);

VlmResult<DynamicImage> simd_extract_band(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
