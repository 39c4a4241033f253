// Raw packers: turn stored samples into the system's raw byte layouts.
//
// "1" rows are bit-packed, most significant bit first, ceil(width / 8) bytes a row,
// the unused low bits of a row's last byte zero. 16-bit samples go out in a chosen
// byte order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vellum::image::raw_pack {

// Bytes in one packed bilevel row: ceil(width / 8).
constexpr std::uint64_t packed_row_bytes(std::uint32_t width) noexcept {
    return (std::uint64_t{width} + 7) / 8;
}

// Packs width x height one-byte samples (row-major) into bilevel rows: a bit is set
// wherever the sample is not 0. `samples` must hold at least width * height bytes.
std::vector<std::uint8_t> pack_bits(std::span<const std::uint8_t> samples, std::uint32_t width,
                                    std::uint32_t height);

// Each 16-bit sample as two bytes, least significant first.
std::vector<std::uint8_t> pack_u16_le(std::span<const std::uint16_t> samples);
// The same into `out`, which has room for 2 * samples.size() bytes.
void pack_u16_le_into(std::span<const std::uint16_t> samples, std::uint8_t* out);
// Each 16-bit sample as two bytes, most significant first.
std::vector<std::uint8_t> pack_u16_be(std::span<const std::uint16_t> samples);

}  // namespace vellum::image::raw_pack
