/*
 * Turns an engine glyph slot into the handle layer's LT_GlyphSlot record. slot_to_ffi copies the
 * face's library, font and render cache into the record. It converts metrics, boxes, bitmap,
 * outline and SVG document through the local record builders. pixel_mode_code and glyph_format_tag
 * map engine enums to the handle codes. The engine slot is moved into the record last, after every
 * other field has been read from it.
 */
#include "lettrine/ffi/handles/glyph_slot.hpp"

#include <algorithm>
#include <limits>

namespace lettrine::ffi::handles {

namespace {

LT_Glyph_Metrics metrics_record(const font::GlyphMetrics& m) {
    return {m.width,         m.height,         m.hori_bearing_x, m.hori_bearing_y,
            m.hori_advance,  m.vert_bearing_x, m.vert_bearing_y, m.vert_advance};
}

LT_BBox box_record(const font::OutlineBox& b) { return {b.x_min, b.y_min, b.x_max, b.y_max}; }

// One tag per point: the outline's own tag where its list reaches the
// point, else the point's on-curve byte, as the rasterisers read them.
LT_Outline outline_record(const font::SlotOutline& o) {
    LT_Outline r;
    r.points.reserve(o.points.size());
    r.tags.reserve(o.points.size());
    for (std::size_t i = 0; i < o.points.size(); ++i) {
        const font::OutlinePoint& p = o.points[i];
        r.points.push_back({p.x, p.y});
        // Tags past the end of the outline's tag list fall back to the point's own tag byte. For
        // example, three points with two tags take tags[0], tags[1], then points[2].tag.
        r.tags.push_back(i < o.tags.size() ? o.tags[i] : p.tag);
    }
    r.contours.reserve(o.contour_ends.size());
    // Each end is reinterpreted bit for bit, so an engine end of -1 becomes 65535;
    // outline_snapshot_to_core casts it back the same way.
    for (const std::int16_t end : o.contour_ends) r.contours.push_back(static_cast<std::uint16_t>(end));
    r.flags = o.flags;
    return r;
}

LT_Bitmap bitmap_record(const api::GlyphBitmap& b) {
    return {b.rows, b.width, b.pitch, b.buffer, b.num_grays, pixel_mode_code(b.pixel_mode)};
}

LT_SVG_Document svg_record(const api::SvgGlyphDocument& d) {
    LT_SVG_Document r;
    r.svg_document.assign(d.document.begin(), d.document.end());
    r.metrics = size_metrics_record(d.size);
    r.units_per_EM = d.units_per_em;
    r.start_glyph_id = d.first_glyph;
    r.end_glyph_id = d.last_glyph;
    r.transform = {d.xx, d.xy, d.yx, d.yy};
    r.delta = {d.dx, d.dy};
    return r;
}

}  // namespace

std::uint32_t pixel_mode_code(api::GlyphPixelMode mode) noexcept {
    switch (mode) {
    case api::GlyphPixelMode::Gray: return LT_PIXEL_MODE_GRAY;
    case api::GlyphPixelMode::Mono: return LT_PIXEL_MODE_MONO;
    case api::GlyphPixelMode::Gray2: return LT_PIXEL_MODE_GRAY2;
    case api::GlyphPixelMode::Gray4: return LT_PIXEL_MODE_GRAY4;
    case api::GlyphPixelMode::Lcd: return LT_PIXEL_MODE_LCD;
    case api::GlyphPixelMode::LcdV: return LT_PIXEL_MODE_LCD_V;
    // Every engine mode not listed above maps to the colour code 7.
    default: return LT_PIXEL_MODE_BGRA;
    }
}

std::uint32_t glyph_format_tag(api::GlyphFormat format) noexcept {
    switch (format) {
    case api::GlyphFormat::None: return LT_GLYPH_FORMAT_NONE;
    case api::GlyphFormat::Outline: return LT_GLYPH_FORMAT_OUTLINE;
    case api::GlyphFormat::Composite: return LT_GLYPH_FORMAT_COMPOSITE;
    case api::GlyphFormat::Bitmap: return LT_GLYPH_FORMAT_BITMAP;
    // Any format after Bitmap in the engine enum is reported as SVG.
    default: return LT_GLYPH_FORMAT_SVG;
    }
}

LT_GlyphSlot slot_to_ffi(const LT_Face& face, api::GlyphSlot slot, std::uint32_t core_flags) {
    LT_GlyphSlot r;
    // The record keeps its own font value and a shared pointer to the render cache, so it needs no
    // reference to `face` afterwards.
    r.library = face.library;
    r.font = face.face_state->font();
    r.render_cache = face.face_state->shared_render_fonts();

    r.glyph_index = slot.glyph_index;
    r.metrics = metrics_record(slot.metrics);
    r.advance = {slot.advance_x, slot.advance_y};
    r.format = glyph_format_tag(slot.format);
    // A composite slot leaves both boxes at their zero defaults.
    if (r.format != LT_GLYPH_FORMAT_COMPOSITE) {
        r.cbox = box_record(slot.control_box);
        r.cbox_copy = box_record(slot.exact_box);
    }
    if (slot.bitmap) r.bitmap = bitmap_record(*slot.bitmap);
    r.bitmap_left = slot.bitmap_left;
    r.bitmap_top = slot.bitmap_top;
    if (slot.outline) r.outline = outline_record(*slot.outline);
    if (slot.svg) r.svg_document = svg_record(*slot.svg);
    // Clamped rather than narrowed, so a list longer than 4294967295 entries reports the maximum
    // instead of wrapping to a small count.
    r.num_subglyphs = static_cast<std::uint32_t>(
        std::min<std::size_t>(slot.subglyphs.size(), std::numeric_limits<std::uint32_t>::max()));
    r.load_flags = core_flags;
    // Ownership needs both a present buffer and the Bitmap format; a buffer in any other format
    // leaves this false.
    r.owns_bitmap = r.bitmap.buffer.has_value() && r.format == LT_GLYPH_FORMAT_BITMAP;
    r.rendered = slot.bitmap_owned;
    r.bitmap_cut = slot.bitmap_cut;
    // This must stay last: every field above reads from `slot`, whose contents are unspecified
    // once moved.
    r.engine_slot = std::move(slot);
    return r;
}

}  // namespace lettrine::ffi::handles
