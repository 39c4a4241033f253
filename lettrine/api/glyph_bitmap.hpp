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

// Columns x0 .. x1 - 1 and rows y0 .. y1 - 1 (rows counted down from the
// top) of a glyph's rendered bitmap: the part of it a caller will look at.
struct BitmapWindow {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// Where a bitmap that holds only part of a rendered glyph lies in the whole
// one: its first column and row there, and the whole bitmap's size.
struct BitmapCut {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::uint32_t whole_width = 0;
    std::uint32_t whole_rows = 0;
    friend bool operator==(const BitmapCut&, const BitmapCut&) = default;
};

}  // namespace lettrine::api
