// BMP header inspection: reads the file and DIB headers and the colour table and reports an
// ImageInfo without touching the pixel array.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"

namespace pictor::codecs::bmp::inspect {

using pictor::codecs::error::CodecError;

// Little-endian fields by absolute offset; a missing field is a located NeedMore
// ("truncated BMP 16-bit field", "truncated BMP 32-bit field", "truncated BMP signed field")
// with the field end as minimum, at the field start, identity "bmp_field".
std::expected<std::uint16_t, CodecError> le_u16(std::span<const std::uint8_t> bytes, std::uint64_t offset);
std::expected<std::uint32_t, CodecError> le_u32(std::span<const std::uint8_t> bytes, std::uint64_t offset);
std::expected<std::int32_t, CodecError> le_i32(std::span<const std::uint8_t> bytes, std::uint64_t offset);

// The alpha mask of a bit-field image (0 when there is none) after checking that the red,
// green and blue masks are present and nonzero.
std::expected<std::uint32_t, CodecError> bitfield_alpha(std::span<const std::uint8_t> bytes,
                                                        std::uint32_t header_size, std::uint16_t bit_count,
                                                        std::uint32_t compression);

// Lenient colour-table read: NeedMore when the table would start beyond the input, otherwise
// as many whole entries (up to `count`) as the input holds.
std::expected<std::vector<std::uint32_t>, CodecError> read_palette(std::span<const std::uint8_t> bytes,
                                                                    std::uint64_t offset, std::uint32_t count,
                                                                    std::uint32_t entry_size);

// The header summary of a whole BMP file.
std::expected<pictor::types::ImageInfo, CodecError> inspect(std::span<const std::uint8_t> bytes);

}  // namespace pictor::codecs::bmp::inspect
