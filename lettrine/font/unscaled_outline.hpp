// The two outlines of a glyph loaded straight from an outline, in font
// units (the unscaled load) or already scaled (the Type 1 scaled load):
// the slot's (points moved left by `shift`) and the render outline (the
// same points relative to the whole-pixel corner of `box`, read as 26.6).
#pragma once

#include "lettrine/font/loaded_glyph.hpp"
#include "lettrine/tt/glyf.hpp"

#include <cstdint>

namespace lettrine::font {

SlotOutline no_scale_slot_outline(const tt::glyf::GlyphOutline& outline, std::int32_t shift, const OutlineBox& box,
                                  std::int32_t flags);
LoadedOutline no_scale_render_outline(const tt::glyf::GlyphOutline& outline, std::int32_t shift,
                                      const OutlineBox& box, std::int32_t flags);

// Width, height and horizontal bearings from a box; the rest unchanged.
void set_box_metrics(GlyphMetrics& metrics, const OutlineBox& box);

}  // namespace lettrine::font
