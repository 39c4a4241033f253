// ColorType: the sample layout of decoded bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace pictor::types::color_type {

// One byte, values 0 to 12; Debug names are the variant names.
enum class ColorType : std::uint8_t {
    L8 = 0,
    La8 = 1,
    Rgb8 = 2,
    Rgba8 = 3,
    Cmyk8 = 4,
    L16 = 5,
    La16 = 6,
    Rgb16 = 7,
    Rgba16 = 8,
    Rgb32F = 9,
    Rgba32F = 10,
    L32F = 11,
    L32I = 12,
};

std::string_view debug_name(ColorType c) noexcept;

}  // namespace pictor::types::color_type

namespace pictor::types {
using color_type::ColorType;
}  // namespace pictor::types
