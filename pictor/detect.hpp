// Format detection by magic numbers.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "pictor/types.hpp"

namespace pictor {

// pictor::detect_format: the format named by the file's magic numbers, or
// ImageError::UnknownFormat. Never fails on a known magic number; AVIF `ftyp` boxes are
// detected as Avif (and refused later by inspection, verification, decode and encode).
std::expected<types::ImageFormat, types::ImageError> detect_format(std::span<const std::uint8_t> bytes);

}  // namespace pictor
