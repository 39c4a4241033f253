// Glyph loads of the text layer: LT_Load_Glyph through the font's cache.
#pragma once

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

}  // namespace vellum::font::outline_font
