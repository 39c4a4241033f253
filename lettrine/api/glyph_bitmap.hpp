// A glyph image: rendered coverage or an embedded bitmap.
#pragma once

#include <cstdint>
#include <vector>

namespace lettrine::api {

enum class GlyphPixelMode : std::uint8_t {
    Gray = 0,   // 8 bits per pixel
    Mono = 1,   // 1 bit per pixel, most significant bit leftmost
    Gray2 = 2,
    Gray4 = 3,
    Lcd = 4,    // three horizontal sub-pixels per pixel
    LcdV = 5,   // three vertical sub-pixels per pixel
    Bgra = 6,
};

// Row 0 of `buffer` is the top row; rows are `pitch` bytes apart.
struct GlyphBitmap {
    std::vector<std::uint8_t> buffer;
    std::uint32_t width = 0;
    std::uint32_t rows = 0;
    std::int32_t pitch = 0;
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::uint16_t num_grays = 256;
    GlyphPixelMode pixel_mode = GlyphPixelMode::Gray;
    friend bool operator==(const GlyphBitmap&, const GlyphBitmap&) = default;
};

}  // namespace lettrine::api
