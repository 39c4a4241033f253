// The fixed 226-colour web palette (vellum::ops::quantize): the table, the nearest
// web colour with its per-thread box cache, and the quantiser that maps RGB pixels
// onto it, with or without Floyd-Steinberg error diffusion.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "vellum/error.hpp"

namespace vellum::ops::quantize {

inline constexpr std::size_t WEB_PALETTE_ENTRIES = 226;

// Entries 0 to 9 are black; entry 10 + r + 6g + 36b is (51r, 51g, 51b).
const std::array<std::uint8_t, 3 * WEB_PALETTE_ENTRIES>& web_palette();

// The palette entry nearest to the low corner of the 4x4x4 cell holding (r, g, b)
// (lowest index on ties), packed as index | R << 8 | G << 16 | B << 24. Answers come
// from a per-thread cache of 512 boxes of 32x32x32 colours, each filled on first use.
std::uint32_t find_nearest_web(std::uint8_t r, std::uint8_t g, std::uint8_t b);

// Index bytes (one per pixel) and palette bytes.
struct QuantizedPixels {
    std::vector<std::uint8_t> indices;
    std::vector<std::uint8_t> palette;
};

// RGB bytes (3 per pixel, row-major) to web palette indices; `diffuse` spreads the
// error with Floyd-Steinberg weights (rows top to bottom, left to right). The
// palette returned is the 678-byte web table. DimensionError for a zero side or
// more than MAX_PIXELS pixels; ValueError when `rgb` holds fewer than w x h pixels.
error::VlmResult<QuantizedPixels> web_palette_quantize(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                       std::uint32_t height, bool diffuse);

}  // namespace vellum::ops::quantize
