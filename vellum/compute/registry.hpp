// The kernel registry (vellum::compute::registry): the one table through which every
// backend finds the code of a pending operation. Each registry key (the text
// `variant_key` gives for an operation kind; both box-blur kinds share "BoxBlur") maps
// to its GPU shader, its CPU kernel adapter and its SIMD kernel adapter.
//
// The table is built once, on first use. Kernels belong to the operation subsystems
// and attach to their keys: the built-in ones are listed in registry_kernels.cpp and
// attached while the table is built; `attach_cpu_adapter` / `attach_simd_adapter`
// (and `set_draw_batch_executor`) attach one later. An operation whose key has no CPU
// adapter yet is refused by the CPU backend with "CPU: no native impl for {key}".
// The keys, their order and their shader files come from the operation list
// (vellum/pipeline/op_list.hpp); binding lists name keys through `RegistryKey`, so a
// misspelt key fails the build.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <span>
#include <string_view>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/registry/gpu_params.hpp"
#include "vellum/compute/registry_key.hpp"
#include "vellum/pipeline/op_list.hpp"

namespace vellum::compute::registry {

using gpu_params::extract_params;
using gpu_params::gpu_blend_alpha_params;
using gpu_params::gpu_brightness_factor_int;
using gpu_params::gpu_chops_affine_params;
using gpu_params::gpu_color_saturation_factor_int;
using gpu_params::gpu_contrast_factor_int;
using gpu_params::gpu_filter_kernel_is_exact;
using gpu_params::gpu_filter_rational_denominator;
using gpu_params::gpu_shader_contract_is_supported;
using gpu_params::gpu_sharpness_factor_int;
using gpu_params::separable_box_blur_params_f32;
using gpu_params::separable_gaussian_blur_params;

using CpuKernelAdapter = VlmResult<DynamicImage> (*)(const DynamicImage& image, const PipelineOp& op,
                                                     const ModeText& mode);
using SimdKernelAdapter = CpuKernelAdapter;
// Draws a run of two or more drawing operations onto one canvas (a copy of `image`).
using DrawBatchExecutor = VlmResult<DynamicImage> (*)(const DynamicImage& image, OpSpan run, const ModeText& mode);

// The keys in registry order, derived from the operation list.
using pipeline::op_list::REGISTRY_KEY_COUNT;
using pipeline::op_list::REGISTRY_KEYS;

struct VariantEntry {
    std::string_view shader_file;
    std::string_view shader_source;  // embedded WGSL text; empty for a key whose shader is not built yet
    std::atomic<CpuKernelAdapter> cpu{nullptr};
    std::atomic<SimdKernelAdapter> simd{nullptr};
};

// A kernel the table attaches when it is built. The key is checked at compile time
// (see registry_key.hpp): `{"Invert", &cpu_invert}` or `{OpKind::Invert, &cpu_invert}`.
struct AdapterBinding {
    constexpr AdapterBinding(RegistryKey k, CpuKernelAdapter a) noexcept : key(k), adapter(a) {}
    std::string_view key;
    CpuKernelAdapter adapter;
};

// The shader file name of a key, from the operation list: the key in snake case plus
// ".wgsl", with the list's replacements ("Resize" → "resize_nearest.wgsl",
// "Filter3x3" → "filter_3x3.wgsl", "Color3DLut" → "color_3dlut.wgsl", every "Draw…"
// → "draw.wgsl"); empty for an unknown key.
constexpr std::string_view shader_file_for_key(std::string_view key) noexcept {
    const std::size_t row = pipeline::op_list::row_of_key(key);
    return row < pipeline::op_list::OP_KIND_COUNT ? pipeline::op_list::OP_ROWS[row].shader_file.view()
                                                  : std::string_view{};
}

// The entry of a key (exact, case-sensitive), or nullptr; the registry's build error
// when it failed to build.
VlmResult<const VariantEntry*> lookup(std::string_view key);

VlmResult<bool> cpu_supports(const PipelineOp& op);
VlmResult<bool> simd_supports(const PipelineOp& op);
VlmResult<bool> gpu_supports(const PipelineOp& op);
// Runs the op's CPU adapter. ValueError "CPU: unknown op {key}" / "CPU: no impl for {key}".
VlmResult<DynamicImage> execute_cpu(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);
// Runs the op's SIMD adapter. NotImplementedError "SIMD does not support {key}" when none.
VlmResult<DynamicImage> execute_simd(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);

// Attach (or, with nullptr, detach) a kernel. InternalError "CPU key not registered: {key}"
// or "SIMD key not registered: {key}" for an unknown key.
VlmResult<void> attach_cpu_adapter(std::string_view key, CpuKernelAdapter adapter);
VlmResult<void> attach_simd_adapter(std::string_view key, SimdKernelAdapter adapter);
// Attaches every binding in order; stops at the first unknown key.
VlmResult<void> attach_cpu_adapters(std::span<const AdapterBinding> bindings);

void set_draw_batch_executor(DrawBatchExecutor executor);
DrawBatchExecutor draw_batch_executor();

// The kernels attached while the table is built (registry_kernels.cpp).
std::span<const AdapterBinding> builtin_cpu_adapters();
std::span<const AdapterBinding> builtin_simd_adapters();
DrawBatchExecutor builtin_draw_batch_executor();

}  // namespace vellum::compute::registry
