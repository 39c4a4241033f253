// The two outlines of an unscaled load, in font units: the slot's (points
// moved left by `shift`) and the render outline (the same points relative
// to the whole-pixel corner of `box`, font units read as 26.6).
#pragma once

#include "lettrine/font/loaded_glyph.hpp"
#include "lettrine/tt/glyf.hpp"

#include <cstdint>

namespace lettrine::font {

SlotOutline no_scale_slot_outline(const tt::glyf::GlyphOutline& outline, std::int32_t shift, const OutlineBox& box,
                                  std::int32_t flags);
LoadedOutline no_scale_render_outline(const tt::glyf::GlyphOutline& outline, std::int32_t shift,
                                      const OutlineBox& box, std::int32_t flags);

}  // namespace lettrine::font
