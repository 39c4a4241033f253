// Box and Gaussian blurs on the GPU as the CPU computes them: n horizontal box
// passes, then n vertical ones, each reading the previous pass's output
// (GaussianBlur: three per axis with the extended box radius; BoxBlur with one
// radius: one per axis; BoxBlur with x and y radii: its pass count). One
// invocation owns a whole row or column, so the cost does not grow with the
// radius.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"

namespace vellum::compute::pool_gpu {

// The pass count per axis and each axis's words (r, ww, fw), the CPU's box
// parameters of its f32 radius; nothing for an op that is no blur, or a blur the
// passes cannot run (a radius that is not finite, negative or beyond 64, an
// extended Gaussian radius beyond 64, a pass count outside 1..3).
struct BlurWords {
    std::uint32_t passes = 0;
    std::array<std::uint32_t, 3> x{}, y{};
};
std::optional<BlurWords> gpu_blur_words(const PipelineOp& op);

// Whether an op is a blur (GaussianBlur or BoxBlur of either form).
bool is_blur_op(const PipelineOp& op) noexcept;

// A blur ready to encode: the two pass pipelines and a uniform buffer with the
// horizontal pass's parameter block, then the vertical pass's.
struct BlurPasses {
    std::shared_ptr<const gpu::CachedPipeline> horizontal, vertical;
    std::uint32_t passes = 0, width = 0, height = 0;
    gpu::Object params;
};

// Compiles the two passes (on first use) and writes their parameter blocks for a
// w x h image; nothing for an op that is no blur. ValueError for a blur the
// passes cannot run (the preflight admits none).
VlmResult<std::optional<BlurPasses>> prepare_blur_passes(const gpu::GpuInner& gpu, const PipelineOp& op,
                                                         std::uint32_t w, std::uint32_t h, std::uint32_t mode_code);

// Encodes the 2 x passes dispatches, each reading the buffer the last one wrote
// (`in_a` says which of a and b holds the current image, and is updated).
// Returns the number of dispatches.
VlmResult<std::uint64_t> encode_blur_passes(const gpu::GpuInner& gpu, void* pass, const BlurPasses& blur, void* buf_a,
                                            void* buf_b, bool& in_a);

}  // namespace vellum::compute::pool_gpu
