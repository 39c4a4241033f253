// Nearest resizes of "I;16" family images on the GPU: a batch made only of them
// is admitted before the 8-bit checks, its samples travel as 16-bit texels
// (two bytes in the order of the mode) and come back as the same layout. The
// gather copies whole texels, so every sample is the CPU's.
#pragma once

#include <optional>

#include "vellum/compute/pool_gpu/batch.hpp"

namespace vellum::compute::pool_gpu {

// The admission of a batch of nearest `Resize` ops on an `ImageLuma16` image in
// the "I;16" family (or without a mode), with the largest pixel count as its
// capacity; nothing for any other batch (the usual checks decide), and a
// refusal for sizes past the batch capacity or the adapter's limits.
std::optional<Preflight> luma16_nearest_preflight(OpSpan ops, const DynamicImage& source, const ModeText& mode,
                                                  const gpu::DeviceLimits& limits);

// Whether a batch on an `ImageLuma16` image in the "I;16" family is made only of whole-texel copies and nearest resizes: `Transpose`,
// `Flip`, `Mirror`, `Crop`, `CropBorder`, `Offset`, `Duplicate` and nearest
// `Resize`. Each output texel is one source texel moved whole, so after the
// 16-bit upload and readback every sample is the CPU's.
bool luma16_geometry_supported(OpSpan ops, const DynamicImage& source, const ModeText& mode);
// The same test of the ops alone.
bool luma16_geometry_ops(OpSpan ops);

// Whether the batch is one `Paste` onto an `ImageLuma16` image. Its texels
// carry the samples as numbers (upload_batch_source), so the paste shader can
// weigh two samples through a mask as the CPU does; the pasted samples travel
// the same way.
bool luma16_paste_batch(OpSpan ops, const DynamicImage& source);

// The source's upload and the result's readback, in 16-bit texels for an
// `ImageLuma16` source (the sample in bytes 0 and 1, low byte first, whatever
// the mode's byte order) and in the standard texels otherwise.
VlmResult<void> upload_batch_source(const gpu::GpuInner& gpu, const gpu::BufferPool& set, const DynamicImage& source);
VlmResult<DynamicImage> readback_batch_result(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h,
                                              const gpu::StagingBuffer& staging, const DynamicImage& source);

}  // namespace vellum::compute::pool_gpu
