// Palette colour lookup and the palette text form (part of vellum::color; included
// by vellum/color.hpp). A palette here is a byte array of entries of 3 bytes (an
// "RGB" palette) or 4 bytes (an "RGBA" palette).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::color {

// The two refusals of the palette colour lookup, returned as texts for the caller
// to raise.
inline constexpr std::string_view NON_OPAQUE_IN_RGB_PALETTE = "cannot add non-opaque RGBA color to RGB palette";
inline constexpr std::string_view PALETTE_FULL = "cannot allocate more than 256 colors";

// The index of `color` in `palette` (entries of 4 bytes for mode "RGBA", else 3),
// appending it when absent and there is room for it. An empty colour gives the
// entry count. On error the palette is unchanged.
std::expected<std::size_t, std::string> palette_getcolor_validate_impl(std::vector<std::uint8_t>& palette,
                                                                       std::span<const std::uint8_t> color,
                                                                       std::string_view mode);

// palette_getcolor_validate_impl with (r, g, b, a) for mode "RGBA", else (r, g, b).
std::expected<std::size_t, std::string> palette_getcolor_append(std::vector<std::uint8_t>& palette,
                                                                std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                                std::uint8_t a, std::string_view mode);

// "# Palette\n# Mode: {mode}\n" and then 256 lines "i c0 c1 ..." with 4 channels
// for "RGBA", 1 for "L" and "P", else 3; entries beyond the palette read 0.
std::string palette_to_text(std::span<const std::uint8_t> palette, std::string_view mode);

}  // namespace vellum::color
