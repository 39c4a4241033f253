/*
 * Applies a face transform to a loaded slot and installs rendered pixels into it. apply_transform
 * maps the advance, an SVG document's transform, the slot outline and a kept render outline by one
 * 16.16 matrix, and takes both boxes from the mapped slot outline alone. The two setters make the
 * slot a Bitmap slot that owns its pixels. The second of them reports the whole bitmap's position
 * while it holds only a window of the pixels.
 */
#include "lettrine/api/glyph_slot.hpp"

#include "lettrine/api/render_transform.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/render.hpp"

#include <algorithm>

namespace lettrine::api {

namespace {

using fixed::mul_fix;
using fixed::wrap32;

// xx·x + xy·y + d with each product rounded on its own.
std::int32_t mapped(std::int32_t a, std::int32_t x, std::int32_t b, std::int32_t y, std::int32_t d) {
    // The three terms are summed in 64 bits, so the sum cannot overflow before wrap32 brings it
    // back into 32 bits.
    return wrap32(std::int64_t{mul_fix(a, x)} + mul_fix(b, y) + d);
}

}  // namespace

void GlyphSlot::apply_transform(std::int32_t xx, std::int32_t xy, std::int32_t yx, std::int32_t yy, std::int32_t dx,
                                std::int32_t dy) {
    // The old advance is copied first, because the new advance_y is computed from the original
    // advance_x, not the updated one.
    const std::int32_t ax = advance_x, ay = advance_y;
    advance_x = mapped(xx, ax, xy, ay, 0);
    advance_y = mapped(yx, ax, yy, ay, 0);
    if (svg) {
        SvgGlyphDocument& d = *svg;
        // All four old entries are copied before any is overwritten; the new matrix is the given
        // matrix times the document's own.
        const std::int32_t m_xx = d.xx, m_xy = d.xy, m_yx = d.yx, m_yy = d.yy;
        d.xx = mapped(xx, m_xx, xy, m_yx, 0);
        d.xy = mapped(xx, m_xy, xy, m_yy, 0);
        d.yx = mapped(yx, m_xx, yy, m_yx, 0);
        d.yy = mapped(yx, m_xy, yy, m_yy, 0);
        const std::int32_t ddx = d.dx, ddy = d.dy;
        d.dx = mapped(xx, ddx, xy, ddy, dx);
        d.dy = mapped(yx, ddx, yy, ddy, dy);
    }
    // This box stays zero when there is no outline or it has no points, and both boxes still take
    // it, so an SVG slot's boxes become zero.
    font::OutlineBox box;
    if (outline) {
        for (auto& p : outline->points) {
            const std::int32_t x = p.x, y = p.y;
            p.x = mapped(xx, x, xy, y, dx);
            p.y = mapped(yx, x, yy, y, dy);
        }
        if (!outline->points.empty()) {
            const auto& first = outline->points.front();
            box = {first.x, first.y, first.x, first.y};
            for (const auto& p : outline->points) {
                box.x_min = std::min(box.x_min, p.x);
                box.y_min = std::min(box.y_min, p.y);
                box.x_max = std::max(box.x_max, p.x);
                box.y_max = std::max(box.y_max, p.y);
            }
        }
        outline->box = box;
    }
    // The render outline goes through its own transform and does not feed the boxes.
    if (render_outline) transform_loaded_outline_for_render(*render_outline, xx, xy, yx, yy, dx, dy);
    control_box = box;
    exact_box = box;
}

void GlyphSlot::set_rendered_bitmap(GlyphBitmap rendered) {
    bitmap_owned = true;
    format = GlyphFormat::Bitmap;
    // An empty image still makes the slot a Bitmap slot that is marked as owning, but with no
    // bitmap and position (0, 0).
    if (rendered.buffer.empty()) {
        bitmap.reset();
        bitmap_left = 0;
        bitmap_top = 0;
        return;
    }
    bitmap_left = rendered.left;
    bitmap_top = rendered.top;
    bitmap = std::move(rendered);
}

void GlyphSlot::set_rendered_part(render::BitmapPart part) {
    bitmap_owned = true;
    format = GlyphFormat::Bitmap;
    // The old bitmap is dropped first, so a window that missed the glyph leaves no stale pixels
    // behind.
    bitmap.reset();
    if (!part.whole_has_pixels) {
        bitmap_left = 0;
        bitmap_top = 0;
        return;
    }
    bitmap_left = part.whole.left;
    bitmap_top = part.whole.top;
    // The cut is recorded even when the window missed and the part is empty.
    bitmap_cut = part.cut;
    if (!part.part.buffer.empty()) bitmap = std::move(part.part);
}

}  // namespace lettrine::api
