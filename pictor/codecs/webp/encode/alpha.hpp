// The "ALPH" payload of a lossy image with transparency: a header byte (compression 0 raw or 1
// lossless; no filtering, no pre-processing) and either the plane's bytes or a headerless
// lossless bitstream of alpha-palette indices, whichever is strictly shorter (raw on a tie).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"

namespace pictor::codecs::webp::encode {

namespace vp8l {
struct LosslessScratch;
}

// The distinct alpha values in coding order: ascending, unless the steps between them go both
// up and down (as signed bytes); then 0 of a palette of 18 or more goes last and the others
// are ordered greedily, each next value the nearest to the one before.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> order_alpha_palette(const std::array<bool, 256>& present,
                                                                                Check check);

// The lossless bitstream of a width x height alpha plane, without the lossless file header:
// the colour-indexing transform with the alpha palette in green, then the packed indices.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_alpha_bitstream(std::span<const std::uint8_t> plane,
                                                                                   std::uint32_t width,
                                                                                   std::uint32_t height,
                                                                                   vp8l::LosslessScratch& scratch,
                                                                                   Check check);

// `rgba`: width * height pixels.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_alpha_payload(std::span<const std::uint8_t> rgba,
                                                                                 std::uint32_t width,
                                                                                 std::uint32_t height, Check check);

}  // namespace pictor::codecs::webp::encode
