// The per-glyph style map a face record hands to the automatic hinter:
// the coverage of every glyph in one 16-bit word (bits 0-12 the style code,
// bit 13 set when a Unicode range assigned the style, bit 14 non-base,
// bit 15 digit). Built from the same style table and lookups as the
// hinter's own coverage, so reading it back gives the same assignment.
#pragma once

#include "lettrine/tt/cmap.hpp"

#include <cstdint>
#include <vector>

namespace lettrine::autohint::styles {

std::vector<std::uint16_t> glyph_style_map(const tt::cmap::CmapTable& cmap, std::uint16_t glyph_count);

}  // namespace lettrine::autohint::styles
