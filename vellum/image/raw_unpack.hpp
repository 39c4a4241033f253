// Raw unpackers: read the system's raw byte layouts into stored samples.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vellum::image::raw_unpack {

// Unpacks width x height bilevel pixels from packed rows (ceil(width / 8) bytes a row,
// most significant bit first): a set bit becomes 255, a clear bit 0. `packed` must
// hold at least height * ceil(width / 8) bytes; trailing bits of a row are ignored.
std::vector<std::uint8_t> unpack_bits(std::span<const std::uint8_t> packed, std::uint32_t width,
                                      std::uint32_t height);

// `count` 16-bit samples from byte pairs, least significant byte first. `bytes` must
// hold at least 2 * count bytes.
std::vector<std::uint16_t> unpack_u16_le(std::span<const std::uint8_t> bytes, std::size_t count);
// The same with the most significant byte first.
std::vector<std::uint16_t> unpack_u16_be(std::span<const std::uint8_t> bytes, std::size_t count);

}  // namespace vellum::image::raw_unpack
