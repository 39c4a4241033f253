// Host replay of the "I;16" family resize shader path: the exact split-f64 sum of
// the 16-bit values rounded once to f32 and stored by the shader's byte rule,
// against the CPU's own 16-bit resize (products then additions in f64, rounded
// half away from zero and saturated). Every "I;16" mode holds its samples as
// numbers, so they are read and compared as they are.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vellum/compute/pool_gpu/proofs/replays.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::compute::pool_gpu {

// One output value: the model's (nothing when undecidable), the CPU's, proven or not.
struct Luma16Replay {
    std::optional<std::uint16_t> model;
    std::uint16_t cpu = 0;
    bool ok = false;
};

// The 16-bit word the shader stores for its f32 result v: r = trunc(v +- 0.5) in
// f32, low byte clamp(r mod 256), high byte clamp(r div 256) (truncating).
std::uint16_t gpu_luma16_store(float v) noexcept;
// The CPU's stored value of a sum.
std::uint16_t cpu_luma16_store(double v) noexcept;

Luma16Replay gpu_luma16_f64_sample(std::span<const std::uint16_t> values, std::uint32_t width,
                                   std::uint32_t height, const FilterCoeffsF64& table, std::size_t index,
                                   bool horizontal, std::uint32_t line);
std::optional<std::vector<std::uint16_t>> gpu_luma16_f64_pass(std::span<const std::uint16_t> values,
                                                              std::uint32_t width, std::uint32_t height,
                                                              const FilterCoeffsF64& table, bool horizontal);

// One filtered Resize of a 16-bit single-channel image in an "I;16" mode (or none).
bool gpu_luma16_resize_f64_is_exact(std::span<const pipeline::PipelineOp> ops,
                                    const raster::dynamic::DynamicImage& source,
                                    const std::optional<std::string>& mode);

}  // namespace vellum::compute::pool_gpu
