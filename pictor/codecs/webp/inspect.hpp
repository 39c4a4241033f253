// WebP header inspection: a light chunk walk that finds the image size, pixel layout and
// frame count from the headers alone (the VP8 first partition is checked for presence,
// never decoded), stricter than the container decoder about truncated chunks, save one: a
// profile, EXIF, XMP or unknown chunk whose length runs past the end of the file is read as
// absent and ends the walk, as the decoder reads it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "pictor/codecs/error.hpp"
#include "pictor/types.hpp"

namespace pictor::codecs::webp::inspect {

inline constexpr std::uint64_t kMaxPixels = 178'956'970;

struct Chunk {
    std::array<std::uint8_t, 4> kind{};
    std::span<const std::uint8_t> payload;
    std::uint64_t payload_len = 0;
    std::uint64_t end = 0;  // offset after the payload and its pad byte
};

// The chunk at `offset`. Errors (NeedMore "truncated WebP chunk header" / "truncated WebP
// chunk payload") come wrapped At(offset, "webp_chunk").
std::expected<Chunk, error::CodecError> read_chunk(std::span<const std::uint8_t> bytes, std::uint64_t offset);

// The ImageInfo of a still image of this size; refuses zero and over-limit sizes.
std::expected<types::ImageInfo, error::CodecError> still_info(std::uint32_t width, std::uint32_t height,
                                                              types::ImageMode mode, bool alpha);

// Lossy, lossless and extended header inspectors; errors of the first two are plain
// Malformed, those of inspect_extended arrive located. The extended walk reads chunks
// from `walk_start` up to the end of the RIFF container (its size field + 8) or of the
// input, whichever comes first: bytes after the container are not chunks of the file.
std::expected<types::ImageInfo, error::CodecError> inspect_vp8(std::span<const std::uint8_t> payload);
std::expected<types::ImageInfo, error::CodecError> inspect_vp8l(std::span<const std::uint8_t> payload);
std::expected<types::ImageInfo, error::CodecError> inspect_extended(std::span<const std::uint8_t> bytes,
                                                                    std::span<const std::uint8_t> vp8x_payload,
                                                                    std::uint64_t walk_start);

// The whole WebP inspection from the file's bytes.
std::expected<types::ImageInfo, error::CodecError> inspect(std::span<const std::uint8_t> bytes);

}  // namespace pictor::codecs::webp::inspect
