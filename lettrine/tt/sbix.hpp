// The sbix table of an SFNT face: its strikes are read so that the face
// flags and the size checks see them, but its images (PNG, JPEG, TIFF) are
// never decoded; load_glyph_error says why a glyph has no usable bitmap.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::sbix {

struct SbixStrike {
    std::uint32_t offset = 0;  // from the table start
    std::uint16_t ppem = 0;
    std::uint16_t ppi = 0;
    friend bool operator==(const SbixStrike&, const SbixStrike&) = default;
};

struct SbixTable {
    std::span<const std::uint8_t> data;  // views the face's own copy of the file
    std::vector<SbixStrike> strikes;
    std::uint16_t flags = 0;

    // Why `glyph` has no bitmap in the strike of `ppem` (a strike that
    // exists). 'dupe' and 'flip' records are followed at most four times.
    error::FontError load_glyph_error(std::uint16_t glyph, std::uint32_t glyph_count, std::uint16_t ppem) const;
};

std::optional<SbixTable> parse_sbix(std::span<const TableRecord> directory, std::span<const std::uint8_t> file);

}  // namespace lettrine::tt::sbix
