// The FontInfo values a CFF Top DICT and a Type 1 font dictionary share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lettrine::font {

struct Type1FontInfo {
    std::optional<std::string> version;
    std::optional<std::string> notice;
    std::optional<std::string> full_name;
    std::optional<std::string> family_name;
    std::optional<std::string> weight;
    std::int32_t italic_angle = 0;  // 16.16
    std::int16_t underline_position = 0;
    std::uint16_t underline_thickness = 0;
    bool is_fixed_pitch = false;
    friend bool operator==(const Type1FontInfo&, const Type1FontInfo&) = default;
};

}  // namespace lettrine::font
