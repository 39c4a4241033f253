// Packed RGB or RGBA to the three unpadded planes of a lossy frame: luma at full resolution,
// chroma averaged over 2x2 groups in linear light (alpha-weighted when some pixel is
// transparent). For transparent images, the colour hidden under alpha 0 is then smoothed
// towards its visible neighbours and runs of fully transparent 8x8 blocks are flattened,
// which costs fewer bits and changes nothing visible.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"

namespace pictor::codecs::webp::encode::vp8 {

struct GammaTables {
    std::array<std::uint16_t, 256> gamma_to_linear{};  // trunc(4095 * (i/255)^0.8 + 0.5)
    std::array<std::uint32_t, 33> linear_to_gamma{};
};
// Built once per process, on first use.
const GammaTables& gamma_tables();

// Unpadded planes: luma width x height, chroma ceil(width/2) x ceil(height/2), rows packed.
struct Planes {
    std::vector<std::uint8_t> y, u, v;
};

inline std::uint8_t rgb_to_y(int r, int g, int b) noexcept {
    return static_cast<std::uint8_t>((16839 * r + 33059 * g + 6420 * b + 1081344) >> 16);
}

// `channels` 3 (RGB) or 4 (RGBA). With 4, chroma is alpha-weighted and transparent areas are
// smoothed and flattened. One check every 1024 samples.
template <class Check>
std::expected<Planes, error::CodecError> to_yuv420(std::span<const std::uint8_t> pixels, int channels,
                                                   std::uint32_t width, std::uint32_t height, Check check);

// Replaces the luma of the alpha-0 pixels of one block by the mean of its visible pixels;
// true when the whole block is transparent (then nothing changes).
bool smoothen_transparent_luma(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint8_t* luma,
                               std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) noexcept;

}  // namespace pictor::codecs::webp::encode::vp8
