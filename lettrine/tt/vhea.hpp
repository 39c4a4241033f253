// The 'vhea' table: the vertical header the metric readers and the face rely on.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <span>

namespace lettrine::tt::vhea {

// The vertical ascender, descender and line gap are not kept.
struct VheaTable {
    std::uint16_t advance_height_max;
    std::uint16_t num_of_long_ver_metrics;
};

// Fails with "vhea table too short (need 36 bytes)".
error::FontResult<VheaTable> parse_vhea(std::span<const std::uint8_t> table);

}  // namespace lettrine::tt::vhea
