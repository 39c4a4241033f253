// The three light-blend tables (vellum::ops::light_blend_tables): overlay, hard
// light and soft light of an 8-bit sample a of the first image and b of the second,
// at index a * 256 + b. They are generated from their rules at compile time, so the
// kernels do one table read per sample and the rules stay the single source.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vellum::ops::light_blend_tables {

using LightTable = std::array<std::uint8_t, 65536>;

// floor(a*b/127) below the middle, else 255 - floor((255-a)*(255-b)/127); the test
// is on a.
constexpr std::uint8_t overlay_rule(std::uint32_t a, std::uint32_t b) noexcept {
    return static_cast<std::uint8_t>(a < 128 ? a * b / 127 : 255 - (255 - a) * (255 - b) / 127);
}

// The same rule with the test on b: hard light of (a, b) is overlay of (b, a).
constexpr std::uint8_t hard_light_rule(std::uint32_t a, std::uint32_t b) noexcept {
    return static_cast<std::uint8_t>(b < 128 ? a * b / 127 : 255 - (255 - b) * (255 - a) / 127);
}

// Two separately floored terms: the darkening term over 65536 (not 65025) and the
// screen-weighted term.
constexpr std::uint8_t soft_light_rule(std::uint32_t a, std::uint32_t b) noexcept {
    const std::uint32_t screen = 255 - (255 - a) * (255 - b) / 255;
    return static_cast<std::uint8_t>((255 - a) * a * b / 65536 + a * screen / 255);
}

template <std::uint8_t (*Rule)(std::uint32_t, std::uint32_t)>
constexpr LightTable make_table() noexcept {
    LightTable t{};
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t b = 0; b < 256; ++b) t[a * 256 + b] = Rule(a, b);
    return t;
}

inline constexpr LightTable OVERLAY_LUT = make_table<&overlay_rule>();
inline constexpr LightTable HARD_LIGHT_LUT = make_table<&hard_light_rule>();
inline constexpr LightTable SOFT_LIGHT_LUT = make_table<&soft_light_rule>();

}  // namespace vellum::ops::light_blend_tables
