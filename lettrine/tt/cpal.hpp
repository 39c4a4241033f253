// The 'CPAL' table: colour palettes for colour glyphs. Versions 0 and 1;
// a table with any palette colour or label outside its bytes is refused
// whole rather than read in part.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::cpal {

// Bytes as stored: blue, green, red, alpha.
struct PaletteColor {
    std::uint8_t blue = 0, green = 0, red = 0, alpha = 0;
    friend bool operator==(const PaletteColor&, const PaletteColor&) = default;
};

struct CpalTable {
    std::vector<std::vector<PaletteColor>> palettes;  // numPaletteEntries colours each
    std::vector<std::uint32_t> palette_types;         // version 1, empty without them
    std::vector<std::uint16_t> palette_labels;        // name ids, one per palette
    std::vector<std::uint16_t> palette_entry_labels;  // name ids, one per entry
};

// Absent for a table shorter than its header and indices, or with a
// palette or label that runs past the table.
std::optional<CpalTable> parse_cpal(std::span<const std::uint8_t> table);

}  // namespace lettrine::tt::cpal
