// The per-face record of an outline face without SFNT tables (Type 1, CID
// Type 1, PFR): its table-shaped members are made up from the font's own
// dictionary so that the size code and the face record treat every face
// alike.
#pragma once

#include "lettrine/font/type1_dict.hpp"
#include "lettrine/tables.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace lettrine::font {

// A new shared record over a copy of `bytes`: one long metric of
// `default_advance` (clamped to 16 bits), names from the dictionary's
// FontName, FamilyName and Weight, head and hhea values from its FontBBox
// and ItalicAngle, maxp's glyph count, and no tables.
std::shared_ptr<tables::FontData> non_sfnt_outline_font_data(std::span<const std::uint8_t> bytes,
                                                             const Type1Metadata& metadata, std::int32_t glyph_count,
                                                             std::int32_t units_per_em, std::int32_t default_advance,
                                                             std::int32_t max_advance, float char_size);

}  // namespace lettrine::font
