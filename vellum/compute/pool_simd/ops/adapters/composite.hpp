// The vector backend's "CompositeModule" (image_composite) and "AlphaComposite"
// (alpha_composite, image_alpha_composite), with the CPU kernels' bytes
// (vellum/ops/combine_kernels.hpp, vellum/ops/paste_kernels.hpp).
//
// Composite: the result starts as the second image (its size) and, where the
// input, the second image and the mask all reach, each sample becomes
// (m·a + (255 − m)·b + 127) / 255 with m the mask's grey ("1", "L") or alpha
// ("LA", "RGBA", "RGBa"). Taken on the 8-bit storages "L" (and "1", "P" as
// stored indices), "LA", "RGB" and "RGBA" when admission's composite plan takes
// the case; "L" is mixed as one band (the CPU mixes its RGB replication and keeps
// the first band, the same bytes).
//
// Alpha composite: the integer "over" operator on "LA" or "RGBA" pairs of one
// size, 8 pixels or more (fewer stay on the CPU's scalar control); a pixel whose
// overlay alpha is 0 keeps all its background bytes.
//
// Telemetry: composite, path "vector", per mixed row a vector block per 16 bytes,
// one for a further 8 and one for a final partial block (whose bytes are the
// tail), then the copy of the second image in 16-byte blocks and its remainder;
// alpha composite, floor(width / 8) 8-pixel groups x height vector blocks (path
// "vector", or "scalar-control" when there are none) and (width mod 8) x height
// tail pixels.
// Images from POOL_FROM_BYTES on go a row per work item to the pool.
#pragma once

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

bool composite_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);
VlmResult<DynamicImage> simd_composite(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

bool alpha_composite_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);
VlmResult<DynamicImage> simd_alpha_composite(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
