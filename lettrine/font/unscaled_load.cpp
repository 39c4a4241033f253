// The unscaled load: a glyph's outline and metrics in font units, with the
// glyph's components reported when it is a composite. No hinting, no
// variations for glyf outlines.
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/unscaled_outline.hpp"

#include "lettrine/fixed.hpp"
#include "lettrine/scaler/face_metrics.hpp"

#include <algorithm>

namespace lettrine::font {

namespace {

using fixed::wrap32;

// One entry per contour, in order, each end index narrowed to int16 by a plain cast.
std::vector<std::int16_t> contour_ends_of(const tt::glyf::GlyphOutline& o) {
    std::vector<std::int16_t> ends;
    ends.reserve(o.end_points.size());
    for (const std::uint16_t e : o.end_points) ends.push_back(static_cast<std::int16_t>(e));
    return ends;
}

// Explicit tags only for outlines that carry them (cubic ones).
std::vector<std::uint8_t> explicit_tags(const tt::glyf::GlyphOutline& o) {
    std::vector<std::uint8_t> tags;
    if (!o.is_cubic) return tags;
    tags.reserve(o.points.size());
    // Only the low two bits of a point's flags are kept as its tag.
    for (const auto& p : o.points) tags.push_back(static_cast<std::uint8_t>(p.flags & 3));
    return tags;
}

// The contour count, capped at INT32_MAX.
std::int32_t contour_count_of(const tt::glyf::GlyphOutline& o) {
    return static_cast<std::int32_t>(std::min<std::size_t>(o.end_points.size(), INT32_MAX));
}

}  // namespace

// Width and height are edge differences with 32-bit wrapping; the bearings are the box's left and
// top edges. A box of x 10..110 and y -20..700 gives width 100, height 720, bearing x 10 and
// bearing y 700.
void set_box_metrics(GlyphMetrics& m, const OutlineBox& b) {
    m.width = fixed::wrap_sub(b.x_max, b.x_min);
    m.height = fixed::wrap_sub(b.y_max, b.y_min);
    m.hori_bearing_x = b.x_min;
    m.hori_bearing_y = b.y_max;
}

// The slot outline keeps y as loaded and moves each x left by shift; the on-curve flag becomes 1
// or 0.
SlotOutline no_scale_slot_outline(const tt::glyf::GlyphOutline& o, std::int32_t shift, const OutlineBox& box,
                                  std::int32_t flags) {
    SlotOutline s;
    s.contour_ends = contour_ends_of(o);
    s.points.reserve(o.points.size());
    for (const auto& p : o.points) {
        s.points.push_back({fixed::wrap_sub(p.x, shift), p.y, static_cast<std::uint8_t>(p.on_curve ? 1 : 0)});
    }
    s.tags = explicit_tags(o);
    s.contour_count = contour_count_of(o);
    s.flags = flags;
    s.box = box;
    return s;
}

LoadedOutline no_scale_render_outline(const tt::glyf::GlyphOutline& o, std::int32_t shift, const OutlineBox& box,
                                      std::int32_t flags) {
    LoadedOutline r;
    r.contour_ends = contour_ends_of(o);
    // The render origin is the pixel-floored lower-left corner of the box, plus shift on x so the
    // slot's shift is applied as well. In 64-bit so the sum cannot overflow before wrapping.
    const std::int64_t ox = std::int64_t{shift} + fixed::pix_floor(box.x_min);
    const std::int64_t oy = fixed::pix_floor(box.y_min);
    r.points.reserve(o.points.size());
    for (const auto& p : o.points) {
        r.points.push_back({wrap32(p.x - ox), wrap32(p.y - oy), static_cast<std::uint8_t>(p.on_curve ? 1 : 0)});
    }
    r.tags = explicit_tags(o);
    r.contour_count = contour_count_of(o);
    r.flags = flags;
    // Left and bottom are whole-pixel floors (the arithmetic shift rounds toward minus infinity);
    // right and top are ceilings, computed in 64 bits so adding 63 cannot overflow. For x from -10
    // to 130, left is -1 and right is 3, so the box is 4 pixels wide.
    const std::int32_t left = box.x_min >> 6, bottom = box.y_min >> 6;
    const std::int32_t right = wrap32((std::int64_t{box.x_max} + 63) >> 6);
    const std::int32_t top = wrap32((std::int64_t{box.y_max} + 63) >> 6);
    r.box = {0, 0, fixed::wrap_sub(right, left), fixed::wrap_sub(top, bottom)};
    r.left = left;
    r.bottom = bottom;
    r.top = top;
    return r;
}

// Type 1 faces use their own unscaled loader and CID Type 1 faces give an empty glyph. CFF and
// CFF2 outlines take the first branch; every other face is read from glyf and loca with a plain
// load context.
error::FontResult<LoadedGlyph> Font::glyph_slot_load_no_scale_with_layout(std::uint16_t glyph, bool vertical) const {
    if (kind == FaceKind::Type1) return glyph_slot_load_type1_unscaled(glyph);
    if (kind == FaceKind::CidType1) return LoadedGlyph::empty();
    const tables::FontData& d = *font_data;
    const std::int32_t advance = scaler::hmtx_advance(d.hmtx, glyph);
    LoadedGlyph g;
    GlyphMetrics& m = g.metrics;
    m.hori_advance = advance;

    if (d.cff || d.cff2) {
        auto loaded = d.load_glyph_outline(glyph);
        if (!loaded) return std::unexpected(loaded.error());
        const tt::glyf::GlyphOutline& o = **loaded;
        // CFF outlines always carry the value 4 on top of their overlap bit, and the
        // high-precision flag as well at 23 ppem or less.
        std::int32_t flags = o.overlap | 4;
        if (size_metrics.y_ppem <= 23) flags |= kOutlineHighPrecision;
        const OutlineBox box{o.x_min, o.y_min, o.x_max, o.y_max};
        set_box_metrics(m, box);
        if (d.vmtx) {
            const scaler::VerticalMetric v = scaler::vmtx_metric(*d.vmtx, glyph);
            m.vert_advance = v.advance;
            m.vert_bearing_y = v.top_side_bearing;
            // Centres the glyph on the vertical axis: with x_min 50 and advance 600 the bearing is
            // -250.
            m.vert_bearing_x = fixed::wrap_sub(box.x_min, advance / 2);
        } else {
            // Without vmtx the vertical advance is the line height, and the vertical bearings are
            // set only for a vertical layout.
            m.vert_advance = scaler::line_height_units(d);
            if (vertical) {
                // h runs from the box bottom up to the baseline, or only to the box top if that is
                // below the baseline: for y from -200 to 700, h is 200.
                const std::int32_t h = fixed::wrap_sub(std::min(box.y_max, 0), box.y_min);
                const scaler::AscenderDescender e = scaler::line_extent(d);
                // When ascender equals descender the advance becomes 1.2 h: h 200 gives 240, and
                // the bearing below gives (240 - 200) / 2 = 20.
                if (e.ascender == e.descender) m.vert_advance = wrap32(std::int64_t{h} * 12 / 10);
                m.vert_bearing_y = fixed::wrap_sub(m.vert_advance, h) / 2;
                m.vert_bearing_x = fixed::wrap_sub(box.x_min, advance / 2);
            }
        }
        g.outline = no_scale_slot_outline(o, 0, box, flags);
        g.render_outline = no_scale_render_outline(o, 0, box, flags);
        g.control_box = g.exact_box = box;
        return g;
    }

    tt::glyf::GlyfLoadContext plain;
    auto loaded = tt::glyf::load_glyph_inner(d.glyf, d.loca, static_cast<std::uint16_t>(d.head.index_to_loc_format),
                                             glyph, d.hmtx, plain);
    if (!loaded) return std::unexpected(loaded.error());
    const tt::glyf::GlyphOutline& o = *loaded;
    // A composite's components are reported as the glyph's subglyphs.
    g.subglyphs = o.components;
    // Subtracting shift moves a point at the outline's base x_min onto the hmtx left side bearing:
    // with base x_min 40 and lsb 30, shift is 10 and that point moves to 30.
    const std::int32_t shift = fixed::wrap_sub(o.base_x_min, tt::glyf::hmtx_lsb(d.hmtx, glyph));
    const scaler::VerticalMetric vm = d.vmtx ? scaler::vmtx_metric(*d.vmtx, glyph) : scaler::VerticalMetric{};
    const std::int32_t form_a = scaler::line_height_units(d);
    OutlineBox box;
    // The box is measured from the shifted points, not taken from the glyph header.
    if (!o.points.empty()) {
        const std::int32_t x0 = fixed::wrap_sub(o.points[0].x, shift);
        box = {x0, o.points[0].y, x0, o.points[0].y};
        for (const auto& p : o.points) {
            const std::int32_t x = fixed::wrap_sub(p.x, shift);
            box.x_min = std::min(box.x_min, x);
            box.x_max = std::max(box.x_max, x);
            box.y_min = std::min(box.y_min, p.y);
            box.y_max = std::max(box.y_max, p.y);
        }
        set_box_metrics(m, box);
        m.vert_bearing_x = fixed::wrap_sub(box.x_min, advance / 2);
        if (d.vmtx) {
            m.vert_advance = vm.advance;
            // Summed in 64 bits and then wrapped, so a large side bearing cannot overflow part
            // way.
            m.vert_bearing_y = wrap32(std::int64_t{o.base_y_max} - box.y_max + vm.top_side_bearing);
        } else {
            m.vert_advance = form_a;
            // Centres the glyph height in the line height: 1200 and 700 give 250.
            m.vert_bearing_y = fixed::wrap_sub(form_a, m.height) / 2;
        }
    } else {
        // An empty outline keeps a zero box; it is centred by its advance alone, and the vertical
        // bearing is half the line height when there is no vmtx.
        m.vert_bearing_x = -(advance / 2);
        if (d.vmtx) {
            m.vert_advance = vm.advance;
            m.vert_bearing_y = wrap32(std::int64_t{o.base_y_max} + vm.top_side_bearing);
        } else {
            m.vert_advance = form_a;
            m.vert_bearing_y = form_a / 2;
        }
    }
    // glyf outlines carry only their overlap flag, unlike the CFF branch.
    g.outline = no_scale_slot_outline(o, shift, box, o.overlap);
    g.render_outline = no_scale_render_outline(o, shift, box, o.overlap);
    g.control_box = g.exact_box = box;
    return g;
}

}  // namespace lettrine::font
