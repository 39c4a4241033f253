// Vertical metrics: long metrics (advance height, top side bearing), then
// the remaining top side bearings, counted by vhea and maxp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::tt::vmtx {

struct LongVerMetric {
    std::uint16_t advance_height;
    std::int16_t top_side_bearing;
    friend bool operator==(const LongVerMetric&, const LongVerMetric&) = default;
};

struct VmtxTable {
    std::vector<LongVerMetric> metrics;
    std::vector<std::int16_t> top_side_bearings;
};

// Absent unless 1 <= long_metrics <= glyph_count and the table holds them all.
std::optional<VmtxTable> parse_vmtx(std::span<const std::uint8_t> table, std::uint16_t long_metrics,
                                    std::uint16_t glyph_count);

}  // namespace lettrine::tt::vmtx
