// Exact "F" and "I" resizes on the GPU: admitted for a batch of one filtered
// Resize only when the host has replayed the typed shaders' arithmetic on this
// very image and found every output word equal to the CPU's; then planned as
// split-f64 table passes of the typed resize shaders.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/resample_passes.hpp"

namespace vellum::compute::pool_gpu {

// Control codes of the typed resize shaders.
inline constexpr std::uint32_t TYPED_F_CONSTANT = 2;   // every output is one word
inline constexpr std::uint32_t TYPED_LUMA16_EXACT = 10;  // exact sum of 16-bit values, the CPU's store
inline constexpr std::uint32_t TYPED_I_EXACT = 11;     // exact integer sum, rounded half away from zero
inline constexpr std::uint32_t TYPED_F_ORDERED = 12;   // ordered binary64 accumulation

struct TypedResizeAdmission {
    std::uint32_t code = 0;      // 0: not admitted
    std::uint32_t constant = 0;  // the word of TYPED_F_CONSTANT
};

// For a batch of one filtered Resize: an "F" image of one finite word (not -0) is
// that word everywhere, as the CPU fills it; another "F" image needs its ordered
// binary64 replay to hold, an "I" image its exact integer replay. Tables with a
// row of more than 16,384 taps are left to the CPU (the passes are not tiled).
TypedResizeAdmission gpu_typed_resize_admitted(OpSpan ops, const raster::dynamic::DynamicImage& source,
                                               const ModeText& mode);

// The passes of such a Resize from w x h (an axis that keeps its size has none).
// `mode_code` is the shader mode code (5 "I;16" family, 7 "I", 8 "F"), `control` the admitted
// code. Errors: the split-f64 table limits, "GPU buffer capacity {} < output
// image size {}", pipeline errors.
VlmResult<std::vector<GpuPass>> plan_typed_resize_passes(const gpu::GpuInner& gpu, std::uint32_t w, std::uint32_t h,
                                                         std::uint32_t tw, std::uint32_t th, std::uint8_t filter,
                                                         std::uint32_t mode_code, std::uint32_t control,
                                                         std::uint32_t constant, std::uint32_t capacity);

// The admission of a batch of one filtered Resize of an `ImageLuma16` image in
// the "I;16" family (or without a mode) whose exact replay holds, ahead of the
// 8-bit checks (its samples travel as 16-bit texels); nothing otherwise (the
// usual checks then keep it on the CPU with their reason).
std::optional<Preflight> luma16_typed_preflight(OpSpan ops, const raster::dynamic::DynamicImage& source,
                                                const ModeText& mode, const gpu::DeviceLimits& limits);

}  // namespace vellum::compute::pool_gpu
