// Box and Gaussian blurs on the GPU as the CPU computes them: n horizontal box
// passes, then n vertical ones, each reading the previous pass's output
// (GaussianBlur: three per axis with the extended box radius; BoxBlur with one
// radius: one per axis; BoxBlur with x and y radii: its pass count). Every pass
// binds the op's own parameter block, whose words are the two axes' (r, ww, fw)
// triples; one invocation owns a whole row or column, so the cost does not grow
// with the radius.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"

namespace vellum::compute::pool_gpu {

// Whether an op is a blur (GaussianBlur or BoxBlur of either form).
bool is_blur_op(const PipelineOp& op) noexcept;

// The passes per axis of a blur the box passes run exactly, or nothing (an op
// that is no blur, a radius that is not finite, negative or beyond 64, an
// extended Gaussian radius beyond 64, a pass count outside 1..3).
std::optional<std::uint32_t> gpu_blur_pass_count(const PipelineOp& op);

// One dispatch of a blur on a w x h image: its internal variant key and shader
// file, and its grid (one invocation per row, or per column, laid along x).
struct BlurPass {
    std::string_view key, file;
    std::uint32_t grid_w = 0, grid_h = 0;
};
// The dispatches of a blur, in order (n across, then n down), each binding the
// input, the output and the op's parameter block and feeding the next; nothing
// for an op the passes do not run.
std::optional<std::vector<BlurPass>> gpu_blur_pass_plan(const PipelineOp& op, std::uint32_t w, std::uint32_t h);

// A blur ready to encode: its dispatches with their compiled pipelines.
struct BlurPasses {
    std::vector<BlurPass> plan;
    std::vector<std::shared_ptr<const gpu::CachedPipeline>> pipelines;
};

// Compiles the passes (on first use) for a w x h image; nothing for an op that
// is no blur. ValueError for a blur the passes cannot run (the preflight
// admits none).
VlmResult<std::optional<BlurPasses>> prepare_blur_passes(const gpu::GpuInner& gpu, const PipelineOp& op,
                                                         std::uint32_t w, std::uint32_t h);

// Encodes the dispatches, each binding the op's parameter block and reading the
// buffer the last one wrote (`in_a` says which of a and b holds the
// current image, and is updated). Returns the number of dispatches.
VlmResult<std::uint64_t> encode_blur_passes(const gpu::GpuInner& gpu, void* pass, const BlurPasses& blur,
                                            gpu::BindingResource params, void* buf_a, void* buf_b, bool& in_a);

}  // namespace vellum::compute::pool_gpu
