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

}  // namespace lettrine::font
