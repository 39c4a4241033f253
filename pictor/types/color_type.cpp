/*
 * Maps each ColorType to its enumerator name as a static string view, for Debug text.
 */
#include "pictor/types/color_type.hpp"

namespace pictor::types::color_type {

std::string_view debug_name(ColorType c) noexcept {
    switch (c) {
        case ColorType::L8: return "L8";
        case ColorType::La8: return "La8";
        case ColorType::Rgb8: return "Rgb8";
        case ColorType::Rgba8: return "Rgba8";
        case ColorType::Cmyk8: return "Cmyk8";
        case ColorType::L16: return "L16";
        case ColorType::La16: return "La16";
        case ColorType::Rgb16: return "Rgb16";
        case ColorType::Rgba16: return "Rgba16";
        case ColorType::Rgb32F: return "Rgb32F";
        case ColorType::Rgba32F: return "Rgba32F";
        case ColorType::L32F: return "L32F";
        case ColorType::L32I: return "L32I";
    }
    // Reached only for a byte that no enumerator names, e.g. static_cast<ColorType>(13), since the
    // switch has no default and every case returns.
    return "?";
}

}  // namespace pictor::types::color_type
