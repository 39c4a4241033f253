// ARGB words for the lossless decoder's tests: packing, conversion from RGBA bytes and the
// decoder's pixels of a bare VP8L stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <vector>

#include "pictor/codecs/webp/native/lossless.hpp"

namespace webp_test {

inline std::uint32_t argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

inline std::vector<std::uint32_t> rgba_to_argb(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) out.push_back(argb(rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]));
    return out;
}

inline std::expected<std::vector<std::uint32_t>, pictor::codecs::webp::native::decoding_error::DecodingError>
decode_argb(const std::vector<std::uint8_t>& vp8l) {
    pictor::codecs::webp::native::lossless::LosslessDecoder dec(vp8l);
    auto h = dec.read_frame_header();
    if (!h) return std::unexpected(h.error());
    return dec.decode_pixels();
}

}  // namespace webp_test
