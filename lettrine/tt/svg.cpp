/*
 * Reads the 'SVG ' header and document list into records whose byte spans point into the caller's
 * table. The whole table fails when any record runs past the table or a document starts with the
 * gzip bytes 1F 8B 08. find scans the records in file order, so where ranges overlap the earlier
 * record wins.
 */
#include "lettrine/tt/svg.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt::svg {

std::optional<SvgTable> parse_svg(std::span<const std::uint8_t> table) {
    const be_reader::BeReader r(table);
    if (r.size() < 24) return std::nullopt;
    const std::uint64_t list = r.u32_in(2);
    // The list must start after the 10-byte header and leave at least 14 bytes after it.
    if (list < 10 || list > r.size() - 14) return std::nullopt;
    const std::uint16_t n = r.u16_in(list);
    if (!r.covers(list, 2 + 12 * std::uint64_t{n})) return std::nullopt;
    const std::uint64_t span_length = r.size() - list;
    SvgTable t;
    t.version = r.u16_in(0);
    t.documents.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t rec = list + 2 + 12 * i;
        const std::uint64_t offset = r.u32_in(rec + 4);
        const std::uint64_t length = r.u32_in(rec + 8);
        // Offsets count from the list start. Checking the offset first keeps span_length - offset
        // from wrapping: with span_length 90 and offset 80, length 10 passes and length 11 fails.
        if (offset > span_length || length > span_length - offset) return std::nullopt;
        const auto doc = table.subspan(static_cast<std::size_t>(list + offset), static_cast<std::size_t>(length));
        if (doc.size() > 2 && doc[0] == 0x1F && doc[1] == 0x8B && doc[2] == 0x08) return std::nullopt;
        t.documents.push_back({r.u16_in(rec), r.u16_in(rec + 2), doc});
    }
    return t;
}

const SvgDocument* SvgTable::find(std::uint16_t glyph) const noexcept {
    for (const SvgDocument& d : documents) {
        if (glyph >= d.start_glyph && glyph <= d.end_glyph) return &d;
    }
    return nullptr;
}

}  // namespace lettrine::tt::svg
