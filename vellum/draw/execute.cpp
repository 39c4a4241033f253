// CPU execution of drawing operations: see execute.hpp.
#include "vellum/draw/execute.hpp"

#include "vellum/draw/arc_shapes.hpp"
#include "vellum/draw/line_shapes.hpp"
#include "vellum/draw/rect_shapes.hpp"
#include "vellum/numeric.hpp"
#include "vellum/pipeline/op_list.hpp"

namespace vellum::draw {

using error::VlmError;
using error::VlmResult;
using pipeline::OpKind;

namespace {

// Every OpKind whose value lies from DrawLine to DrawPoint inclusive counts as a drawing kind. The
// test is right only while the drawing kinds form one unbroken block of the enumeration, and any
// kind placed inside that block is treated as drawing.
bool is_draw_kind(OpKind k) {
    const auto v = static_cast<unsigned>(k);
    return v >= static_cast<unsigned>(OpKind::DrawLine) && v <= static_cast<unsigned>(OpKind::DrawPoint);
}

}  // namespace

namespace {

// 16-bit grey stores lines and points byte-swapped on "I;16B" images only.
bool swaps_l16(OpKind k, const ModeText& mode) {
    // True only for lines and points on an image whose mode text is exactly "I;16B". An absent
    // mode gives false. The result becomes the flag of an L16 canvas.
    return (k == OpKind::DrawLine || k == OpKind::DrawPoint) && mode && *mode == "I;16B";
}

// Rejects a non-drawing kind, and a rounded rectangle whose box is reversed on either axis. Equal
// ends pass (x1 == x0). The boxes of other kinds are not checked here.
VlmResult<void> validate(const PipelineOp& op) {
    if (!is_draw_kind(op.kind())) return std::unexpected(VlmError::value_error("non-draw operation in draw batch"));
    if (const auto* r = op.get_if<PipelineOp::DrawRoundedRect>()) {
        if (r->x1 < r->x0) return std::unexpected(VlmError::value_error("x1 must be greater than or equal to x0"));
        if (r->y1 < r->y0) return std::unexpected(VlmError::value_error("y1 must be greater than or equal to y0"));
    }
    return {};
}

}  // namespace

// Picks the branch by payload type and hands the fields to that shape's routine. A payload that
// matches no branch falls through, and nothing is drawn.
void draw_operation_on_canvas(NativeDrawCanvas& c, const PipelineOp& op, const ModeText& mode) {
    if (const auto* l = op.get_if<PipelineOp::DrawLine>()) {
        draw_line_on_canvas(c, l->x0, l->y0, l->x1, l->y1, l->ink, l->width);
    } else if (const auto* p = op.get_if<PipelineOp::DrawPolygon>()) {
        // On "F" images the polygon's outline is replaced by nullopt, so only its fill is drawn.
        const bool float_image = mode && *mode == "F";
        const std::vector<DrawPoint> none;  // empty: allocates nothing
        // An absent point list is passed as an empty vector instead of skipping the call.
        const auto& pts = p->points ? *p->points : none;
        draw_polygon_on_canvas(c, pts, p->fill, float_image ? std::nullopt : p->outline, p->width);
    } else if (const auto* r = op.get_if<PipelineOp::DrawRectangle>()) {
        draw_rect_on_canvas(c, r->x0, r->y0, r->x1, r->y1, r->fill, r->outline, r->width);
    } else if (const auto* rr = op.get_if<PipelineOp::DrawRoundedRect>()) {
        draw_rounded_rect_on_canvas(c, rr->x0, rr->y0, rr->x1, rr->y1, rr->fill, rr->outline, rr->width, rr->radius);
    } else if (const auto* e = op.get_if<PipelineOp::DrawEllipse>()) {
        draw_ellipse_on_canvas(c, e->x0, e->y0, e->x1, e->y1, e->fill, e->outline, e->width);
    } else if (const auto* ci = op.get_if<PipelineOp::DrawCircle>()) {
        using vellum::numeric::wrapping_add;
        using vellum::numeric::wrapping_sub;
        // A circle is drawn as the ellipse in the box centre ± radius, with the corners computed
        // by wrapping_sub and wrapping_add. For example, centre (10, 20) and radius 5 give the box
        // (5, 15)–(15, 25).
        draw_ellipse_on_canvas(c, wrapping_sub(ci->center_x, ci->radius), wrapping_sub(ci->center_y, ci->radius),
                               wrapping_add(ci->center_x, ci->radius), wrapping_add(ci->center_y, ci->radius), ci->fill,
                               ci->outline, ci->width);
    } else if (const auto* a = op.get_if<PipelineOp::DrawArc>()) {
        // An arc with no ink draws nothing here. single returns a clone before it reaches this
        // point.
        if (a->ink) draw_arc_on_canvas(c, a->x0, a->y0, a->x1, a->y1, *a->ink, a->width, a->start, a->end);
    } else if (const auto* ch = op.get_if<PipelineOp::DrawChord>()) {
        draw_chord_on_canvas(c, ch->x0, ch->y0, ch->x1, ch->y1, ch->fill, ch->outline, ch->width, ch->start, ch->end);
    } else if (const auto* pie = op.get_if<PipelineOp::DrawPieslice>()) {
        draw_pieslice_on_canvas(c, pie->x0, pie->y0, pie->x1, pie->y1, pie->fill, pie->outline, pie->width, pie->start,
                                pie->end);
    } else if (const auto* pt = op.get_if<PipelineOp::DrawPoint>()) {
        // A point operation without a point list draws nothing.
        if (!pt->points) return;
        c.with_pixel_writer(pt->ink, [&](auto write) {
            for (const DrawPoint& q : *pt->points) {
                // Negative coordinates are rejected first, so the unsigned casts only ever compare
                // non-negative values. For example, (-1, 3) or (width, 0) is skipped, not written.
                if (q.first >= 0 && q.second >= 0 && static_cast<std::uint32_t>(q.first) < c.width() &&
                    static_cast<std::uint32_t>(q.second) < c.height())
                    write(static_cast<std::uint32_t>(q.first), static_cast<std::uint32_t>(q.second));
            }
        });
    }
}

namespace {

// Draws one operation of kind want on its own canvas. The kind check comes before validation, so a
// wrong kind reports "expected key" ahead of any validation error. The inkless-arc shortcut comes
// after both.
VlmResult<DynamicImage> single(const DynamicImage& image, const PipelineOp& op, const ModeText& mode, OpKind want,
                               std::string_view key) {
    if (op.kind() != want) return std::unexpected(VlmError::value_error("expected " + std::string(key)));
    if (auto ok = validate(op); !ok) return std::unexpected(std::move(ok).error());
    // An arc without ink draws nothing: the image comes back as it was.
    if (const auto* a = op.get_if<PipelineOp::DrawArc>(); a && !a->ink) return image.clone();
    // The canvas starts with the operation's blend flag. On an L16 canvas the flag is then cleared
    // unless swaps_l16 holds.
    NativeDrawCanvas c = NativeDrawCanvas::from_image(image, draw_blend_flag(op) != 0, mode);
    if (c.kind() == CanvasKind::L16 && !swaps_l16(op.kind(), mode)) c.set_flag(false);
    draw_operation_on_canvas(c, op, mode);
    return std::move(c).into_image();
}

}  // namespace

// Every operation is validated before the canvas exists, so one bad operation anywhere returns its
// error and nothing is drawn. All the operations then share one canvas in order, and later ones
// paint over earlier ones.
VlmResult<DynamicImage> execute_draw_batch(const DynamicImage& image, OpSpan run, const ModeText& mode) {
    for (const PipelineOp& op : run)
        if (auto ok = validate(op); !ok) return std::unexpected(std::move(ok).error());
    NativeDrawCanvas c = NativeDrawCanvas::from_image(image, false, mode);
    for (const PipelineOp& op : run) {
        // The flag lives on the shared canvas, so it is set again before each operation. RGB8
        // takes the operation's blend flag and L16 takes the byte-swap choice. Other canvas kinds
        // keep the false they were created with.
        if (c.kind() == CanvasKind::RGB8) c.set_flag(draw_blend_flag(op) != 0);
        else if (c.kind() == CanvasKind::L16) c.set_flag(swaps_l16(op.kind(), mode));
        draw_operation_on_canvas(c, op, mode);
    }
    return std::move(c).into_image();
}

template <OpKind Kind>
VlmResult<DynamicImage> cpu_draw(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    // The key in the error message is read from OP_ROWS at the index of Kind's enumerator value.
    return single(image, op, mode, Kind, pipeline::op_list::OP_ROWS[static_cast<std::size_t>(Kind)].key);
}

// Explicit instantiations for the ten drawing kinds let the template body stay in this file.
template VlmResult<DynamicImage> cpu_draw<OpKind::DrawLine>(const DynamicImage&, const PipelineOp&, const ModeText&);
template VlmResult<DynamicImage> cpu_draw<OpKind::DrawPolygon>(const DynamicImage&, const PipelineOp&, const ModeText&);
template VlmResult<DynamicImage> cpu_draw<OpKind::DrawPoint>(const DynamicImage&, const PipelineOp&, const ModeText&);
template VlmResult<DynamicImage> cpu_draw<OpKind::DrawRectangle>(const DynamicImage&, const PipelineOp&,
                                                                 const ModeText&);
template VlmResult<DynamicImage> cpu_draw<OpKind::DrawRoundedRect>(const DynamicImage&, const PipelineOp&,
                                                                   const ModeText&);
template VlmResult<DynamicImage> cpu_draw<OpKind::DrawEllipse>(const DynamicImage&, const PipelineOp&, const ModeText&);
template VlmResult<DynamicImage> cpu_draw<OpKind::DrawCircle>(const DynamicImage&, const PipelineOp&, const ModeText&);
template VlmResult<DynamicImage> cpu_draw<OpKind::DrawArc>(const DynamicImage&, const PipelineOp&, const ModeText&);
template VlmResult<DynamicImage> cpu_draw<OpKind::DrawChord>(const DynamicImage&, const PipelineOp&, const ModeText&);
template VlmResult<DynamicImage> cpu_draw<OpKind::DrawPieslice>(const DynamicImage&, const PipelineOp&,
                                                                const ModeText&);

}  // namespace vellum::draw
