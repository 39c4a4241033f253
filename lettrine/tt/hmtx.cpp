/*
 * Checks the declared pair and glyph counts against the table length, then reads full
 * advance/bearing pairs and the bearing-only tail into two lists. Per-glyph lookups are answered
 * from those two lists.
 */
#include "lettrine/tt/hmtx.hpp"

#include "lettrine/be_reader.hpp"

#include <string>

namespace lettrine::tt::hmtx {

bool HmtxTable::metric(std::uint32_t glyph, std::uint16_t& advance, std::int16_t& lsb) const noexcept {
    if (glyph < metrics.size()) {
        advance = metrics[glyph].advance_width;
        lsb = metrics[glyph].lsb;
        return true;
    }
    // At this point glyph >= metrics.size(), so rest indexes the bearing-only list: with 3 pairs,
    // glyph 5 reads left_side_bearings[2].
    const std::uint64_t rest = glyph - metrics.size();
    if (metrics.empty() || rest >= left_side_bearings.size()) return false;
    advance = metrics.back().advance_width;
    lsb = left_side_bearings[rest];
    return true;
}

error::FontResult<HmtxTable> parse_hmtx(std::span<const std::uint8_t> table, std::uint16_t n, std::uint16_t g) {
    if (n == 0 || n > g) return error::invalid_truetype_font("hmtx: num_hmetrics out of range");
    // Each pair takes 4 bytes and each extra bearing 2, so n=3 and g=5 need 12+4=16 bytes. The n >
    // g check above keeps g - n from going negative.
    const std::uint64_t need = 4 * std::uint64_t{n} + 2 * std::uint64_t(g - n);
    if (table.size() < need) {
        return error::invalid_truetype_font("hmtx table too short: need " + std::to_string(need) + " bytes, have " +
                                            std::to_string(table.size()));
    }
    const be_reader::BeReader r(table);
    HmtxTable out;
    out.metrics.reserve(n);
    // The length check above covers every offset read in both loops.
    for (std::uint64_t i = 0; i < n; ++i) out.metrics.push_back({r.u16_in(4 * i), r.i16_in(4 * i + 2)});
    out.left_side_bearings.reserve(g - n);
    for (std::uint64_t i = 0; i < std::uint64_t(g - n); ++i) out.left_side_bearings.push_back(r.i16_in(4 * n + 2 * i));
    return out;
}

}  // namespace lettrine::tt::hmtx
