// The fixed sizes a face record lists: the one strike of a BDF, PCF or
// Windows FNT face, or the embedded strikes of an SFNT face (EBLC/CBLC,
// else sbix), each with its pixel height and width, its nominal size and
// its ppems.
#pragma once

#include "lettrine/font/font_face.hpp"

#include <cstdint>
#include <vector>

namespace lettrine::ffi::handles {

struct LT_Bitmap_Size {
    std::int16_t height = 0;  // pixels
    std::int16_t width = 0;   // pixels
    std::int64_t size = 0;    // 26.6 points at 72 dpi
    std::int64_t x_ppem = 0;  // 26.6
    std::int64_t y_ppem = 0;  // 26.6
    friend bool operator==(const LT_Bitmap_Size&, const LT_Bitmap_Size&) = default;
};

// Never fails; a face without strikes has none. Heights and widths that
// leave 16 bits saturate.
std::vector<LT_Bitmap_Size> available_sizes(const font::Font& font);

}  // namespace lettrine::ffi::handles
