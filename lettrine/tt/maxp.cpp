/*
 * Reads the glyph count from 'maxp' and, for version 1.0 tables, the limits used to size hinting
 * state.
 */
#include "lettrine/tt/maxp.hpp"

#include "lettrine/be_reader.hpp"

#include <algorithm>

namespace lettrine::tt::maxp {

error::FontResult<MaxpTable> parse_maxp(std::span<const std::uint8_t> table) {
    const be_reader::BeReader r(table);
    MaxpTable t;
    // A table under 6 bytes is not an error; it yields the default all-zero table.
    if (r.size() < 6) return t;
    t.num_glyphs = r.u16_in(4);
    // The upper 16 bits of the version are the major number, so 0x00005000 stops here with only
    // num_glyphs set.
    if ((r.u32_in(0) >> 16) == 0) return t;
    if (r.size() < 32) return error::invalid_truetype_font("maxp version 1 table too short (need 32 bytes)");
    t.max_points = r.u16_in(6);
    t.max_contours = r.u16_in(8);
    t.max_twilight_points = r.u16_in(16);
    t.max_storage = r.u16_in(18);
    // Fonts that declare too few function slots still define the usual ones.
    t.max_function_defs = std::max<std::uint16_t>(r.u16_in(20), 64);
    t.max_instruction_defs = r.u16_in(22);
    t.max_stack_elements = r.u16_in(24);
    t.max_component_depth = r.u16_in(30);
    return t;
}

}  // namespace lettrine::tt::maxp
