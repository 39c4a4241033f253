// Exact "F" and "I" resizes on the GPU: admitted for a batch of one filtered
// Resize only when the host has replayed the typed shaders' arithmetic on this
// very image and found every output word equal to the CPU's; then planned as
// split-f64 table passes of the typed resize shaders.
#pragma once

#include <cstdint>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"
#include "vellum/compute/pool_gpu/resample_passes.hpp"

namespace vellum::compute::pool_gpu {

// True when the batch is one filtered Resize of an "F" image whose ordered
// binary64 replay holds, or of an "I" image whose exact integer replay holds.
bool gpu_typed_resize_admitted(OpSpan ops, const raster::dynamic::DynamicImage& source, const ModeText& mode);

// The passes of such a Resize from w x h (an axis that keeps its size has none).
// `mode_code` is the shader mode code (7 "I", 8 "F"). Errors: the split-f64
// table limits, "GPU buffer capacity {} < output image size {}", pipeline errors.
VlmResult<std::vector<GpuPass>> plan_typed_resize_passes(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h,
                                                         std::uint32_t tw, std::uint32_t th, std::uint8_t filter,
                                                         std::uint32_t mode_code, std::uint32_t capacity);

}  // namespace vellum::compute::pool_gpu
