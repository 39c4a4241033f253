// The 'MVAR' table: deltas of face-wide metrics (ascender, x-height, ...),
// each named by a value tag.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt/varstore.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lettrine::tt::mvar {

struct ValueRecord {
    std::uint32_t value_tag = 0;
    std::uint16_t outer = 0;
    std::uint16_t inner = 0;
    friend bool operator==(const ValueRecord&, const ValueRecord&) = default;
};

struct MvarTable {
    varstore::ItemVariationStore store;
    std::vector<ValueRecord> records;  // file order; indexes not checked against the store

    // The delta of the first record with `tag` at 2.14 coordinates (0 when none).
    std::int32_t value_delta(std::uint32_t tag, std::span<const std::int16_t> coords) const noexcept;
};

// Given the fvar axis count; any failure means the face has no MVAR.
error::FontResult<MvarTable> parse_mvar(std::span<const std::uint8_t> table, std::uint32_t axis_count);

}  // namespace lettrine::tt::mvar
