// CPU execution of drawing operations: see execute.hpp.
#include "vellum/draw/execute.hpp"

#include "vellum/draw/line_shapes.hpp"

namespace vellum::draw {

using error::VlmError;
using error::VlmResult;
using pipeline::OpKind;

namespace {

bool is_draw_kind(OpKind k) {
    const auto v = static_cast<unsigned>(k);
    return v >= static_cast<unsigned>(OpKind::DrawLine) && v <= static_cast<unsigned>(OpKind::DrawPoint);
}

// The kinds drawn so far; the box and arc shapes join this list with their
// rasterisers.
bool is_drawn_kind(OpKind k) { return k == OpKind::DrawLine || k == OpKind::DrawPolygon || k == OpKind::DrawPoint; }

std::uint8_t blend_of(const PipelineOp& op) {
    return std::visit(
        [](const auto& p) -> std::uint8_t {
            if constexpr (requires { p.blend; }) return p.blend;
            else return 0;
        },
        op.payload);
}

// 16-bit grey stores lines and points byte-swapped on "I;16B" images only.
bool swaps_l16(OpKind k, const ModeText& mode) {
    return (k == OpKind::DrawLine || k == OpKind::DrawPoint) && mode && *mode == "I;16B";
}

VlmResult<void> validate(const PipelineOp& op) {
    if (!is_draw_kind(op.kind())) return std::unexpected(VlmError::value_error("non-draw operation in draw batch"));
    if (const auto* r = op.get_if<PipelineOp::DrawRoundedRect>()) {
        if (r->x1 < r->x0) return std::unexpected(VlmError::value_error("x1 must be greater than or equal to x0"));
        if (r->y1 < r->y0) return std::unexpected(VlmError::value_error("y1 must be greater than or equal to y0"));
    }
    if (!is_drawn_kind(op.kind()))
        return std::unexpected(VlmError::value_error("CPU: no impl for " + std::string(op.key())));
    return {};
}

void draw_one(NativeDrawCanvas& c, const PipelineOp& op, const ModeText& mode) {
    if (const auto* l = op.get_if<PipelineOp::DrawLine>()) {
        draw_line_on_canvas(c, l->x0, l->y0, l->x1, l->y1, l->ink, l->width);
    } else if (const auto* p = op.get_if<PipelineOp::DrawPolygon>()) {
        const bool float_image = mode && *mode == "F";
        static const std::vector<DrawPoint> none;
        const auto& pts = p->points ? *p->points : none;
        draw_polygon_on_canvas(c, pts, p->fill, float_image ? std::nullopt : p->outline, p->width);
    } else if (const auto* pt = op.get_if<PipelineOp::DrawPoint>()) {
        if (!pt->points) return;
        for (const DrawPoint& q : *pt->points) {
            if (q.first >= 0 && q.second >= 0 && static_cast<std::uint32_t>(q.first) < c.width() &&
                static_cast<std::uint32_t>(q.second) < c.height())
                c.put_rgba(static_cast<std::uint32_t>(q.first), static_cast<std::uint32_t>(q.second), pt->ink);
        }
    }
}

VlmResult<DynamicImage> single(const DynamicImage& image, const PipelineOp& op, const ModeText& mode, OpKind want,
                               const char* key) {
    if (op.kind() != want) return std::unexpected(VlmError::value_error(std::string("expected ") + key));
    NativeDrawCanvas c = NativeDrawCanvas::from_image(image, blend_of(op) != 0, mode);
    if (c.kind() == CanvasKind::L16 && !swaps_l16(op.kind(), mode)) c.set_flag(false);
    draw_one(c, op, mode);
    return std::move(c).into_image();
}

}  // namespace

VlmResult<DynamicImage> execute_draw_batch(const DynamicImage& image, OpSpan run, const ModeText& mode) {
    for (const PipelineOp& op : run)
        if (auto ok = validate(op); !ok) return std::unexpected(std::move(ok).error());
    NativeDrawCanvas c = NativeDrawCanvas::from_image(image, false, mode);
    for (const PipelineOp& op : run) {
        if (c.kind() == CanvasKind::RGB8) c.set_flag(blend_of(op) != 0);
        else if (c.kind() == CanvasKind::L16) c.set_flag(swaps_l16(op.kind(), mode));
        draw_one(c, op, mode);
    }
    return std::move(c).into_image();
}

VlmResult<DynamicImage> cpu_draw_line(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return single(image, op, mode, OpKind::DrawLine, "DrawLine");
}
VlmResult<DynamicImage> cpu_draw_polygon(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return single(image, op, mode, OpKind::DrawPolygon, "DrawPolygon");
}
VlmResult<DynamicImage> cpu_draw_point(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    return single(image, op, mode, OpKind::DrawPoint, "DrawPoint");
}

}  // namespace vellum::draw
