// The 'maxp' table: the glyph count and the limits the bytecode hinter sizes
// its context by.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <span>

namespace lettrine::tt::maxp {

struct MaxpTable {
    std::uint16_t num_glyphs = 0;
    std::uint16_t max_points = 0;
    std::uint16_t max_contours = 0;
    std::uint16_t max_twilight_points = 0;
    std::uint16_t max_storage = 0;
    std::uint16_t max_function_defs = 0;  // at least 64 for a version 1.0 table
    std::uint16_t max_instruction_defs = 0;
    std::uint16_t max_stack_elements = 0;
    std::uint16_t max_component_depth = 0;
    friend bool operator==(const MaxpTable&, const MaxpTable&) = default;
};

// Fewer than 6 bytes give an all-zero table; a version with upper half 0
// (0.5, CFF fonts) keeps only numGlyphs; any other version is read as 1.0 and
// needs 32 bytes ("maxp version 1 table too short (need 32 bytes)").
error::FontResult<MaxpTable> parse_maxp(std::span<const std::uint8_t> table);

}  // namespace lettrine::tt::maxp
