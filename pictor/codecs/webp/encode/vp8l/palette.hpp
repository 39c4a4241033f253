// The colour-indexing transform: palette order (kept ascending unless some channel both rises
// and falls along it, then a greedy walk by channel distance), the delta-coded palette, and the
// pixels replaced in place by their palette indices, several packed per word when the palette
// has at most 16 colours.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "pictor/codecs/webp/encode/vp8l/encoder.hpp"

namespace pictor::codecs::webp::encode::vp8l {

// a - b, each of the four bytes on its own, modulo 256.
inline std::uint32_t sub_pixels(std::uint32_t a, std::uint32_t b) noexcept {
    const std::uint32_t ag = 0x00FF00FFu + (a & 0xFF00FF00u) - (b & 0xFF00FF00u);
    const std::uint32_t rb = 0xFF00FF00u + (a & 0x00FF00FFu) - (b & 0x00FF00FFu);
    return (ag & 0xFF00FF00u) | (rb & 0x00FF00FFu);
}

// log2 of the pixels sharing one packed word: 3, 2, 1 or 0 for <= 2, <= 4, <= 16, more colours.
inline unsigned palette_xbits(std::size_t n) noexcept { return n <= 2 ? 3 : n <= 4 ? 2 : n <= 16 ? 1 : 0; }

// Whether red, green or blue steps both up (1..127) and down (128..255) along the palette.
bool palette_changes_sign(std::span<const std::uint32_t> palette) noexcept;

// 9 x (distance of blue, green, red) + distance of alpha, a channel's distance being the shorter
// way round its byte difference.
std::uint32_t palette_distance(std::uint32_t color, std::uint32_t prediction) noexcept;

// Reorders an ascending palette in place. Returns the number of entries to write: a trailing
// 0x00000000 of a palette of 18 or more is left out (the decoder reads an index past the table
// as transparent black).
template <class Check>
std::expected<std::size_t, error::CodecError> order_palette(std::vector<std::uint32_t>& palette, Check check);

// Replaces each pixel by its palette index (green channel of an opaque word), 2^xbits of them
// packed per word from bit 8; rows become ceil(width / 2^xbits) words long. Returns that width.
template <class Check>
std::expected<std::uint32_t, error::CodecError> pack_palette_indices(std::span<std::uint32_t> pixels,
                                                                     std::uint32_t width, std::uint32_t height,
                                                                     std::span<const std::uint32_t> palette,
                                                                     Check check);

// Writes the colour-indexing transform with its palette, the end of the transform list and the
// main image of packed indices. Every pixel's colour is in `palette` (ascending, 1..256 entries).
template <class Check>
Status apply_palette(LosslessBitWriter<Check>& writer, std::span<std::uint32_t> pixels, std::uint32_t width,
                     std::uint32_t height, std::vector<std::uint32_t> palette, LosslessScratch& scratch);

// Whether every pixel has red == green == blue (alpha aside); one check per 1024 pixels passed.
template <class Check>
std::expected<bool, error::CodecError> pixels_are_grayscale(std::span<const std::uint32_t> pixels, Check check);

// Subtract-green, in place: red and blue lose the green value, modulo 256.
template <class Check>
Status subtract_green(std::span<std::uint32_t> pixels, Check check);

}  // namespace pictor::codecs::webp::encode::vp8l
