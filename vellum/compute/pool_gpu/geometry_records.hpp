// Transforms on the GPU through per-pixel geometry records: the host maps every
// output pixel to its source exactly as the CPU kernel does (the same coordinate
// maps, in double precision with the same fused steps) and the shader only
// moves the selected words. Only nearest sampling is run this way; a filtered
// transform stays on the CPU.
#pragma once

#include <cstdint>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"

namespace vellum::compute::pool_gpu {

// Output pixels a record table may cover: 13 words each plus the two fill
// words stay within the 134,217,728-byte storage binding of the device.
inline constexpr std::uint64_t GEOMETRY_RECORD_PIXEL_LIMIT = 2581110;
inline constexpr std::size_t GEOMETRY_RECORD_WORDS = 13;

// Whether the CPU samples this Transform by nearest neighbour: filter 0, or a
// "P", "1" or "I" image (whose samples must not be blended).
bool gpu_transform_uses_nearest(const ModeText& mode, std::uint8_t filter) noexcept;

// Whether a Transform on a w x h image of this storage runs through the records:
// an 8-bit storage, nearest sampling, a known method with the coefficients the
// CPU needs, and an output of 1 to GEOMETRY_RECORD_PIXEL_LIMIT pixels.
bool gpu_transform_records_admitted(const PipelineOp& op, raster::dynamic::DynamicTag storage, std::uint32_t w,
                                    std::uint32_t h, const ModeText& mode);

// The record table of an admitted Transform on a w x h image: word 0 the fill
// texel, word 1 the zero texel (both as the upload packs a pixel of the
// storage), then 13 words per output pixel, row-major: word 0 the kind (0 fill,
// 1 sample, 2 zero) and, for a sample, word 1 the source index x + y * w; the
// other words stay 0. ValueError for an op the records do not admit.
VlmResult<std::vector<std::uint32_t>> gpu_transform_geometry_words(const PipelineOp& op,
                                                                   raster::dynamic::DynamicTag storage,
                                                                   std::uint32_t w, std::uint32_t h,
                                                                   const ModeText& mode);

// The pipeline of the records pass (compiled on first use).
VlmResult<std::shared_ptr<const gpu::CachedPipeline>> resolve_transform_geometry(const gpu::GpuInner& gpu);

}  // namespace vellum::compute::pool_gpu
