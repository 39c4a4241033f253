/*
 * Turns the hdmx table into one record per pixel size, each holding one whole-pixel width per
 * glyph, sorted by size. Parsing fails on a short header, on a count outside 1..255 or on a record
 * size that does not match the glyph count.
 */
#include "lettrine/tt/hdmx.hpp"

#include "lettrine/be_reader.hpp"

#include <algorithm>

namespace lettrine::tt::hdmx {

std::optional<HdmxTable> parse_hdmx(std::span<const std::uint8_t> table, std::uint16_t glyph_count) {
    const be_reader::BeReader r(table);
    if (r.size() < 8) return std::nullopt;
    const std::uint16_t count = r.u16_in(2);
    if (count < 1 || count > 255) return std::nullopt;
    std::uint64_t record_size = r.u32_in(4);
    // Some files store the 16-bit size in the high half's complement form.
    if (record_size >= 0xFFFF0000u) record_size &= 0xFFFF;
    const std::uint64_t g = glyph_count;
    // A record is a size byte, a skipped byte and the widths, padded to four bytes: 10 glyphs give
    // (10 + 5) & ~3 = 12.
    if (record_size != ((g + 5) & ~std::uint64_t{3})) return std::nullopt;
    HdmxTable t;
    for (std::uint64_t at = 8; t.records.size() < count && r.covers(at, record_size); at += record_size) {
        DeviceRecord rec;
        rec.pixel_size = r.u8_in(at);
        const auto widths = table.subspan(static_cast<std::size_t>(at + 2), static_cast<std::size_t>(g));
        rec.widths.assign(widths.begin(), widths.end());
        t.records.push_back(std::move(rec));
    }
    std::stable_sort(t.records.begin(), t.records.end(),
                     [](const DeviceRecord& a, const DeviceRecord& b) { return a.pixel_size < b.pixel_size; });
    return t;
}

}  // namespace lettrine::tt::hdmx
