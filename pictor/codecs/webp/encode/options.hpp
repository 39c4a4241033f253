// The options record of a WebP save.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace pictor::codecs::webp::encode {

// Value-initialised, it is the default record: lossy, quality 80, method 4, no metadata.
struct WebPEncodeOptions {
    std::optional<std::vector<std::uint8_t>> icc_profile;  // an "ICCP" chunk
    std::optional<std::vector<std::uint8_t>> exif;         // an "EXIF" chunk, without a leading "Exif\0\0"
    std::optional<std::vector<std::uint8_t>> xmp;          // an "XMP " chunk
    // Carried for callers that set them; the encoder does not read them.
    std::optional<std::uint32_t> reserved_value_a;
    std::optional<std::uint32_t> reserved_value_b;
    std::optional<bool> reserved_flag_a;
    std::optional<bool> reserved_flag_b;
    std::optional<std::uint8_t> quality;  // 0..100, absent: 80
    std::optional<std::uint8_t> method;   // 0..6, absent: 4
    std::optional<bool> lossless;         // true selects lossless encoding

    friend bool operator==(const WebPEncodeOptions&, const WebPEncodeOptions&) = default;
};

inline constexpr std::uint8_t kDefaultQuality = 80;
inline constexpr std::uint8_t kDefaultMethod = 4;

}  // namespace pictor::codecs::webp::encode
