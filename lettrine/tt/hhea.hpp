// The 'hhea' table: the horizontal header the metric readers and the face rely on.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <span>

namespace lettrine::tt::hhea {

struct HheaTable {
    std::int16_t ascender;
    std::int16_t descender;
    std::int16_t line_gap;
    std::uint16_t advance_width_max;
    std::uint16_t number_of_h_metrics;
};

// Fails with "hhea table too short (need 36 bytes)"; the version is not checked.
error::FontResult<HheaTable> parse_hhea(std::span<const std::uint8_t> table);

}  // namespace lettrine::tt::hhea
