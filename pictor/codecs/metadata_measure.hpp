// Measurement of a file's metadata bytes (its structural bytes that are not image data),
// used only when a caller gives the decode policy a metadata limit.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/types/image_format.hpp"

namespace pictor::codecs::metadata_measure {

std::expected<std::uint64_t, error::CodecError> measure_metadata_bytes(std::span<const std::uint8_t> bytes,
                                                                       types::ImageFormat format);

}  // namespace pictor::codecs::metadata_measure
