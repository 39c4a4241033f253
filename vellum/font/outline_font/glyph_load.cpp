#include "vellum/font/outline_font/glyph_load.hpp"

#include "lettrine/ffi/convert.hpp"
#include "lettrine/ffi/handles/glyph_slot.hpp"

namespace vellum::font::outline_font {

namespace lt = lettrine::ffi::handles;

namespace {

std::uint32_t foreground_word(const lt::LT_Face& face) {
    if (!face.palette_foreground_set || !*face.palette_foreground_set || !face.palette_foreground_color) return 0;
    const lt::LT_Color& c = *face.palette_foreground_color;
    return std::uint32_t(c.alpha) << 24 | std::uint32_t(c.red) << 16 | std::uint32_t(c.green) << 8 | c.blue;
}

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

}  // namespace

std::expected<std::shared_ptr<const CachedGlyph>, std::int32_t> load_glyph(const OutlineFont& font,
                                                                           std::uint32_t glyph,
                                                                           std::uint32_t flags) {
    GlyphKey key{glyph, flags, 0, (flags & lettrine::ffi::load_flags::COLOR) ? foreground_word(font.face) : 0};
    if (font.cache) {
        if (auto hit = font.cache->find(key)) return hit;
    }
    auto slot = lt::LT_Load_Glyph(font.face, glyph, flags);
    if (!slot) return std::unexpected(slot.error());
    auto entry = std::make_shared<const CachedGlyph>(from_slot(*slot));
    if (font.cache) font.cache->insert(key, entry);
    return entry;
}

}  // namespace vellum::font::outline_font
