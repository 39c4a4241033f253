// The result of a glyph load: the glyph as an outline (twice: as reported
// and placed for the rasterisers), an embedded or rendered bitmap, or an
// SVG document, with its metrics, advance and boxes.
#pragma once

#include "lettrine/api/glyph_bitmap.hpp"
#include "lettrine/font/loaded_glyph.hpp"
#include "lettrine/font/size_metrics.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::render {
struct BitmapPart;
}

namespace lettrine::api {

enum class GlyphFormat : std::uint8_t { None = 0, Outline = 1, Composite = 2, Bitmap = 3, Svg = 4 };

// A face's transform as one load applies it: a 16.16 matrix and a 26.6
// delta, used when `enabled` is 1. A load without recursion clears
// `enabled`, so the caller sees that nothing was applied.
struct GlyphTransform {
    std::uint32_t enabled = 0;
    std::int32_t xx = 0x10000;
    std::int32_t xy = 0;
    std::int32_t yx = 0;
    std::int32_t yy = 0x10000;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

// An SVG document that serves the glyph. The bytes are a view into the
// face's file, shared and never changed, so a slot costs no copy of a
// document however large.
struct SvgGlyphDocument {
    std::shared_ptr<const std::vector<std::uint8_t>> file;
    std::span<const std::uint8_t> document;
    std::int32_t xx = 0x10000;  // 16.16
    std::int32_t xy = 0;
    std::int32_t yx = 0;
    std::int32_t yy = 0x10000;
    std::int32_t dx = 0;  // 26.6
    std::int32_t dy = 0;
    font::SizeMetrics size;
    std::uint16_t units_per_em = 0;
    std::uint16_t first_glyph = 0;
    std::uint16_t last_glyph = 0;
};

struct GlyphSlot {
    std::vector<font::Subglyph> subglyphs;
    std::optional<GlyphBitmap> bitmap;
    std::optional<SvgGlyphDocument> svg;
    std::optional<font::SlotOutline> outline;
    // Kept when the load did not render: the outline placed for rendering.
    std::optional<font::LoadedOutline> render_outline;
    font::GlyphMetrics metrics;
    std::int32_t advance_x = 0;  // 26.6
    std::int32_t advance_y = 0;
    font::OutlineBox control_box;
    font::OutlineBox exact_box;
    std::int32_t bitmap_left = 0;  // pixels
    std::int32_t bitmap_top = 0;
    std::uint16_t glyph_index = 0;
    // Set when `bitmap` holds pixels of the glyph (rendered, or an embedded
    // bitmap with image data).
    bool bitmap_owned = false;
    GlyphFormat format = GlyphFormat::None;

    // Maps the advance (no delta), an SVG document's own transform, the
    // slot outline and a kept render outline by the 16.16 matrix and the
    // 26.6 delta; both boxes become the box of the mapped outline points
    // (zero without points).
    void apply_transform(std::int32_t xx, std::int32_t xy, std::int32_t yx, std::int32_t yy, std::int32_t dx,
                         std::int32_t dy);

    // Takes a rendered bitmap: the slot becomes a Bitmap slot that owns it;
    // an empty bitmap leaves no bitmap and a position of (0, 0).
    void set_rendered_bitmap(GlyphBitmap rendered);

    // Set when `bitmap` holds only part of the rendered glyph: where the
    // part lies in the whole bitmap, whose position the slot reports.
    std::optional<BitmapCut> bitmap_cut;
    // Takes part of a rendered bitmap (render_loaded_outline_window): the
    // slot is as set_rendered_bitmap leaves it with the whole bitmap, but
    // holds the part's pixels (none when the window missed the bitmap).
    void set_rendered_part(render::BitmapPart part);
};

}  // namespace lettrine::api
