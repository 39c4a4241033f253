// A layout of tables with one slot per 24-bit RGB colour in cubes of 8 x 8 x 8 colours: the
// key of (R, G, B) is the cube (the top five bits of each channel) times 512 plus the position
// inside the cube (the low three bits of each). The colours of a neighbourhood of similar
// pixels then share a few cache lines and pages of such a table, where the key
// R * 65536 + G * 256 + B sends every step in red to a page of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pictor::colour_cube {

inline constexpr std::size_t kColours = std::size_t{1} << 24;

inline constexpr std::uint32_t key(std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    const std::uint32_t R = r, G = g, B = b;
    return ((R >> 3) << 10 | (G >> 3) << 5 | (B >> 3)) << 9 | (R & 7) << 6 | (G & 7) << 3 | (B & 7);
}

inline constexpr std::uint32_t key(const std::uint8_t* rgb) noexcept { return key(rgb[0], rgb[1], rgb[2]); }

// The colour of a key below kColours.
inline constexpr std::array<std::uint8_t, 3> colour(std::uint32_t key) noexcept {
    return {static_cast<std::uint8_t>(((key >> 19) & 31) << 3 | ((key >> 6) & 7)),
            static_cast<std::uint8_t>(((key >> 14) & 31) << 3 | ((key >> 3) & 7)),
            static_cast<std::uint8_t>(((key >> 9) & 31) << 3 | (key & 7))};
}

}  // namespace pictor::colour_cube
