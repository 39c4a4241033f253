#include "vellum/compute/pool_gpu/lower_rotate.hpp"

#include <cmath>

#include "vellum/ops/rotate.hpp"

namespace vellum::compute::pool_gpu {

std::optional<RotateAffine> gpu_rotate_affine(bool expand, std::optional<std::pair<double, double>> center,
                                              std::optional<std::pair<double, double>> translate, std::uint32_t w,
                                              std::uint32_t h, double angle) {
    // A matrix of non-finite numbers selects nothing any kernel could match.
    const auto finite = [](const std::optional<std::pair<double, double>>& p) {
        return !p || (std::isfinite(p->first) && std::isfinite(p->second));
    };
    if (!std::isfinite(angle) || !finite(center) || !finite(translate)) return std::nullopt;
    // The angle reduced to [0, 360) as the CPU kernel reduces it before planning.
    angle = std::fmod(angle, 360.0);
    if (angle < 0) angle += 360.0;
    if (expand) {
        // The size is checked before the plan saturates it to 32 bits.
        const auto m = ops::rotate::rotation_matrix(w, h, angle, center, translate);
        const auto [nw, nh] = ops::rotate::expanded_extent(m, w, h);
        const auto fits = [](double v) { return std::isfinite(v) && v >= 0.0 && v <= 4294967295.0; };
        if (!fits(nw) || !fits(nh)) return std::nullopt;
    }
    const auto plan = ops::rotate::plan_rotation(w, h, angle, expand, center, translate);
    return RotateAffine{plan.m.a, plan.m.b, plan.m.c, plan.m.d, plan.m.e, plan.m.f, plan.width, plan.height};
}

bool gpu_rotate_left_after_lowering(const pipeline::PipelineOp& op) noexcept {
    return op.kind() == pipeline::OpKind::Rotate;
}

}  // namespace vellum::compute::pool_gpu
