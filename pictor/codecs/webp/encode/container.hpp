// The RIFF container of the files the WebP encoder writes: the simple lossy form, the lossy
// form with an "ALPH" chunk, and the extended form that adds "ICCP", "EXIF" and "XMP " chunks
// around the image chunks of either.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/webp/encode/budget.hpp"

namespace pictor::codecs::webp::encode {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t fourcc(const char (&s)[5]) {
    return std::uint32_t{static_cast<std::uint8_t>(s[0])} | std::uint32_t{static_cast<std::uint8_t>(s[1])} << 8 |
           std::uint32_t{static_cast<std::uint8_t>(s[2])} << 16 | std::uint32_t{static_cast<std::uint8_t>(s[3])} << 24;
}

// VP8X flags.
inline constexpr std::uint8_t kFlagIcc = 0x20;
inline constexpr std::uint8_t kFlagAlpha = 0x10;
inline constexpr std::uint8_t kFlagExif = 0x08;
inline constexpr std::uint8_t kFlagXmp = 0x04;

// Appends `bytes`, one check after every full KiB.
template <class Check>
std::expected<void, error::CodecError> extend_with_output_checkpoint(Bytes& out, std::span<const std::uint8_t> bytes,
                                                                     Check check) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const std::size_t piece = std::min<std::size_t>(bytes.size() - done, 1024);
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(done),
                   bytes.begin() + static_cast<std::ptrdiff_t>(done + piece));
        done += piece;
        if (piece == 1024) PICTOR_TRY(check());
    }
    return {};
}

// FourCC, the payload length, the payload and a zero pad byte when the length is odd.
template <class Check>
std::expected<void, error::CodecError> write_chunk(Bytes& out, std::uint32_t tag, std::span<const std::uint8_t> payload,
                                                   Check check);

// "RIFF" size "WEBP" "VP8 " with the frame; the "VP8 " size counts the pad byte.
template <class Check>
std::expected<Bytes, error::CodecError> wrap_simple_lossy(std::span<const std::uint8_t> frame, Check check);

// "RIFF" size "WEBP" "VP8X" (alpha flag) "ALPH" "VP8 ".
template <class Check>
std::expected<Bytes, error::CodecError> wrap_lossy_with_alpha(std::span<const std::uint8_t> frame,
                                                              std::span<const std::uint8_t> alpha,
                                                              std::uint32_t width, std::uint32_t height, Check check);

struct Metadata {
    const std::optional<std::vector<std::uint8_t>>* icc = nullptr;
    const std::optional<std::vector<std::uint8_t>>* exif = nullptr;
    const std::optional<std::vector<std::uint8_t>>* xmp = nullptr;
};

// The extended form around the image chunks of `encoded` (one of the forms above): "VP8X",
// "ICCP", the image chunks unchanged, "EXIF" (without a leading "Exif\0\0"), "XMP ".
template <class Check>
std::expected<Bytes, error::CodecError> rewrap_with_metadata(std::span<const std::uint8_t> encoded,
                                                             bool has_nonopaque_alpha, std::uint32_t width,
                                                             std::uint32_t height, const Metadata& metadata,
                                                             Check check);

// Writes the RIFF size at offset 4; files beyond 4 GiB + 7 bytes are refused.
std::expected<void, error::CodecError> finish_riff(Bytes& file);

}  // namespace pictor::codecs::webp::encode
