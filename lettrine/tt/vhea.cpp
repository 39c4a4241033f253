/*
 * Reads only the maximum advance height (offset 10) and the long vertical metric count (offset 34)
 * from a vhea table of at least 36 bytes.
 */
#include "lettrine/tt/vhea.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt::vhea {

error::FontResult<VheaTable> parse_vhea(std::span<const std::uint8_t> table) {
    const be_reader::BeReader r(table);
    if (r.size() < 36) return error::invalid_truetype_font("vhea table too short (need 36 bytes)");
    return VheaTable{r.u16_in(10), r.u16_in(34)};
}

}  // namespace lettrine::tt::vhea
