// The per-op parameter bounds of the GPU shaders: an op whose parameters lie
// outside them, or whose shader formula does not replay the CPU's bytes over
// every pair of 8-bit inputs, is never run on the GPU.
#include <cmath>
#include <limits>
#include <string>

#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/registry/gpu_params.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
namespace gp = registry::gpu_params;

namespace {

bool finite_as_f32(double v) {
    if (!std::isfinite(v)) return false;
    // Values past the largest float plus half an ulp round to infinity.
    return std::fabs(v) < 0x1.ffffffp127;
}

bool odd_size(std::uint32_t size) { return size % 2 == 1 && size <= 15; }

// The radius the CPU's three box passes use for a Gaussian radius, in double
// precision, evaluated in the order the CPU evaluates it.
double extended_box_radius(float radius) {
    const double r = std::fabs(static_cast<double>(radius));
    const double s = r * r / 3.0;
    const double l = std::floor((std::sqrt(12.0 * s + 1.0) - 1.0) * 0.5);
    return l + (2.0 * l + 1.0) * (l * (l + 1.0) - 3.0 * s) / (6.0 * (s - (l + 1.0) * (l + 1.0)));
}

}  // namespace

bool gpu_operation_is_safe(const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Rotate: {
            const auto& r = op.as<PipelineOp::Rotate>();
            if (!std::isfinite(r.angle)) return false;
            if (r.center && !(std::isfinite(r.center->first) && std::isfinite(r.center->second))) return false;
            if (r.translate && !(std::isfinite(r.translate->first) && std::isfinite(r.translate->second))) return false;
            return true;
        }
        case OpKind::Reduce: {
            const auto& r = op.as<PipelineOp::Reduce>();
            return r.x_factor >= 1 && r.x_factor <= 64 && r.y_factor >= 1 && r.y_factor <= 64;
        }
        case OpKind::Filter3x3: {
            const auto& f = op.as<PipelineOp::Filter3x3>();
            return gp::gpu_filter_kernel_is_exact(f.kernel, f.scale, f.offset);
        }
        case OpKind::Filter5x5: {
            const auto& f = op.as<PipelineOp::Filter5x5>();
            return gp::gpu_filter_kernel_is_exact(f.kernel, f.scale, f.offset);
        }
        case OpKind::GaussianBlur: {
            const float r = op.as<PipelineOp::GaussianBlur>().radius;
            if (!std::isfinite(r)) return false;
            if (r == 0.0f) return true;
            const double a = extended_box_radius(r);
            if (!(a >= -7.006492321624085e-46 && a <= 64.00000381469727)) return false;
            return std::isfinite(static_cast<float>(a));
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
        case OpKind::Autocontrast: return finite_as_f32(op.as<PipelineOp::Autocontrast>().cutoff);
        case OpKind::EffectNoise: return finite_as_f32(op.as<PipelineOp::EffectNoise>().sigma);
        case OpKind::Posterize: {
            const std::uint8_t b = op.as<PipelineOp::Posterize>().bits;
            return b >= 1 && b <= 8;
        }
        case OpKind::Contain:
            return op.as<PipelineOp::Contain>().width != 0 && op.as<PipelineOp::Contain>().height != 0;
        case OpKind::Cover: return op.as<PipelineOp::Cover>().width != 0 && op.as<PipelineOp::Cover>().height != 0;
        case OpKind::Pad: return op.as<PipelineOp::Pad>().width != 0 && op.as<PipelineOp::Pad>().height != 0;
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
        case OpKind::Brightness:
            return gp::gpu_brightness_factor_int(op.as<PipelineOp::Brightness>().factor).has_value();
        case OpKind::Contrast: return gp::gpu_contrast_factor_int(op.as<PipelineOp::Contrast>().factor).has_value();
        case OpKind::ColorSaturation:
            return gp::gpu_color_saturation_factor_int(op.as<PipelineOp::ColorSaturation>().factor).has_value();
        case OpKind::Sharpness: return gp::gpu_sharpness_factor_int(op.as<PipelineOp::Sharpness>().factor).has_value();
        case OpKind::BlendModule: return gp::gpu_blend_alpha_params(op.as<PipelineOp::BlendModule>().alpha).has_value();
        case OpKind::EffectSpread:
            return op.as<PipelineOp::EffectSpread>().distance <=
                   static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
        case OpKind::AlphaComposite: {
            const auto& a = op.as<PipelineOp::AlphaComposite>();
            return a.dest_x == 0 && a.dest_y == 0 && a.source_x == 0 && a.source_y == 0;
        }
        case OpKind::Transform: {
            const auto& t = op.as<PipelineOp::Transform>();
            if (t.width == 0 || t.height == 0) return false;
            const std::size_t n = t.coefficients ? t.coefficients->size() : 0;
            if (t.method == 0) {
                if (n < 6) return false;
                for (double c : *t.coefficients)
                    if (!finite_as_f32(c)) return false;
                return true;
            }
            if (std::uint64_t{t.width} * t.height > 2581110 || t.filter > 2) return false;
            return t.method == 3 ? n % 12 == 0 : n >= 8;
        }
        case OpKind::ExtractBand: return op.as<PipelineOp::ExtractBand>().band <= 3;
        default: return true;
    }
}

std::optional<std::string> validate_gpu_operations(OpSpan ops) {
    // The integer-filter exceptions of "I" images come with those shaders; until
    // then an "I" filter is judged as any other op.
    for (const PipelineOp& op : ops)
        if (!gpu_operation_is_safe(op))
            return "GPU operation '" + std::string(op.key()) + "' exceeds the bounded shader safety limits";
    return std::nullopt;
}

}  // namespace vellum::compute::pool_gpu
