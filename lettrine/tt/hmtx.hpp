// The 'hmtx' table: advance widths and left side bearings per glyph.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <span>
#include <vector>

namespace lettrine::tt::hmtx {

struct LongHorMetric {
    std::uint16_t advance_width;
    std::int16_t lsb;
    friend bool operator==(const LongHorMetric&, const LongHorMetric&) = default;
};

struct HmtxTable {
    std::vector<LongHorMetric> metrics;          // numberOfHMetrics pairs
    std::vector<std::int16_t> left_side_bearings;  // numGlyphs - numberOfHMetrics bearings

    // The advance and bearing of `glyph`: glyphs past the pairs take the last
    // pair's advance and their own bearing. Nothing for a glyph past both lists.
    bool metric(std::uint32_t glyph, std::uint16_t& advance, std::int16_t& lsb) const noexcept;
};

// Given numberOfHMetrics from 'hhea' and numGlyphs from 'maxp'.
error::FontResult<HmtxTable> parse_hmtx(std::span<const std::uint8_t> table, std::uint16_t number_of_h_metrics,
                                        std::uint16_t num_glyphs);

}  // namespace lettrine::tt::hmtx
