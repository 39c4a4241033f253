// Admission of the drawing keys: see admission.hpp. Every drawing kernel writes
// whole 16-byte blocks of a row, so a row must hold at least one.
#include <algorithm>
#include <cmath>

#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_subject.hpp"

namespace vellum::compute::pool_simd {

using detail::Subject;
using pipeline::OpKind;

namespace {

// A row of c x w bytes, computed in 64 bits, must lie between 16 and 2^32 - 1; c = 3 with w = 5
// gives 15 and is refused, w = 6 gives 18 and is admitted.
bool row_width_ok(const Subject& s, std::uint32_t c) {
    const std::uint64_t row = std::uint64_t{c} * s.w;
    return row >= 16 && row <= 0xFFFFFFFFull;
}

// A drawable subject has Draw channels, a nonzero height and a row of at least one block.
bool drawable(const Subject& s, Channels c) { return c && s.h != 0 && row_width_ok(s, *c); }

// The rule with the storage's drawing layout already looked up.
bool drawing_rule_with(const Subject& s, Channels c, const PipelineOp& op) {
    switch (op.kind()) {
        // A line must also meet the image.
        case OpKind::DrawLine: return drawable(s, c) && line_meets_image(op.as<PipelineOp::DrawLine>(), s.w, s.h);
        case OpKind::DrawRectangle: {
            const auto& r = op.as<PipelineOp::DrawRectangle>();
            // Unlike the other shapes, a rectangle admits an empty subject without the row test;
            // corners must be ordered, and equal corners are admitted.
            return c && (s.empty() || row_width_ok(s, *c)) && r.x1 >= r.x0 && r.y1 >= r.y0;
        }
        case OpKind::DrawRoundedRect: {
            const auto& r = op.as<PipelineOp::DrawRoundedRect>();
            // The radius must be finite and non-negative.
            return drawable(s, c) && r.x1 >= r.x0 && r.y1 >= r.y0 && std::isfinite(r.radius) && r.radius >= 0.0;
        }
        case OpKind::DrawEllipse:
        case OpKind::DrawCircle:
        case OpKind::DrawPolygon:
        case OpKind::DrawArc:
        case OpKind::DrawChord:
        case OpKind::DrawPieslice: return drawable(s, c);
        case OpKind::DrawPoint: {
            const auto& p = op.as<PipelineOp::DrawPoint>().points;
            // A missing or empty point list needs only Draw channels; any points need a drawable
            // subject.
            return c && ((!p || p->empty()) || drawable(s, c));
        }
        default: return false;
    }
}

}  // namespace

namespace detail {

// Looks up the Draw layout on each call; DrawingAdmission instead computes it once.
bool drawing_rule(const Subject& s, const PipelineOp& op) { return drawing_rule_with(s, s.layout(LayoutFamily::Draw), op); }

}  // namespace detail

// Keeps pointers to the image and the mode text, so both must outlive the object; the size,
// variant, Draw channels and drawability are computed once here.
DrawingAdmission::DrawingAdmission(const DynamicImage& image, const ModeText& mode)
    : image_(&image),
      mode_(&mode),
      w_(image.width()),
      h_(image.height()),
      variant_(variant_of(image)),
      channels_(layout_channels(LayoutFamily::Draw, variant_, mode)),
      drawable_(drawable(Subject{w_, h_, variant_, mode, &image}, channels_)) {}

bool DrawingAdmission::admits_other(const PipelineOp& op) const {
    // Rebuilds a Subject from the cached fields and reuses the channels computed at construction,
    // skipping the layout lookup.
    return drawing_rule_with(Subject{w_, h_, variant_, *mode_, image_}, channels_, op);
}

}  // namespace vellum::compute::pool_simd
