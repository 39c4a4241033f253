// The 'HVAR' table: advance-width deltas of a variable font.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt/varstore.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::hvar {

struct DeltaSetIndex {
    std::uint16_t outer = 0;
    std::uint16_t inner = 0;
    friend bool operator==(const DeltaSetIndex&, const DeltaSetIndex&) = default;
};

struct HvarTable {
    varstore::ItemVariationStore store;
    // Indexed by glyph id; (0xFFFF, 0xFFFF) means no variation. None when the
    // table has no advance-width mapping.
    std::optional<std::vector<DeltaSetIndex>> advance_map;

    // The advance delta of `glyph` in font units at 2.14 coordinates: glyphs
    // beyond the mapping take its last entry; without a mapping (or with an
    // empty one) the glyph id is the inner index of block 0.
    std::int32_t advance_delta(std::uint32_t glyph, std::span<const std::int16_t> coords) const noexcept;
};

// Given the fvar axis count; any failure means the face has no HVAR.
error::FontResult<HvarTable> parse_hvar(std::span<const std::uint8_t> table, std::uint32_t axis_count);

// A delta-set index map (formats 0 and 1) at `offset`; every entry other than
// the 4-byte 0xFFFFFFFF must name an item of `store`.
error::FontResult<std::vector<DeltaSetIndex>> parse_delta_set_index_map(std::span<const std::uint8_t> table,
                                                                        std::uint64_t offset,
                                                                        const varstore::ItemVariationStore& store);

}  // namespace lettrine::tt::hvar
