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

// How far apart, less the spacing, the lines of multiline text are drawn
// and measured: the bottom of "A" below the ascender line (stroke and mode
// as in `options`), whatever the anchor. An anchor moves every line by the
// same amount, so it must not change the distance between them. The
// options are checked first (check_text_options), so a bad anchor or
// stroke fails at once, even when no line holds text.
VlmResult<std::int32_t> multiline_line_height(const OutlineFont& font, const ImageFontTextOptions& options);

}  // namespace vellum::font::outline_font
