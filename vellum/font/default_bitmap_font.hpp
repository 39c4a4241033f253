// The default bitmap font embedded in the library: the files of
// vellum/font/default_bitmap/ (made by scripts/fonts/make_default_bitmap_font.py),
// compiled in as byte arrays by the build.
#pragma once

#include <cstdint>
#include <span>

namespace vellum::font::default_bitmap_font {

// The "VLMfont" descriptor (5,143 bytes).
std::span<const std::uint8_t> descriptor();
// The glyph sheet: a 798 x 20 one-bit grey PNG.
std::span<const std::uint8_t> sheet_png();

}  // namespace vellum::font::default_bitmap_font
