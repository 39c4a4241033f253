// The one entry that turns a loaded glyph outline into a bitmap: grey
// (optionally four times oversampled for overlapping contours), 1-bit,
// horizontal and vertical sub-pixel.
#pragma once

#include "lettrine/api/glyph_bitmap.hpp"
#include "lettrine/error.hpp"
#include "lettrine/font/loaded_outline.hpp"
#include "lettrine/grays/raster_scratch.hpp"

#include <cstdint>
#include <optional>
#include <utility>

namespace lettrine::render {

// Largest bitmap buffer any mode allocates, in bytes.
inline constexpr std::uint64_t kMaxBitmapBytes = 268'435'456;

// Renders `outline` (26.6, relative to its placement left/bottom/top) in
// `mode` (0 grey, 1 mono, 2 LCD, 3 LCD_V; values above 3 render mono).
// `limit` is the active size's (x ppem, y ppem) when glyph loading calls;
// a bitmap more than ten times larger is refused. The outline is consumed.
error::FontResult<api::GlyphBitmap> render_loaded_outline(font::LoadedOutline outline, std::int32_t left,
                                                          std::int32_t bottom, std::int32_t top, std::uint8_t mode,
                                                          std::optional<std::pair<std::uint16_t, std::uint16_t>> limit,
                                                          grays::RasterScratch& scratch);

}  // namespace lettrine::render
