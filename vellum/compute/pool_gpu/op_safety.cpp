// The per-op parameter bounds of the GPU shaders: an op whose parameters lie
// outside them, or whose shader formula does not replay the CPU's bytes over
// every pair of 8-bit inputs, is never run on the GPU.
#include <cmath>
#include <limits>
#include <string>

#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/filter_admission.hpp"
#include "vellum/compute/pool_gpu/geometry_records.hpp"
#include "vellum/compute/registry/gpu_params.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
namespace gp = registry::gpu_params;

namespace {

bool finite_as_f32(double v) {
    // The value must be finite as a double and must still be finite after conversion to a 32-bit
    // float.
    if (!std::isfinite(v)) return false;
    // Values past the largest float plus half an ulp round to infinity.
    return std::fabs(v) < 0x1.ffffffp127;
}

}  // namespace

// Op kinds not listed have no bounds here and pass.
bool gpu_operation_is_safe(const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Rotate: {
            const auto& r = op.as<PipelineOp::Rotate>();
            if (!std::isfinite(r.angle)) return false;
            // An absent centre or translation is allowed; a present one must be finite on both
            // axes.
            if (r.center && !(std::isfinite(r.center->first) && std::isfinite(r.center->second))) return false;
            if (r.translate && !(std::isfinite(r.translate->first) && std::isfinite(r.translate->second))) return false;
            return true;
        }
        case OpKind::Reduce: {
            const auto& r = op.as<PipelineOp::Reduce>();
            // Both reduction factors must lie in 1..64.
            return r.x_factor >= 1 && r.x_factor <= 64 && r.y_factor >= 1 && r.y_factor <= 64;
        }
        // The neighbourhood filters and blurs: their shaders' own rule.
        case OpKind::Filter3x3:
        case OpKind::Filter5x5:
        case OpKind::GaussianBlur:
        case OpKind::BoxBlur:
        case OpKind::BoxBlurXY:
        case OpKind::MedianFilter:
        case OpKind::MaxFilter:
        case OpKind::MinFilter:
        case OpKind::RankFilter: return gpu_neighbourhood_op_is_safe(op);
        // The cutoff must survive conversion to a 32-bit float, for example 3.4e38 passes and 1e39
        // fails.
        case OpKind::Autocontrast: return finite_as_f32(op.as<PipelineOp::Autocontrast>().cutoff);
        case OpKind::EffectNoise: return finite_as_f32(op.as<PipelineOp::EffectNoise>().sigma);
        case OpKind::Posterize: {
            const std::uint8_t b = op.as<PipelineOp::Posterize>().bits;
            // Bit counts 1..8 only.
            return b >= 1 && b <= 8;
        }
        case OpKind::Contain:
            // A zero target side is refused for Contain, Cover and Pad alike.
            return op.as<PipelineOp::Contain>().width != 0 && op.as<PipelineOp::Contain>().height != 0;
        case OpKind::Cover: return op.as<PipelineOp::Cover>().width != 0 && op.as<PipelineOp::Cover>().height != 0;
        case OpKind::Pad: return op.as<PipelineOp::Pad>().width != 0 && op.as<PipelineOp::Pad>().height != 0;
        case OpKind::Scale: {
            const double f = op.as<PipelineOp::Scale>().factor;
            // !(f > 0) also rejects NaN.
            if (!(f > 0.0) || !std::isfinite(f)) return false;
            const double fixed = f * 65536.0;
            // The factor in 16.16 fixed point must be at least one unit and fit 32 unsigned bits.
            // For example, 0.5 gives 32768 and passes; a factor below about 1.5e-5 fails; 65536.0
            // gives 2^32 and fails.
            return fixed >= 1.0 && fixed <= 4294967295.0;
        }
        case OpKind::Add: {
            const auto& a = op.as<PipelineOp::Add>();
            // Accepted only when gpu_chops_affine_params finds a form for this scale and offset;
            // Subtract below passes true.
            return gp::gpu_chops_affine_params(false, a.scale, a.offset).has_value();
        }
        case OpKind::Subtract: {
            const auto& a = op.as<PipelineOp::Subtract>();
            return gp::gpu_chops_affine_params(true, a.scale, a.offset).has_value();
        }
        case OpKind::Brightness:
            // The enhance factors pass only when their integer form exists.
            return gp::gpu_brightness_factor_int(op.as<PipelineOp::Brightness>().factor).has_value();
        case OpKind::Contrast: return gp::gpu_contrast_factor_int(op.as<PipelineOp::Contrast>().factor).has_value();
        case OpKind::ColorSaturation:
            return gp::gpu_color_saturation_factor_int(op.as<PipelineOp::ColorSaturation>().factor).has_value();
        case OpKind::Sharpness: return gp::gpu_sharpness_factor_int(op.as<PipelineOp::Sharpness>().factor).has_value();
        // Blending reads the table of the CPU's own results (shader_table_words).
        case OpKind::BlendModule: return std::isfinite(op.as<PipelineOp::BlendModule>().alpha);
        case OpKind::EffectSpread:
            // The distance must fit a signed 32-bit integer.
            return op.as<PipelineOp::EffectSpread>().distance <=
                   static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
        case OpKind::AlphaComposite: {
            const auto& a = op.as<PipelineOp::AlphaComposite>();
            // Only zero destination and source offsets pass.
            return a.dest_x == 0 && a.dest_y == 0 && a.source_x == 0 && a.source_y == 0;
        }
        case OpKind::Transform: {
            const auto& t = op.as<PipelineOp::Transform>();
            if (t.width == 0 || t.height == 0) return false;
            // Absent coefficients count as none.
            const std::size_t n = t.coefficients ? t.coefficients->size() : 0;
            if (t.method == 0) {
                // Method 0 needs at least six coefficients, each of them finite as a float.
                if (n < 6) return false;
                for (double c : *t.coefficients)
                    if (!finite_as_f32(c)) return false;
                return true;
            }
            // Other methods are held to the geometry record limit and to filters 0..2.
            if (std::uint64_t{t.width} * t.height > GEOMETRY_RECORD_PIXEL_LIMIT || t.filter > 2) return false;
            // Method 3 takes a multiple of twelve coefficients; the other methods take at least
            // eight.
            return t.method == 3 ? n % 12 == 0 : n >= 8;
        }
        // Bands 0..3.
        case OpKind::ExtractBand: return op.as<PipelineOp::ExtractBand>().band <= 3;
        default: return true;
    }
}

std::optional<std::string> validate_gpu_operations(OpSpan ops) {
    // An "I" filter is judged as any other op here; its integer path must also
    // pass gpu_int_filter_is_supported in the logical-mode check.
    for (const PipelineOp& op : ops)
        if (!gpu_operation_is_safe(op))
            return "GPU operation '" + std::string(op.key()) + "' exceeds the bounded shader safety limits";
    // All ops passed, which includes an empty span.
    return std::nullopt;
}

}  // namespace vellum::compute::pool_gpu
