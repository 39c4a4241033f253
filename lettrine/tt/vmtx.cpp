/*
 * Copies long vertical metrics as 4-byte (advance, bearing) pairs, then the 2-byte top side
 * bearings of the remaining glyphs.
 */
#include "lettrine/tt/vmtx.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt::vmtx {

std::optional<VmtxTable> parse_vmtx(std::span<const std::uint8_t> table, std::uint16_t long_metrics,
                                    std::uint16_t glyph_count) {
    const std::uint64_t m = long_metrics;
    const std::uint64_t g = glyph_count;
    if (m < 1 || m > g) return std::nullopt;
    const be_reader::BeReader r(table);
    // For example, 3 long metrics among 5 glyphs need 4*3 + 2*2 = 16 bytes; any bytes past that
    // are ignored.
    if (r.size() < 4 * m + 2 * (g - m)) return std::nullopt;
    VmtxTable t;
    t.metrics.reserve(m);
    for (std::uint64_t i = 0; i < m; ++i) t.metrics.push_back({r.u16_in(4 * i), r.i16_in(4 * i + 2)});
    t.top_side_bearings.reserve(g - m);
    for (std::uint64_t i = 0; i < g - m; ++i) t.top_side_bearings.push_back(r.i16_in(4 * m + 2 * i));
    return t;
}

}  // namespace lettrine::tt::vmtx
