// What the PCF and BDF readers gather about a bitmap font, and the
// character-set rule both use to decide whether its codes are Unicode.
// Font::bitmap_face turns these values into a face with one fixed size.
#pragma once

#include "lettrine/font/sfnt_bdf.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lettrine::font {

struct PcfBdfFaceInfo {
    std::string family;
    // (code, glyph id); glyph 0 is no glyph. File glyph i is glyph i + 1.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> encoding_pairs;
    std::vector<BdfPropertyEntry> properties;  // file order
    std::int16_t pixel_width = 0;
    std::int16_t pixel_height = 0;
    std::int16_t height_alt = 0;
    std::int16_t left_bearing = 0;
    std::int16_t descender = 0;
    std::uint16_t glyph_count = 0;  // at most 0xfffe
    std::uint16_t strike_flag = 0;  // zero selects a lowest recommended ppem
    bool unicode = false;
};

// Whether a CHARSET_REGISTRY / CHARSET_ENCODING pair names Unicode codes:
// the registry compared without ASCII case, the encoding exactly.
bool is_unicode_charset(std::string_view registry, std::string_view encoding);

// The first string property called `name`, skipping properties of other
// kinds; with `nul_free` only a non-empty one without NUL bytes counts.
std::optional<std::string_view> first_string_property(const std::vector<BdfPropertyEntry>& properties,
                                                      std::string_view name, bool nul_free = false);

}  // namespace lettrine::font
