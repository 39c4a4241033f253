/*
 * Formats one glyph slot of the handle layer as text lines. tag_text turns a four-byte tag into a
 * quoted string. print_slot_record writes the slot's header, flags, metrics and box, then one
 * optional block each for the outline, the bitmap and the SVG document, only when the slot holds
 * them.
 */
#include "slot_record.hpp"

#include "tools/lettrine_dump/print.hpp"

#include <numeric>

namespace lettrine_dump {

std::string tag_text(std::uint32_t tag) {
    if (tag == 0) return "-";
    std::string s(4, ' ');
    // Bytes are taken from bits 31-24, 23-16, 15-8 and 7-0 in turn, and the char cast keeps the
    // low eight bits; a zero tag prints as "-" instead.
    for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(tag >> (24 - 8 * i));
    return "'" + s + "'";
}

void print_slot_record(std::uint32_t glyph, const lettrine::ffi::handles::LT_GlyphSlot& s) {
    out("slot " + std::to_string(glyph) + " format " + tag_text(s.format) + " advance " +
        join({s.advance.x, s.advance.y}));
    out("slot_flags " + join({s.load_flags}) + " owns " + join({s.owns_bitmap}) + " rendered " + join({s.rendered}) +
        " subglyphs " + join({s.num_subglyphs}));
    const auto& m = s.metrics;
    out("slot_metrics " + join({m.width, m.height, m.horiBearingX, m.horiBearingY, m.horiAdvance, m.vertBearingX,
                               m.vertBearingY, m.vertAdvance}));
    out("slot_box " + join({s.cbox.xMin, s.cbox.yMin, s.cbox.xMax, s.cbox.yMax}));
    if (const auto& o = s.outline) {
        out("slot_outline " + join({static_cast<std::int64_t>(o->points.size()),
                                   static_cast<std::int64_t>(o->contours.size()), o->flags}));
        std::string ends = "slot_ends";
        for (const std::uint16_t e : o->contours) {
            ends += ' ';
            ends += std::to_string(e);
        }
        out(ends);
        // tags is indexed alongside points, so it must hold at least one entry per point; only the
        // low two bits of each tag are printed.
        for (std::size_t i = 0; i < o->points.size(); ++i) {
            out("slot_pt " + join({o->points[i].x, o->points[i].y, o->tags[i] & 3}));
        }
    }
    if (const auto& buffer = s.bitmap.buffer) {
        const auto& b = s.bitmap;
        // The byte sum acts as a compact fingerprint of the bitmap contents. It is accumulated in
        // 64 bits so that large bitmaps cannot overflow it.
        const std::int64_t sum = std::accumulate(buffer->begin(), buffer->end(), std::int64_t{0});
        out("slot_bitmap " + join({b.width, b.rows, b.pitch, s.bitmap_left, s.bitmap_top, b.pixel_mode, b.num_grays,
                                  sum}));
    }
    if (const auto& d = s.svg_document) {
        out("slot_svg " + join({static_cast<std::int64_t>(d->svg_document.size()), d->start_glyph_id,
                               d->end_glyph_id}));
    }
}

}  // namespace lettrine_dump
