// The "ALPH" payload of a lossy image with transparency. Only the raw form is written so far:
// a header byte of 0 (no compression, no filtering, no pre-processing), then the alpha bytes.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"

namespace pictor::codecs::webp::encode {

// `rgba`: width * height pixels; one check every 1024 pixels.
template <class Check>
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_alpha_payload(std::span<const std::uint8_t> rgba,
                                                                                 Check check);

}  // namespace pictor::codecs::webp::encode
