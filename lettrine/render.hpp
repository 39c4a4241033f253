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

// What render_loaded_outline gives, with the pixels rasterised only where
// they are wanted. `whole` is that bitmap's size, pitch, mode and
// placement; its buffer is left empty, and `whole_has_pixels` says whether
// render_loaded_outline's would hold bytes. `part` holds the whole bitmap's
// bytes from column cut.x and row cut.y on (`part.left` and `part.top` are
// moved by the cut): exactly the window clipped to the bitmap for grey
// bitmaps, the whole bitmap in the other modes when the window meets it,
// nothing when it does not. Failures are render_loaded_outline's, wherever
// the window lies: the checks of size and position are made and the
// contours walked even when nothing is rasterised.
//
// `whole`: whether the whole bitmap may be built from the same outline
// later (a glyph slot is), so that its buffer is held to kMaxBitmapBytes
// here too. A bitmap that is only ever taken in parts (a stroked glyph
// drawn where it lands) allocates only the window's part, and its size is
// held to the limits of a bitmap's sides and position alone. (Only grey
// bitmaps are rasterised in parts; the other modes build the whole bitmap
// whenever the window meets it, and keep its limit.)
enum class WholeBitmap : std::uint8_t { MayBeBuilt, NeverBuilt };
struct BitmapPart {
    api::GlyphBitmap whole;
    bool whole_has_pixels = false;
    api::GlyphBitmap part;
    api::BitmapCut cut;
};
error::FontResult<BitmapPart> render_loaded_outline_window(font::LoadedOutline outline, std::int32_t left,
                                                           std::int32_t bottom, std::int32_t top, std::uint8_t mode,
                                                           std::optional<std::pair<std::uint16_t, std::uint16_t>> limit,
                                                           grays::RasterScratch& scratch,
                                                           const api::BitmapWindow& window,
                                                           WholeBitmap whole = WholeBitmap::MayBeBuilt);

}  // namespace lettrine::render
