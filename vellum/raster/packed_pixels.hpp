// Three-byte pixels packed one per 32-bit word (first byte in the low 8 bits,
// the top byte unused), as row kernels produce them: a vector loop stores whole
// words contiguously, where three separate bytes per lane would be extracted one
// at a time. spread_rgb writes them out as three bytes each.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

namespace vellum::raster::packed_pixels {

// `n` words to 3 n bytes. On little-endian hosts the three bytes are the first
// three of the word in memory: a byte-to-byte copy that the vectoriser turns
// into shuffles, cheaper than shifting and narrowing each byte. Inlined into the
// caller (so into each instruction-set clone of a kernel).
[[gnu::always_inline]] inline void spread_rgb(const std::uint32_t* __restrict packed, std::uint8_t* __restrict out,
                                              std::size_t n) {
    if constexpr (std::endian::native == std::endian::little) {
        const auto* __restrict bytes = reinterpret_cast<const unsigned char*>(packed);
        for (std::size_t i = 0; i < n; ++i) {
            out[3 * i] = bytes[4 * i];
            out[3 * i + 1] = bytes[4 * i + 1];
            out[3 * i + 2] = bytes[4 * i + 2];
        }
    } else {
        for (std::size_t i = 0; i < n; ++i) {
            out[3 * i] = static_cast<std::uint8_t>(packed[i]);
            out[3 * i + 1] = static_cast<std::uint8_t>(packed[i] >> 8);
            out[3 * i + 2] = static_cast<std::uint8_t>(packed[i] >> 16);
        }
    }
}

}  // namespace vellum::raster::packed_pixels
