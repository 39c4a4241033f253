// The red and blue residuals of a cross-colour candidate over a tile's channels, the inner loop
// of the multiplier search. A product of two signed bytes fits in 16 bits, so the loops run on
// 16-bit lanes (twice as many per vector as 32-bit ones) and are compiled for wider vectors
// where the processor has them; every lane gives the plain integer formula's byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictor::codecs::webp::encode::vp8l::cross_color {

// out[i] = red[i] - ((green_to_red * green[i]) >> 5), modulo 256.
void red_residuals(const std::uint8_t* red, const std::int8_t* green, std::int8_t green_to_red, std::uint8_t* out,
                   std::size_t n) noexcept;

// out[i] = blue[i] - ((green_to_blue * green[i]) >> 5) - ((red_to_blue * red[i]) >> 5), modulo 256.
void blue_residuals(const std::uint8_t* blue, const std::int8_t* green, const std::int8_t* red,
                    std::int8_t green_to_blue, std::int8_t red_to_blue, std::uint8_t* out, std::size_t n) noexcept;

}  // namespace pictor::codecs::webp::encode::vp8l::cross_color
