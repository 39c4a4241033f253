// The per-operation parameter checks of GPU admission: each op's parameters must lie
// where its shader is proven to give the CPU's bytes. The factor and weight proofs
// replay both formulas over every 8-bit input (or pair of inputs) and stop at the
// first mismatch; nothing here allocates.
#include <cmath>
#include <cstdint>
#include <string>

#include "vellum/compute/pool_gpu/admission.hpp"
#include "vellum/compute/registry/gpu_params.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
namespace gp = registry::gpu_params;

namespace {

// Finite, and finite once rounded to single precision: below the largest float
// plus half a unit in its last place (that value itself rounds to infinity).
bool finite_f32(double v) { return std::isfinite(v) && std::fabs(v) < 0x1.ffffffp127; }

bool odd_size(std::uint32_t s) { return s >= 1 && s <= 15 && s % 2 == 1; }

// The extended box radius of the CPU's three box passes for a Gaussian radius r, in
// the CPU's order of operations.
double extended_box_radius(float r) {
    const double s = std::fabs(static_cast<double>(r));
    const double sigma2 = s * s / 3.0;
    const double l = std::floor((std::sqrt(12.0 * sigma2 + 1.0) - 1.0) * 0.5);
    return l + (2.0 * l + 1.0) * (l * (l + 1.0) - 3.0 * sigma2) / (6.0 * (sigma2 - (l + 1.0) * (l + 1.0)));
}

bool transform_is_safe(const PipelineOp::Transform& t) {
    if (t.width == 0 || t.height == 0) return false;
    const std::size_t n = t.coefficients ? t.coefficients->size() : 0;
    if (t.method == 0) {
        if (n < 6) return false;
        for (double c : *t.coefficients)
            if (!finite_f32(c)) return false;
        return true;
    }
    if (std::uint64_t{t.width} * t.height > 2581110 || t.filter > 2) return false;
    if (t.method == 3) return n % 12 == 0;
    return n >= 8;
}

}  // namespace

bool gpu_operation_is_safe(const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Rotate: {
            const auto& r = op.as<PipelineOp::Rotate>();
            if (!std::isfinite(r.angle)) return false;
            if (r.center && !(std::isfinite(r.center->first) && std::isfinite(r.center->second))) return false;
            return !r.translate || (std::isfinite(r.translate->first) && std::isfinite(r.translate->second));
        }
        case OpKind::Reduce: {
            const auto& r = op.as<PipelineOp::Reduce>();
            return r.x_factor >= 1 && r.x_factor <= 64 && r.y_factor >= 1 && r.y_factor <= 64;
        }
        case OpKind::GaussianBlur: {
            const float r = op.as<PipelineOp::GaussianBlur>().radius;
            if (!std::isfinite(r)) return false;
            if (r == 0.0f) return true;
            const double a = extended_box_radius(r);
            return a >= -7.006492321624085e-46 && a <= 64.00000381469727;
        }
        case OpKind::BoxBlur: return op.as<PipelineOp::BoxBlur>().radius <= 64;
        case OpKind::BoxBlurXY: {
            const auto& b = op.as<PipelineOp::BoxBlurXY>();
            return b.passes >= 1 && b.passes <= 3 && gp::separable_box_blur_params_f32(b.x_radius) &&
                   gp::separable_box_blur_params_f32(b.y_radius);
        }
        case OpKind::MedianFilter: return odd_size(op.as<PipelineOp::MedianFilter>().size);
        case OpKind::MaxFilter: return odd_size(op.as<PipelineOp::MaxFilter>().size);
        case OpKind::MinFilter: return odd_size(op.as<PipelineOp::MinFilter>().size);
        case OpKind::RankFilter: return odd_size(op.as<PipelineOp::RankFilter>().size);
        case OpKind::Autocontrast: return finite_f32(op.as<PipelineOp::Autocontrast>().cutoff);
        case OpKind::EffectNoise: return finite_f32(op.as<PipelineOp::EffectNoise>().sigma);
        case OpKind::Posterize: {
            const std::uint8_t b = op.as<PipelineOp::Posterize>().bits;
            return b >= 1 && b <= 8;
        }
        case OpKind::Contain: {
            const auto& c = op.as<PipelineOp::Contain>();
            return c.width != 0 && c.height != 0;
        }
        case OpKind::Cover: {
            const auto& c = op.as<PipelineOp::Cover>();
            return c.width != 0 && c.height != 0;
        }
        case OpKind::Pad: {
            const auto& p = op.as<PipelineOp::Pad>();
            return p.width != 0 && p.height != 0;
        }
        case OpKind::Scale: {
            const double f = op.as<PipelineOp::Scale>().factor;
            if (!(f > 0.0) || !std::isfinite(f)) return false;
            const double fixed = f * 65536.0;
            return fixed >= 1.0 && fixed <= 4294967295.0;
        }
        case OpKind::Add: {
            const auto& a = op.as<PipelineOp::Add>();
            return gp::gpu_chops_affine_params(false, a.scale, a.offset).has_value();
        }
        case OpKind::Subtract: {
            const auto& a = op.as<PipelineOp::Subtract>();
            return gp::gpu_chops_affine_params(true, a.scale, a.offset).has_value();
        }
        case OpKind::Brightness: return gp::gpu_brightness_factor_int(op.as<PipelineOp::Brightness>().factor).has_value();
        case OpKind::Contrast: return gp::gpu_contrast_factor_int(op.as<PipelineOp::Contrast>().factor).has_value();
        case OpKind::ColorSaturation:
            return gp::gpu_color_saturation_factor_int(op.as<PipelineOp::ColorSaturation>().factor).has_value();
        case OpKind::Sharpness: return gp::gpu_sharpness_factor_int(op.as<PipelineOp::Sharpness>().factor).has_value();
        case OpKind::BlendModule: return gp::gpu_blend_alpha_params(op.as<PipelineOp::BlendModule>().alpha).has_value();
        case OpKind::EffectSpread:
            return op.as<PipelineOp::EffectSpread>().distance <= static_cast<std::uint32_t>(INT32_MAX);
        case OpKind::AlphaComposite: {
            const auto& c = op.as<PipelineOp::AlphaComposite>();
            return c.dest_x == 0 && c.dest_y == 0 && c.source_x == 0 && c.source_y == 0;
        }
        case OpKind::Transform: return transform_is_safe(op.as<PipelineOp::Transform>());
        case OpKind::ExtractBand: return op.as<PipelineOp::ExtractBand>().band <= 3;
        // Filters keep the registry's kernel checks (exact or rational weights).
        default: return true;
    }
}

std::optional<std::string> validate_gpu_operations(OpSpan ops) {
    for (const PipelineOp& op : ops)
        if (!gpu_operation_is_safe(op))
            return "GPU operation '" + std::string(op.key()) + "' exceeds the bounded shader safety limits";
    return std::nullopt;
}

}  // namespace vellum::compute::pool_gpu
