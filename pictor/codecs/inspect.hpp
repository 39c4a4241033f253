// Inspection and verification front ends.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "pictor/types.hpp"

namespace pictor::codecs {

// Reads just enough of the header to fill an ImageInfo. Errors get the context word
// "inspect" and are converted with stage Inspection. Avif: FeatureDisabled(Avif, "avif").
std::expected<types::ImageInfo, types::ImageError> inspect_format(std::span<const std::uint8_t> bytes,
                                                                  types::ImageFormat format);

// Cheap structural check. Errors get the context word "verify" and stage Verification.
// Avif: FeatureDisabled(Avif, "avif").
std::expected<void, types::ImageError> verify_format(std::span<const std::uint8_t> bytes, types::ImageFormat format);

}  // namespace pictor::codecs
