/*
 * Decides whether a blur op can run as GPU box passes, how many passes per axis, and which
 * dispatches to record. gpu_blur_pass_count screens the op's radius or pass count, checking
 * GaussianBlur through its extended box radius, and yields nothing for anything the passes cannot
 * run. gpu_blur_pass_plan turns that count into n horizontal dispatches followed by n vertical
 * ones.
 */
#include "vellum/compute/pool_gpu/blur_passes.hpp"

#include <cmath>

#include "vellum/compute/registry.hpp"
#include "vellum/ops/box_blur.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;

bool is_blur_op(const PipelineOp& op) noexcept {
    const OpKind k = op.kind();
    return k == OpKind::GaussianBlur || k == OpKind::BoxBlur || k == OpKind::BoxBlurXY;
}

std::optional<std::uint32_t> gpu_blur_pass_count(const PipelineOp& op) {
    if (const auto* g = op.get_if<PipelineOp::GaussianBlur>()) {
        if (!std::isfinite(g->radius)) return std::nullopt;
        if (g->radius == 0.0f) return 3;  // three copying passes per axis
        // The CPU's extended box radius, within the passes' range.
        const float e = ops::box_blur::gaussian_box_radius(static_cast<double>(g->radius));
        if (!registry::separable_box_blur_params_f32(e)) return std::nullopt;
        return 3;
    }
    if (const auto* one = op.get_if<PipelineOp::BoxBlur>()) {
        if (one->radius > 64) return std::nullopt;
        return 1;
    }
    if (const auto* xy = op.get_if<PipelineOp::BoxBlurXY>()) {
        if (xy->passes < 1 || xy->passes > 3) return std::nullopt;
        if (!registry::separable_box_blur_params_f32(xy->x_radius) ||
            !registry::separable_box_blur_params_f32(xy->y_radius))
            return std::nullopt;
        return xy->passes;
    }
    return std::nullopt;
}

std::optional<std::vector<BlurPass>> gpu_blur_pass_plan(const PipelineOp& op, std::uint32_t w, std::uint32_t h) {
    const auto passes = gpu_blur_pass_count(op);
    if (!passes) return std::nullopt;
    std::vector<BlurPass> plan;
    // Horizontal passes use one invocation per row, so the grid is h wide: a 640x480 image with 3
    // passes gives three 480x1 dispatches, then three 640x1.
    for (std::uint32_t k = 0; k < *passes; ++k) plan.push_back({"__internal_blur_h", "box_blur_h.wgsl", h, 1});
    for (std::uint32_t k = 0; k < *passes; ++k) plan.push_back({"__internal_blur_v", "box_blur_v.wgsl", w, 1});
    return plan;
}

}  // namespace vellum::compute::pool_gpu
