/*
 * Reads the CPAL header, then builds each palette by copying numPaletteEntries four-byte colour
 * records starting at that palette's first index. The whole table is refused when any header
 * field, index list, index range or array would run past the record count or the bytes. Any
 * nonzero version also reads the three version-1 arrays that follow the index list.
 */
#include "lettrine/tt/cpal.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt::cpal {

std::optional<CpalTable> parse_cpal(std::span<const std::uint8_t> table) {
    const be_reader::BeReader r(table);
    const auto version = r.u16(0);
    const auto entries = r.u16(2);
    const auto palette_count = r.u16(4);
    const auto record_count = r.u16(6);
    const auto records_at = r.u32(8);
    if (!version || !entries || !palette_count || !record_count || !records_at) return std::nullopt;
    const std::uint64_t n = *palette_count;
    if (!r.covers(12, 2 * n)) return std::nullopt;

    CpalTable out;
    out.palettes.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t first = *r.u16(12 + 2 * i);
        // A palette's entries must lie within the record count: with 3 entries, a first index of 4
        // needs at least 7 records.
        if (std::uint64_t{*record_count} < first + *entries) return std::nullopt;
        const std::uint64_t at = std::uint64_t{*records_at} + 4 * first;
        if (!r.covers(at, 4 * std::uint64_t{*entries})) return std::nullopt;
        std::vector<PaletteColor> palette;
        palette.reserve(*entries);
        for (std::uint64_t j = 0; j < *entries; ++j) {
            const std::uint8_t* p = table.data() + at + 4 * j;
            palette.push_back({p[0], p[1], p[2], p[3]});
        }
        out.palettes.push_back(std::move(palette));
    }
    if (*version == 0) return out;

    // Version 1: three optional arrays; an offset of 0 means none.
    const auto array_at = [&](std::uint64_t field) -> std::uint64_t { return r.u32(field).value_or(0); };
    // The three version-1 offsets sit right after the index list. A header too short to hold one
    // reads as 0, which means absent. Each array present must fit whole: one value per palette, or
    // one per entry for the entry labels.
    if (const std::uint64_t at = array_at(12 + 2 * n); at != 0) {
        if (!r.covers(at, 4 * n)) return std::nullopt;
        for (std::uint64_t i = 0; i < n; ++i) out.palette_types.push_back(*r.u32(at + 4 * i));
    }
    if (const std::uint64_t at = array_at(16 + 2 * n); at != 0) {
        if (!r.covers(at, 2 * n)) return std::nullopt;
        for (std::uint64_t i = 0; i < n; ++i) out.palette_labels.push_back(*r.u16(at + 2 * i));
    }
    if (const std::uint64_t at = array_at(20 + 2 * n); at != 0) {
        if (!r.covers(at, 2 * std::uint64_t{*entries})) return std::nullopt;
        for (std::uint64_t j = 0; j < *entries; ++j) out.palette_entry_labels.push_back(*r.u16(at + 2 * j));
    }
    return out;
}

}  // namespace lettrine::tt::cpal
