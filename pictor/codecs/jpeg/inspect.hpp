// JPEG header probe: a light marker walk that finds the first baseline or progressive frame
// header without reading any table, and the header summary built from it.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"

namespace pictor::codecs::jpeg::inspect {

// Images above this many pixels are refused before anything is sized from the header.
inline constexpr std::uint64_t kMaxPixels = 178'956'970;

// Walks the markers up to the first start-of-scan. On success: the payload (the bytes after
// the length field) of the first SOF0 or SOF2 segment (or SOF1 with 8-bit samples) met
// before it, or nullopt when the scan came first. Errors carry no context word and no At wrapper.
std::expected<std::optional<std::span<const std::uint8_t>>, error::CodecError> verify_header(
    std::span<const std::uint8_t> bytes);

// The header summary (size, mode L8/Rgb8/Cmyk8, one frame) read from the frame header.
std::expected<types::ImageInfo, error::CodecError> inspect(std::span<const std::uint8_t> bytes);

}  // namespace pictor::codecs::jpeg::inspect
