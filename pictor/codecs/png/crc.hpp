// The CRC-32 of PNG chunks (reflected polynomial 0xEDB88320, register preset to
// 0xFFFFFFFF, result complemented), over a chunk's four type bytes and then its payload.
// Table-driven (eight bytes per step); the values are those of the bitwise definition.
#pragma once

#include <cstdint>
#include <span>

namespace pictor::codecs::png::crc {

// Continues a CRC: start with 0, feed pieces in order (update(update(0, a), b) is the CRC
// of a followed by b).
std::uint32_t update(std::uint32_t crc, std::span<const std::uint8_t> data) noexcept;

inline std::uint32_t crc32(std::span<const std::uint8_t> data) noexcept { return update(0, data); }

// The CRC-32 of a chunk: the type bytes followed by the payload.
inline std::uint32_t chunk_crc(std::span<const std::uint8_t, 4> type, std::span<const std::uint8_t> payload) noexcept {
    return update(update(0, type), payload);
}

}  // namespace pictor::codecs::png::crc
