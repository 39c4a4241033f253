// Adler-32 checksum (RFC 1950), shared by the zlib stream decoder and encoder.
// The plain routine has no work-budget checks; the decoder's token form,
// adler32_with_optional_token, lives with the decoder (pictor/codecs/compression/inflate.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pictor::codecs::compression::adler32 {

// The largest number of bytes that can be summed before the 32-bit sums must be
// reduced modulo 65,521 (RFC 1950 / zlib's NMAX).
inline constexpr std::size_t kChunk = 5552;
inline constexpr std::uint32_t kModulus = 65521;

// Continues a running Adler-32 value (start with 1) over `data`.
std::uint32_t update(std::uint32_t adler, std::span<const std::uint8_t> data) noexcept;
// The same with the portable loop only (the twin of the SSE2 blocks `update` uses
// where the build has SSE2), so tests can hold the two to the same sums.
std::uint32_t update_portable(std::uint32_t adler, std::span<const std::uint8_t> data) noexcept;

// Adler-32 of `data` (a = 1, b = 0 at the start; the value is b * 65,536 + a).
inline std::uint32_t adler32(std::span<const std::uint8_t> data) noexcept { return update(1, data); }

}  // namespace pictor::codecs::compression::adler32
