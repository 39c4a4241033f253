// The CSS colour-string parser (vellum::color::css): the forms a colour specifier
// may take beyond the few the specifier layer decides itself. It reads
//
//   named colours          "red", "RebeccaPurple", "transparent" (any case)
//   hexadecimal            "#rgb", "#rgba", "#rrggbb", "#rrggbbaa"
//   rgb() / rgba()         "rgb(255, 0, 0)", "rgb(100%, 0%, 0%, 0.5)",
//                          "rgb(255 0 0 / 50%)", "rgba(none 0 0)"
//   hsl() / hsla()         "hsl(120, 100%, 50%)", "hsl(120deg 100% 50% / .5)"
//   hwb()                  "hwb(120 0% 0%)", "hwb(0.5turn 10% 20% / 1)"
//
// following the colour syntax of the web platform: function names, keywords and
// units are matched without regard to case; the legacy comma syntax takes either
// all numbers or all percentages for the rgb channels and percentages for hsl
// saturation and lightness; the space syntax also takes "none" (zero) and an alpha
// after "/". Channel values outside their range are clamped. The result is four
// channels (red, green, blue, alpha) from 0 to 1.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vellum::color::css {

// Red, green, blue, alpha, each from 0 to 1.
using Rgba01 = std::array<float, 4>;

// Parses one colour; nothing when the text is not a colour. Surrounding CSS white
// space (blank, tab, line feed, carriage return, form feed) is ignored.
std::optional<Rgba01> parse(std::string_view text);

// The colour of a CSS colour name given in lower case, as 8-bit red, green, blue,
// alpha; nothing for an unknown name. "transparent" is (0, 0, 0, 0).
std::optional<std::array<std::uint8_t, 4>> named_color(std::string_view lower_name);

// The number of named colours in the table ("transparent" not counted).
std::size_t named_color_count() noexcept;

}  // namespace vellum::color::css
