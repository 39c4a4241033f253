// Transforms on the GPU through per-pixel geometry records: the host maps every
// output pixel to its source exactly as the CPU kernel does (the same coordinate
// maps, in double precision with the same fused steps) and writes the source
// index (nearest) or the clamped taps and binary64 fractions (bilinear,
// bicubic); the shader moves the word or interpolates in emulated binary64
// arithmetic. Filtered sampling is not run where the CPU premultiplies alpha
// around it (LA, RGBA) or takes its float path (F).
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
// an 8-bit storage, nearest sampling or a filtered one the CPU runs on the
// stored bytes as they are, a known method with the coefficients the CPU needs,
// and an output of 1 to GEOMETRY_RECORD_PIXEL_LIMIT pixels.
bool gpu_transform_records_admitted(const PipelineOp& op, raster::dynamic::DynamicTag storage, std::uint32_t w,
                                    std::uint32_t h, const ModeText& mode);

// The record table of an admitted Transform on a w x h image: word 0 the fill
// texel, word 1 the zero texel (both as the upload packs a pixel of the
// storage), then 13 words per output pixel, row-major: word 0 the kind (0 fill,
// 1 nearest sample, 2 zero, 3 bilinear, 4 bicubic); for a nearest sample word 1
// is the source index x + y * w; for a filtered one words 1-4 are the clamped
// columns x0 - 1 .. x0 + 2, words 5-8 the clamped rows y0 - 1 .. y0 + 2 times w,
// words 9-10 and 11-12 the fractions dx and dy as binary64 (low word first).
// ValueError for an op the records do not admit.
VlmResult<std::vector<std::uint32_t>> gpu_transform_geometry_words(const PipelineOp& op,
                                                                   raster::dynamic::DynamicTag storage,
                                                                   std::uint32_t w, std::uint32_t h,
                                                                   const ModeText& mode);

// The pipeline of the records pass (compiled on first use).
VlmResult<std::shared_ptr<const gpu::CachedPipeline>> resolve_transform_geometry(const gpu::GpuInner& gpu);

}  // namespace vellum::compute::pool_gpu
