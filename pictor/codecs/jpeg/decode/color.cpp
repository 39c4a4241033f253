/*
 * Converts YCbCr samples to interleaved RGB using 16.16 fixed-point coefficients. Each product is
 * rounded by adding 32768 before the shift, and each channel is clamped to 0..255. Only as many
 * pixels are converted as the shortest plane and the output's whole triples allow.
 */
#include "pictor/codecs/jpeg/decode/color.hpp"

#include <algorithm>

namespace pictor::codecs::jpeg::decode::color {

namespace {

inline std::uint8_t clamp_u8(std::int32_t v) noexcept {
    return static_cast<std::uint8_t>(std::clamp(v, 0, 255));
}

}  // namespace

void ycc_to_rgb_batch(std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb,
                      std::span<const std::uint8_t> cr, std::span<std::uint8_t> rgb) noexcept {
    // With 10 samples in each plane and 27 output bytes, 9 pixels are converted and the last Y, Cb
    // and Cr samples are ignored.
    const std::size_t n = std::min({y.size(), cb.size(), cr.size(), rgb.size() / 3});
    const std::uint8_t* py = y.data();
    const std::uint8_t* pb = cb.data();
    const std::uint8_t* pr = cr.data();
    std::uint8_t* out = rgb.data();
    // Every product stays within 32 bits (|116130 * 128| < 2^24), and >> of a negative
    // value is arithmetic in C++20.
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t l = py[i];
        const std::int32_t b = std::int32_t{pb[i]} - 128;
        const std::int32_t r = std::int32_t{pr[i]} - 128;
        // Example: Y 100 and Cr 228 give r = 100, (9188100 + 32768) >> 16 = 140, so red is 240.
        out[3 * i] = clamp_u8(l + ((91881 * r + 32768) >> 16));
        out[3 * i + 1] = clamp_u8(l + ((-22554 * b - 46802 * r + 32768) >> 16));
        out[3 * i + 2] = clamp_u8(l + ((116130 * b + 32768) >> 16));
    }
}

}  // namespace pictor::codecs::jpeg::decode::color
