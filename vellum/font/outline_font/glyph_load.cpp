/*
 * Loads glyph slots through the font's cache and copies what later stages read into CachedGlyph
 * records. The cache key is the glyph, the load flags and, for colour loads, the palette
 * foreground. load_glyph_placement asks the cache first, then uses a non-rendering load to judge
 * the glyph's size. Small glyphs are rendered whole; for large ones it keeps only where the whole
 * bitmap would sit. load_glyph_part renders a window of a glyph and does not cache it.
 */
#include "vellum/font/outline_font/glyph_load.hpp"

#include "lettrine/ffi/convert.hpp"
#include "lettrine/ffi/handles/glyph_slot.hpp"
#include "vellum/numeric.hpp"

namespace vellum::font::outline_font {

namespace lt = lettrine::ffi::handles;

namespace {

std::uint32_t foreground_word(const lt::LT_Face& face) {
    // An unset or false flag, or a missing colour, gives 0, the same key word a non-colour load
    // has.
    if (!face.palette_foreground_set || !*face.palette_foreground_set || !face.palette_foreground_color) return 0;
    const lt::LT_Color& c = *face.palette_foreground_color;
    return std::uint32_t(c.alpha) << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

// The slot is taken by non-const reference because its bitmap buffer is moved out, not copied.
CachedGlyph from_slot(lt::LT_GlyphSlot& slot) {
    CachedGlyph g;
    g.advance_x = slot.advance.x;
    g.hori_advance = slot.metrics.horiAdvance;
    g.cbox = slot.cbox;
    g.bitmap_left = slot.bitmap_left;
    g.bitmap_top = slot.bitmap_top;
    if (slot.bitmap.buffer) {
        g.has_bitmap = true;
        g.rows = slot.bitmap.rows;
        g.width = slot.bitmap.width;
        g.pitch = slot.bitmap.pitch;
        g.pixel_mode = static_cast<std::uint8_t>(slot.bitmap.pixel_mode);
        g.buffer = std::make_shared<const std::vector<std::uint8_t>>(std::move(*slot.bitmap.buffer));
    }
    return g;
}

GlyphKey key_of(const OutlineFont& font, std::uint32_t glyph, std::uint32_t flags) {
    // Non-colour loads put 0 in the foreground field, so a palette change never splits their
    // entries. subpixel_x is always 0 here.
    return GlyphKey{glyph, flags, 0, (flags & lettrine::ffi::load_flags::COLOR) ? foreground_word(font.face) : 0};
}

// Judged by the outline's box, as the bitmap is not made yet.
bool renders_small(const CachedGlyph& layout) {
    // The control box is in 26.6, so >>6 gives pixels, and the 2 adds a margin for rounding. For
    // example, a box 6400 wide and 6400 high gives 102 by 102, or 10,404 pixels, which counts as
    // small.
    const std::int64_t w = ((layout.cbox.xMax - layout.cbox.xMin) >> 6) + 2;
    const std::int64_t h = ((layout.cbox.yMax - layout.cbox.yMin) >> 6) + 2;
    // The side checks come first, so the product is only formed when each side is at most 65,536
    // and can't overflow.
    return w <= kWholeRenderPixels && h <= kWholeRenderPixels && w * h <= kWholeRenderPixels;
}

}  // namespace

std::expected<std::shared_ptr<const CachedGlyph>, std::int32_t> load_glyph(const OutlineFont& font,
                                                                           std::uint32_t glyph,
                                                                           std::uint32_t flags) {
    const GlyphKey key = key_of(font, glyph, flags);
    if (font.cache) {
        // A failed load returns before insert, so nothing is cached for it. insert may still turn
        // down an entry larger than the budget.
        if (auto hit = font.cache->find(key)) return hit;
    }
    auto slot = lt::LT_Load_Glyph(font.face, glyph, flags);
    if (!slot) return std::unexpected(slot.error());
    auto entry = std::make_shared<const CachedGlyph>(from_slot(*slot));
    if (font.cache) font.cache->insert(key, entry);
    return entry;
}

std::expected<std::shared_ptr<const CachedGlyph>, std::int32_t> load_glyph_placement(const OutlineFont& font,
                                                                                     std::uint32_t glyph,
                                                                                     std::uint32_t flags) {
    const GlyphKey whole = key_of(font, glyph, flags);
    GlyphKey key = whole;
    key.placement = true;
    if (font.cache) {
        // A full rendered entry under the plain key answers as well as a placement would.
        if (auto hit = font.cache->find(whole)) return hit;
        if (auto hit = font.cache->find(key)) return hit;
    }
    // The layout's load (cached by the run) tells the glyph's size.
    auto layout = load_glyph(font, glyph, flags & ~lettrine::ffi::load_flags::RENDER);
    if (!layout) return std::unexpected(layout.error());
    if (renders_small(**layout)) return load_glyph(font, glyph, flags);
    // When the slot reports a cut, only the whole bitmap's size is kept below, not its pixels.
    auto slot = lt::LT_Load_Glyph_Window(font.face, glyph, flags, lettrine::api::BitmapWindow{});
    if (!slot) return std::unexpected(slot.error());
    CachedGlyph g = from_slot(*slot);
    if (slot->bitmap_cut) {
        // The whole bitmap's size and position, without pixels.
        g.has_bitmap = true;
        g.width = slot->bitmap_cut->whole_width;
        g.rows = slot->bitmap_cut->whole_rows;
        g.buffer.reset();
        g.placement_only = true;
    }
    auto entry = std::make_shared<const CachedGlyph>(std::move(g));
    // A slot without a cut is a complete rendering, so it is stored under the plain key, where
    // load_glyph will also find it.
    if (font.cache) font.cache->insert(entry->placement_only ? key : whole, entry);
    return entry;
}

std::expected<CachedGlyph, std::int32_t> load_glyph_part(const OutlineFont& font, std::uint32_t glyph,
                                                         std::uint32_t flags,
                                                         const lettrine::api::BitmapWindow& window) {
    auto slot = lt::LT_Load_Glyph_Window(font.face, glyph, flags, window);
    if (!slot) return std::unexpected(slot.error());
    CachedGlyph g = from_slot(*slot);
    if (slot->bitmap_cut) {
        // The cut's column offset moves the left edge right, and its row offset moves the top
        // down, since bitmap_top counts upward. Left 3 and top 120 with a cut at (40, 50) become
        // 43 and 70. The sums are taken in 64 bits and clamped to int32.
        g.bitmap_left = numeric::clamp_cast<std::int32_t>(std::int64_t{g.bitmap_left} + slot->bitmap_cut->x);
        g.bitmap_top = numeric::clamp_cast<std::int32_t>(std::int64_t{g.bitmap_top} - slot->bitmap_cut->y);
    }
    return g;
}

}  // namespace vellum::font::outline_font
