// BDF text fonts: the pieces of the reader that are useful on their own.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>

namespace lettrine::font {

// The width and height of a BBX line: its second and third tokens, each
// read as its leading decimal digits (so "-3" or a missing token is 0),
// saturating at 65535.
std::pair<std::uint16_t, std::uint16_t> parse_bdf_bbx(std::string_view line);

// The numbers of a BDF file's SIZE line (the last one outside the
// properties, the one the reader takes its point size from): point size,
// horizontal and vertical resolution, each its token's leading decimal
// digits, saturating at 0xFFFFFFFF; 0 without digits or without the line.
struct BdfSizeLine {
    std::uint32_t point_size = 0;
    std::uint32_t x_resolution = 0;
    std::uint32_t y_resolution = 0;
};
BdfSizeLine bdf_size_line(std::string_view text);

}  // namespace lettrine::font
