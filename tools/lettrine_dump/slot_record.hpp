// What `lettrine_dump record FONT --load LIST [--load-flags N]` prints of a
// glyph slot record made by the handle layer's glyph load (after the
// charmap, size and character operations), one glyph after another:
//   "slot G code C"                       a refused load, or
//   "slot G format TAG advance X Y"       TAG 'outl', 'comp', 'bits', 'SVG ' or -
//   "slot_flags CORE owns O rendered R subglyphs N"
//   "slot_metrics W H BX BY HA VBX VBY VA"  (26.6)
//   "slot_box XMIN YMIN XMAX YMAX"
//   "slot_outline POINTS CONTOURS FLAGS", "slot_ends E..." and
//   "slot_pt X Y TAG" per point, for a slot with an outline
//   "slot_bitmap W ROWS PITCH LEFT TOP MODE GREYS SUM" for a slot with a
//   bitmap (MODE the handle API's pixel mode, SUM the sum of its bytes)
//   "slot_svg BYTES START END" for a slot with an SVG document
#pragma once

#include "lettrine/ffi/handles/glyph_slot.hpp"

#include <cstdint>
#include <string>

namespace lettrine_dump {

std::string tag_text(std::uint32_t tag);

void print_slot_record(std::uint32_t glyph, const lettrine::ffi::handles::LT_GlyphSlot& slot);

}  // namespace lettrine_dump
