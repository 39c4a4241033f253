// A scaled glyph becomes a loaded glyph: its points back in absolute
// coordinates for the slot, the render outline as the scaler placed it, and
// the metrics unrounded or fitted to the grid for horizontal or vertical
// layout.
#include "lettrine/font/font_face.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/scaler/face_metrics.hpp"
#include "lettrine/scaler/scaled_glyph.hpp"
#include "lettrine/scaler/vertical_metrics.hpp"

#include <algorithm>

namespace lettrine::font {

using fixed::div_fix;
using fixed::mul_fix;
using fixed::pix_ceil;
using fixed::pix_floor;
using fixed::pix_round;
using fixed::wrap32;
using scaler::half;

LoadedGlyph Font::slot_load_from_scaled(std::uint16_t glyph, scaler::ScaledGlyph&& sg, SlotLayout layout) const {
    const tables::FontData& d = *font_data;
    const std::int32_t s = scale.y_scale;
    const OutlineBox cbox = sg.control_box;
    // l, m, o and t are the control box's left, bottom, right and top in 26.6. w, h, a, e and f
    // become width, height, vertical bearing x, vertical bearing y and vertical advance.
    std::int32_t l = cbox.x_min, m = cbox.y_min, o = cbox.x_max, t = cbox.y_max;
    const std::int32_t u = sg.advance, v = sg.centring_advance;
    const bool cff = d.cff || d.cff2;

    std::int32_t w = 0, h = 0, a = 0, e = 0, f = 0;
    // Kind 1 snaps the box outward to pixels and takes the vertical bearings and advance from the
    // scaler's autohint values as they are.
    if (sg.vertical_kind == 1) {
        t = pix_ceil(t);
        m = pix_floor(m);
        l = pix_floor(l);
        w = fixed::wrap_sub(pix_ceil(o), l);
        h = fixed::wrap_sub(t, m);
        a = sg.autohint_vertical.bearing_x;
        e = sg.autohint_vertical.bearing_y;
        f = sg.autohint_vertical.advance;
    } else {
        h = fixed::wrap_sub(t, m);
        w = fixed::wrap_sub(o, l);
        const std::int32_t line = scaler::line_height_units(d);
        // Vertical metrics come from the first source available: the scaler's own values, then
        // vmtx scaled by y, then values synthesized from the line height.
        if (sg.native_vertical.present) {
            e = sg.native_vertical.bearing_y;
            f = sg.native_vertical.advance;
        } else if (d.vmtx) {
            const scaler::VerticalMetric vm = scaler::vmtx_metric(*d.vmtx, glyph);
            f = mul_fix(vm.advance, s);
            e = mul_fix(s, vm.top_side_bearing);
        } else if (!cff) {
            // Non-CFF synthesis: the advance is one line. The top bearing is half of the line
            // minus the glyph height in font units, scaled, which centres the glyph in the line.
            const std::int32_t hf = s == 0 ? 0 : wrap32(-std::int64_t{div_fix(h, s)});
            f = mul_fix(line, s);
            e = mul_fix(s, half(wrap32(std::int64_t{line} + hf)));
        } else {
            f = mul_fix(line, s);
            if (layout == SlotLayout::Vertical) {
                // CFF synthesis only for vertical layout. A zero advance becomes 1.2 times k, with
                // half the leftover as the top bearing. For example, k 640 gives f 768 and e 64.
                const std::int32_t k = t >= 0 ? wrap32(-std::int64_t{m}) : std::max(h, t);
                if (f == 0) f = wrap32(std::int64_t{k} * 12 / 10);
                e = half(fixed::wrap_sub(f, k));
            }
        }
        // Vertical bearing x is the left edge minus half the centring advance. CFF faces in
        // horizontal layout without vmtx keep 0.
        if (!cff || layout == SlotLayout::Vertical || d.vmtx) a = fixed::wrap_sub(l, half(v));
    }

    LoadedGlyph g;
    GlyphMetrics& mt = g.metrics;
    // Unhinted layout keeps the raw 26.6 values. The other layouts snap each metric to the pixel
    // grid, and vertical layout measures width and height from the vertical bearings.
    if (layout == SlotLayout::Unhinted) {
        mt = {w, h, l, t, u, a, e, f};
    } else {
        mt.width = fixed::wrap_sub(pix_ceil(wrap32(std::int64_t{l} + w)), pix_floor(l));
        mt.height = fixed::wrap_sub(pix_ceil(t), pix_floor(m));
        if (layout == SlotLayout::Vertical) {
            mt.width = fixed::wrap_sub(pix_ceil(wrap32(std::int64_t{a} + w)), pix_floor(a));
            mt.height = fixed::wrap_sub(pix_ceil(wrap32(std::int64_t{h} + e)), pix_floor(e));
        }
        mt.hori_bearing_x = pix_floor(l);
        mt.hori_bearing_y = pix_ceil(t);
        mt.hori_advance = pix_round(u);
        mt.vert_bearing_x = pix_floor(a);
        mt.vert_bearing_y = pix_floor(e);
        mt.vert_advance = pix_round(f);
    }

    // The slot's points are shifted by the control box's origin after pixel flooring.
    const std::int32_t ox = pix_floor(cbox.x_min), oy = pix_floor(cbox.y_min);
    SlotOutline so;
    // The slot outline must copy sg's arrays before the render outline below moves them out of sg.
    so.contour_ends = sg.contour_ends;
    so.points = sg.points;
    for (auto& p : so.points) {
        p.x = wrap32(std::int64_t{p.x} + ox);
        p.y = wrap32(std::int64_t{p.y} + oy);
    }
    so.tags = sg.tags;
    so.contour_modes = sg.contour_modes;
    so.contour_count = sg.contour_count;
    so.flags = sg.outline_flags;
    so.box = cbox;
    g.outline = std::move(so);

    LoadedOutline ro;
    ro.contour_ends = std::move(sg.contour_ends);
    ro.points = std::move(sg.points);
    ro.tags = std::move(sg.tags);
    ro.contour_modes = std::move(sg.contour_modes);
    ro.contour_count = sg.contour_count;
    ro.flags = sg.outline_flags;
    // The render outline's box runs from the origin to the scaler's pixel size, with the pixel
    // box's left, bottom and top kept beside it.
    ro.box = {0, 0, sg.pixel_width, sg.pixel_height};
    ro.left = sg.pixel_box.x_min;
    ro.bottom = sg.pixel_box.y_min;
    ro.top = sg.pixel_box.y_max;
    g.render_outline = std::move(ro);
    g.control_box = cbox;
    g.exact_box = sg.exact_box;
    return g;
}

}  // namespace lettrine::font
