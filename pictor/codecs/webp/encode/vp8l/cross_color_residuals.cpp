#include "pictor/codecs/webp/encode/vp8l/cross_color_residuals.hpp"

#include "pictor/cpu_clones.hpp"

namespace pictor::codecs::webp::encode::vp8l::cross_color {

// Products of two signed bytes lie in [-16256, 16384]: exact in 16 bits, and the arithmetic
// shift of a 16-bit lane floors as the 32-bit one does. Restrict-qualified pointers: the output
// never overlaps the channels.
PICTOR_CLONED(void, red_residuals,
              (const std::uint8_t* __restrict red, const std::int8_t* __restrict green, std::int8_t green_to_red,
               std::uint8_t* __restrict out, std::size_t n),
              (red, green, green_to_red, out, n), noexcept) {
    const std::int16_t m = green_to_red;
    for (std::size_t i = 0; i < n; ++i) {
        const auto delta = static_cast<std::int16_t>(static_cast<std::int16_t>(m * green[i]) >> 5);
        out[i] = static_cast<std::uint8_t>(red[i] - delta);
    }
}

PICTOR_CLONED(void, blue_residuals,
              (const std::uint8_t* __restrict blue, const std::int8_t* __restrict green,
               const std::int8_t* __restrict red, std::int8_t green_to_blue, std::int8_t red_to_blue,
               std::uint8_t* __restrict out, std::size_t n),
              (blue, green, red, green_to_blue, red_to_blue, out, n), noexcept) {
    const std::int16_t mg = green_to_blue, mr = red_to_blue;
    for (std::size_t i = 0; i < n; ++i) {
        const auto dg = static_cast<std::int16_t>(static_cast<std::int16_t>(mg * green[i]) >> 5);
        const auto dr = static_cast<std::int16_t>(static_cast<std::int16_t>(mr * red[i]) >> 5);
        out[i] = static_cast<std::uint8_t>(blue[i] - dg - dr);
    }
}

}  // namespace pictor::codecs::webp::encode::vp8l::cross_color
