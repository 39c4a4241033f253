// The steps of a glyph load that are not a load mode: slots for embedded
// bitmaps (with the colour to grey conversion) and the load of a composite
// without recursion.
#pragma once

#include "lettrine/api/glyph_slot.hpp"
#include "lettrine/error.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/load_flags.hpp"

#include <cstdint>

namespace lettrine::api::detail {

// A Bitmap slot from an embedded bitmap; no transform, no rendering. A
// colour image becomes 8-bit grey unless the flags ask for COLOR or for
// metrics only.
error::FontResult<GlyphSlot> embedded_bitmap_slot(tt::sbit::SbitGlyph glyph, font::CoreLoadFlags flags,
                                                  std::uint16_t glyph_index);

// Premultiplied BGRA to 8-bit coverage: a − ((b²·4731 + g²·46868 +
// r²·13937) >> 16) / a, 0 where a is 0; `pitch` bytes per source row.
error::FontResult<std::vector<std::uint8_t>> bgra_to_gray(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                                          std::uint32_t rows, std::uint32_t pitch);

// The unscaled load of a glyph whose composite structure is reported, not
// followed: a composite gives its components and its own box.
error::FontResult<font::LoadedGlyph> load_without_recursion(const font::Font& font, std::uint16_t glyph);

// The slot of a loaded glyph (no bitmap, no document yet).
GlyphSlot slot_from_loaded(font::LoadedGlyph loaded, bool vertical, std::uint16_t glyph_index);

}  // namespace lettrine::api::detail
