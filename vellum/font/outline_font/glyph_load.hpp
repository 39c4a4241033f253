// Glyph loads of the text layer: LT_Load_Glyph through the font's cache.
#pragma once

#include "lettrine/api/glyph_bitmap.hpp"
#include "vellum/font/outline_font.hpp"

#include <cstdint>
#include <expected>
#include <memory>

namespace vellum::font::outline_font {

// Glyph `glyph` of `font` loaded with the handle API's flag word `flags`,
// from the cache when an equal load was made before; the handle code of a
// failed load (failures are not cached).
std::expected<std::shared_ptr<const CachedGlyph>, std::int32_t> load_glyph(const OutlineFont& font,
                                                                           std::uint32_t glyph,
                                                                           std::uint32_t flags);

// A glyph whose whole bitmap is at most this many pixels is rendered whole
// (and cached) even where only a part of it is seen: text at any usual
// size. Larger ones are rendered in parts where that saves most of the work.
inline constexpr std::int64_t kWholeRenderPixels = 256 * 256;

// Where glyph `glyph` rendered with `flags` (RENDER included) places its
// bitmap: the rendered glyph itself when it is cached or small (then
// loaded and cached as load_glyph does), else its placement alone
// (placement_only), cached, which costs no rasterising. Failures are those
// of the rendering load.
std::expected<std::shared_ptr<const CachedGlyph>, std::int32_t> load_glyph_placement(const OutlineFont& font,
                                                                                     std::uint32_t glyph,
                                                                                     std::uint32_t flags);

// The part of that rendered bitmap inside `window` (columns and rows of the
// whole bitmap): the bitmap's pixels there, its position moved to the
// part's first pixel. Not cached.
std::expected<CachedGlyph, std::int32_t> load_glyph_part(const OutlineFont& font, std::uint32_t glyph,
                                                         std::uint32_t flags,
                                                         const lettrine::api::BitmapWindow& window);

}  // namespace vellum::font::outline_font
