/*
 * Reads the big-endian fields at offsets 4, 6 and 8 (signed), 10 and 34 into the header struct in
 * declaration order.
 */
#include "lettrine/tt/hhea.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt::hhea {

error::FontResult<HheaTable> parse_hhea(std::span<const std::uint8_t> table) {
    const be_reader::BeReader r(table);
    if (r.size() < 36) return error::invalid_truetype_font("hhea table too short (need 36 bytes)");
    return HheaTable{r.i16_in(4), r.i16_in(6), r.i16_in(8), r.u16_in(10), r.u16_in(34)};
}

}  // namespace lettrine::tt::hhea
