// Inspection of ICO and CUR files: the header summary of the entry that decoding would choose.
#pragma once

#include <cstdint>
#include <expected>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"

namespace pictor::codecs::ico::inspect {

using pictor::codecs::error::CodecError;

// The whole ICO/CUR inspection: header and directory checks, the choice of the largest entry,
// the entry's own inspection, then format Ico, frame_count 1, not animated, and for a cursor
// file the entry's hotspot.
std::expected<pictor::types::ImageInfo, CodecError> inspect(std::span<const std::uint8_t> bytes);

// A bitmap entry, an icon's or a cursor's: format Ico, mode Rgba8, the image height (half
// the stored height's magnitude).
std::expected<pictor::types::ImageInfo, CodecError> inspect_icon_dib(std::span<const std::uint8_t> payload);

}  // namespace pictor::codecs::ico::inspect
