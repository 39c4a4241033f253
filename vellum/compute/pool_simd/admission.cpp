// Image-layout admission: the registry check and the rule of each kind; see
// admission.hpp.
#include "vellum/compute/pool_simd/admission.hpp"

#include "vellum/compute/pool_simd/admission_subject.hpp"
#include "vellum/compute/registry.hpp"

namespace vellum::compute::pool_simd {

using pipeline::OpKind;

namespace detail {

// Picks the family rule by the operation's kind and returns its answer; one Subject (a storage or
// the walk's shape) serves every family, so each rule is written once.
bool layout_rule(const Subject& s, const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Resize:
        case OpKind::Scale:
        case OpKind::Thumbnail:
        case OpKind::Contain:
        case OpKind::Cover:
        case OpKind::Fit:
        case OpKind::Pad:
        case OpKind::Reduce:
        case OpKind::Crop:
        case OpKind::CropBorder:
        case OpKind::Expand:
        case OpKind::Transpose:
        case OpKind::Flip:
        case OpKind::Mirror:
        case OpKind::Rotate:
        case OpKind::Transform:
        case OpKind::Offset:
        case OpKind::Duplicate:
        case OpKind::Constant:
        // Operations that move, resample, pad or fill pixels rather than recompute them share the
        // geometry rule, so Crop and Rotate, for example, are answered by the same check.
        case OpKind::EffectSpread: return geometry_rule(s, op);
        case OpKind::Filter3x3:
        case OpKind::Filter5x5:
        case OpKind::GaussianBlur:
        case OpKind::BoxBlur:
        case OpKind::BoxBlurXY:
        case OpKind::MedianFilter:
        case OpKind::MaxFilter:
        case OpKind::MinFilter:
        case OpKind::RankFilter: return filter_rule(s, op);
        case OpKind::Invert:
        case OpKind::InvertChops:
        case OpKind::Posterize:
        case OpKind::Solarize:
        case OpKind::Brightness:
        case OpKind::Contrast:
        case OpKind::ColorSaturation:
        case OpKind::Sharpness:
        case OpKind::Autocontrast:
        case OpKind::Equalize:
        case OpKind::Eval:
        case OpKind::Grayscale:
        case OpKind::Colorize:
        case OpKind::Convert:
        case OpKind::RemapPalette:
        case OpKind::Color3DLut:
        // Per-pixel operations, including conversions and table lookups, share the point rule.
        case OpKind::EffectNoise: return point_rule(s, op);
        case OpKind::DrawLine:
        case OpKind::DrawRectangle:
        case OpKind::DrawRoundedRect:
        case OpKind::DrawEllipse:
        case OpKind::DrawCircle:
        case OpKind::DrawPolygon:
        case OpKind::DrawArc:
        case OpKind::DrawChord:
        case OpKind::DrawPieslice:
        // DrawLine through DrawPoint go to the drawing rule; this is the same range that
        // simd_same_drawing_kind tests.
        case OpKind::DrawPoint: return drawing_rule(s, op);
        // Root is never admitted for the vector path.
        case OpKind::Root: return false;
        // Every kind not named above falls to the channel rule, so a kind added to OpKind is
        // judged by it unless it gets its own case.
        default: return channel_rule(s, op);
    }
}

}  // namespace detail

// Builds the Subject from the storage and its tracked mode and asks the rule, without consulting
// the registry.
bool simd_layout_admits(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return detail::layout_rule(detail::Subject::of(image, mode), op);
}

// The layout rule runs only after the registry reports an adapter for the operation.
bool simd_supports_for_image(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto has = registry::simd_supports(op);
    if (!has || !*has) return false;  // a registry error is a refusal
    return simd_layout_admits(image, op, mode);
}

}  // namespace vellum::compute::pool_simd
