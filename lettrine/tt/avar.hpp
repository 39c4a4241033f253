// The 'avar' table: per-axis piecewise-linear remapping of normalised
// coordinates. Values are kept in 16.16 (the file's 2.14 values times 4).
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lettrine::tt::avar {

struct AxisValueMap {
    std::int32_t from = 0;  // 16.16
    std::int32_t to = 0;
    friend bool operator==(const AxisValueMap&, const AxisValueMap&) = default;
};

struct AvarTable {
    std::vector<std::vector<AxisValueMap>> segment_maps;  // one per axis, in axis order

    // Remaps 2.14 coordinates in place; coordinates without a map, and maps
    // without a coordinate, are left alone.
    void map_normalized(std::span<std::int16_t> coords) const noexcept;
    // The same remapping of one 16.16 coordinate on `axis`, clamped to
    // -65536..65536. An axis without a map keeps its (clamped) value.
    std::int32_t map_fixed(std::size_t axis, std::int32_t value) const noexcept;
};

// Given the fvar axis count. Version 2 tables are read as version 1.
error::FontResult<AvarTable> parse_avar(std::span<const std::uint8_t> table, std::uint32_t axis_count);

}  // namespace lettrine::tt::avar
