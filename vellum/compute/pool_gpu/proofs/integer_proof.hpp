// The bounded integer proof of an "F" resize: where the fixed-point table equals
// the CPU's f64 table and every partial sum of sample significands times weights
// is an integer of at most 53 bits, the CPU's f64 sums are exact, so the CPU and
// the shader's exact integer sum round the same value once to f32.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vellum/ops/vlm_resize.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::compute::pool_gpu {

using ops::vlm_resize::FilterCoeffs;

// The word of one output sample, or nothing when the bounds do not hold (a -0,
// subnormal or non-finite sample read, a partial sum beyond 2^53, a result
// outside the normal f32 range below the top binade).
std::optional<std::uint32_t> gpu_f_resize_integer_sample_bits(std::span<const std::uint32_t> words,
                                                              std::uint32_t width, std::uint32_t height,
                                                              const FilterCoeffs& table, std::size_t index,
                                                              bool horizontal, std::uint32_t line);
std::optional<std::vector<std::uint32_t>> gpu_f_resize_integer_pass_bits(std::span<const std::uint32_t> words,
                                                                         std::uint32_t width, std::uint32_t height,
                                                                         const FilterCoeffs& table,
                                                                         bool horizontal);

// One filtered "F" Resize proven by the bounds above on both axes.
bool gpu_f_resize_integer_is_exact(std::span<const pipeline::PipelineOp> ops,
                                   const raster::dynamic::DynamicImage& source,
                                   const std::optional<std::string>& mode);

}  // namespace vellum::compute::pool_gpu
