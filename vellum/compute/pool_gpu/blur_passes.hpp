// Box and Gaussian blurs on the GPU as the CPU computes them: n horizontal box
// passes, then n vertical ones, each reading the previous pass's output
// (GaussianBlur: three per axis with the extended box radius; BoxBlur with one
// radius: one per axis; BoxBlur with x and y radii: its pass count). Every pass
// binds the op's own parameter block, whose words are the two axes' (r, ww, fw)
// triples; one invocation owns a whole row or column, so the cost does not grow
// with the radius.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "vellum/compute/backend.hpp"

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

}  // namespace vellum::compute::pool_gpu
