// ImageFormat, in its own header so that pictor/types/error.hpp can use it
// without including the whole of pictor/types.hpp. Namespace pictor::types;
// include "pictor/types.hpp" normally.
#pragma once

#include <cstdint>
#include <string_view>

namespace pictor::types {

// One byte; the order is the numeric value (the image model's format-name parser relies on it).
enum class ImageFormat : std::uint8_t {
    Jpeg = 0,
    Png = 1,
    Gif = 2,
    Bmp = 3,
    WebP = 4,
    Tiff = 5,
    Ico = 6,
    Avif = 7,
};

inline constexpr ImageFormat kAllImageFormats[] = {
    ImageFormat::Jpeg, ImageFormat::Png,  ImageFormat::Gif, ImageFormat::Bmp,
    ImageFormat::WebP, ImageFormat::Tiff, ImageFormat::Ico, ImageFormat::Avif,
};

// Display name: "JPEG", "PNG", "GIF", "BMP", "WEBP", "TIFF", "ICO", "AVIF".
std::string_view display_name(ImageFormat f) noexcept;
// Debug name: "Jpeg", "Png", "Gif", "Bmp", "WebP", "Tiff", "Ico", "Avif" (used by error texts).
std::string_view debug_name(ImageFormat f) noexcept;

}  // namespace pictor::types
