/*
 * Maps each ImageFormat to two static names: the upper-case Display name, and the Debug name that
 * error texts use. Both fall back to "?" for a byte that no enumerator names.
 */
#include "pictor/types/image_format.hpp"

namespace pictor::types {

std::string_view display_name(ImageFormat f) noexcept {
    switch (f) {
        case ImageFormat::Jpeg: return "JPEG";
        case ImageFormat::Png: return "PNG";
        case ImageFormat::Gif: return "GIF";
        case ImageFormat::Bmp: return "BMP";
        case ImageFormat::WebP: return "WEBP";
        case ImageFormat::Tiff: return "TIFF";
        case ImageFormat::Ico: return "ICO";
        case ImageFormat::Avif: return "AVIF";
    }
    return "?";
}

// The Debug names keep the enumerator spelling, e.g. WebP, where the Display name is WEBP.
std::string_view debug_name(ImageFormat f) noexcept {
    switch (f) {
        case ImageFormat::Jpeg: return "Jpeg";
        case ImageFormat::Png: return "Png";
        case ImageFormat::Gif: return "Gif";
        case ImageFormat::Bmp: return "Bmp";
        case ImageFormat::WebP: return "WebP";
        case ImageFormat::Tiff: return "Tiff";
        case ImageFormat::Ico: return "Ico";
        case ImageFormat::Avif: return "Avif";
    }
    return "?";
}

}  // namespace pictor::types
