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

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"

namespace vellum::compute::pool_gpu {

// Whether an op is a blur (GaussianBlur or BoxBlur of either form).
bool is_blur_op(const PipelineOp& op) noexcept;

// The passes per axis of a blur the box passes run exactly, or nothing (an op
// that is no blur, a radius that is not finite, negative or beyond 64, an
// extended Gaussian radius beyond 64, a pass count outside 1..3).
std::optional<std::uint32_t> gpu_blur_pass_count(const PipelineOp& op);

// A blur ready to encode: the two pass pipelines and the passes per axis.
struct BlurPasses {
    std::shared_ptr<const gpu::CachedPipeline> horizontal, vertical;
    std::uint32_t passes = 0, width = 0, height = 0;
};

// Compiles the two passes (on first use) for a w x h image; nothing for an op
// that is no blur. ValueError for a blur the passes cannot run (the preflight
// admits none).
VlmResult<std::optional<BlurPasses>> prepare_blur_passes(const gpu::GpuInner& gpu, const PipelineOp& op,
                                                         std::uint32_t w, std::uint32_t h);

// Encodes the 2 x passes dispatches, each binding the op's parameter block and
// reading the buffer the last one wrote (`in_a` says which of a and b holds the
// current image, and is updated). Returns the number of dispatches.
VlmResult<std::uint64_t> encode_blur_passes(const gpu::GpuInner& gpu, void* pass, const BlurPasses& blur,
                                            gpu::BindingResource params, void* buf_a, void* buf_b, bool& in_a);

}  // namespace vellum::compute::pool_gpu
