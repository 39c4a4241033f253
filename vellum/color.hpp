// Colours (vellum::color): colour specifiers read from text, a colour as the value
// one mode expects, the exact colour formulas of the logical modes
// (vellum/color/formulas.hpp) and the palette colour lookup and text form
// (vellum/color/palette.hpp). The CSS colour-string parser that specifiers hand
// most syntax to is vellum::color::css (vellum/color/css.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "vellum/color/formulas.hpp"
#include "vellum/color/palette.hpp"
#include "vellum/error.hpp"

namespace vellum::color {

using error::VlmError;
using error::VlmResult;

// The longest specifier read, in bytes.
inline constexpr std::size_t MAX_SPECIFIER_BYTES = 100;

// r | g << 8 | b << 16 | a << 24 (red in the least significant byte).
using PackedColor = std::uint32_t;

constexpr PackedColor pack_rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) noexcept {
    return PackedColor{r} | PackedColor{g} << 8 | PackedColor{b} << 16 | PackedColor{a} << 24;
}

// Four channels that may lie outside 0 to 255 (legacy rgb() components are kept).
struct UnclampedColor {
    std::int32_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const UnclampedColor&, const UnclampedColor&) = default;
};

// A specifier to a packed colour. Errors: ValueError "color specifier is too long"
// (over 100 bytes), ValueError "unknown color specifier: '{}'" with the specifier
// lower-cased (ASCII letters only).
VlmResult<PackedColor> parse_color_str(std::string_view specifier);

// A specifier to four integers: "rgb(...)" and "rgba(...)" of plain digits are read
// here without clamping (a component of 300 stays 300; the "%" form gives
// trunc(n * 255 / 100 + 0.5), saturated to the 32-bit range); "hsla(" fails; every
// other specifier goes through parse_color_str.
VlmResult<UnclampedColor> parse_color_str_unclamped(std::string_view specifier);

// Whether a lower-cased specifier is an "rgb(" form of three comma-separated
// components, each digits or digits followed by one "%" (no range check).
bool legacy_rgb_components_valid(std::string_view lower_specifier);

// A colour as one mode's value: a single grey, a (grey, alpha) pair, an (r, g, b)
// triple, an (r, g, b, a) quadruple or an (h, s, v) triple.
struct ModeColor {
    enum class Kind : std::uint8_t { Single, Pair, Triple, Quadruple, Hsv };
    Kind kind = Kind::Single;
    std::array<std::int32_t, 4> values{};  // the first size() are used

    std::size_t size() const noexcept {
        switch (kind) {
            case Kind::Single: return 1;
            case Kind::Pair: return 2;
            case Kind::Triple:
            case Kind::Hsv: return 3;
            case Kind::Quadruple: return 4;
        }
        return 0;
    }
    friend bool operator==(const ModeColor&, const ModeColor&) = default;
};

// The value of (r, g, b, a) in a mode; KeyError carrying the mode name for a mode
// it does not know.
VlmResult<ModeColor> getcolor(std::int32_t r, std::int32_t g, std::int32_t b, std::int32_t a,
                              std::string_view mode);

}  // namespace vellum::color
