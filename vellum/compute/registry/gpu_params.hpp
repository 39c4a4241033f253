// What a GPU shader may run exactly, and the parameter words it reads. Each factor or
// weight test tries every 8-bit input (or pair of inputs) and accepts a parameter only
// when the shader's integer or single-precision form gives the same bytes as the CPU
// kernel's double-precision formula. All functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <tuple>
#include <utility>
#include <vector>

#include "vellum/pipeline.hpp"

namespace vellum::compute::registry::gpu_params {

using BoxParams = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;  // radius, weight, edge term

std::optional<std::uint32_t> gpu_brightness_factor_int(double f);
std::optional<std::int32_t> gpu_contrast_factor_int(double f);
std::optional<std::uint32_t> gpu_color_saturation_factor_int(double f);
std::optional<std::uint32_t> gpu_sharpness_factor_int(double f);
std::optional<float> gpu_blend_alpha_params(double alpha);
std::optional<std::pair<float, float>> gpu_chops_affine_params(bool subtract, double scale, double offset);
BoxParams separable_gaussian_blur_params(float radius);
std::optional<BoxParams> separable_box_blur_params_f32(float radius);
bool gpu_filter_kernel_is_exact(std::span<const float> kernel, float scale, float offset);
bool gpu_filter_rational_denominator(std::span<const float> kernel, float scale, float offset);
bool gpu_shader_contract_is_supported(const pipeline::PipelineOp& op);
std::vector<std::uint32_t> extract_params(const pipeline::PipelineOp& op);

// The angle the rotate shader works with: degrees × −π/180 (radians, turned to the
// image's clockwise-down axes).
inline constexpr double ROTATE_RADIANS_PER_DEGREE = -0.017453292519943295;

}  // namespace vellum::compute::registry::gpu_params
