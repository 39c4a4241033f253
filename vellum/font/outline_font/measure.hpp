// Measuring text without rendering it: boxes and advance lengths.
#pragma once

#include "vellum/font/outline_font.hpp"
#include "vellum/font/outline_font/glyph_run.hpp"

#include <string_view>

namespace vellum::font::outline_font {

// The pixel box of `text` (character count checked).
VlmResult<PixelBox> getbbox(const OutlineFont& font, std::string_view text);
// The final pen position of `text` in pixels (not the largest).
VlmResult<float> getlength(const OutlineFont& font, std::string_view text);

}  // namespace vellum::font::outline_font
