// Lookups in parsed cmap subtables. Each answers what a walk of the
// subtable's segments or groups in file order would, by binary search over
// prefix maxima: the first segment whose end is at least c is the first
// index where the running maximum of the ends reaches c.
#include "lettrine/tt/cmap.hpp"

#include <algorithm>

namespace lettrine::tt::cmap {

std::size_t Format4Data::segment_for(std::uint32_t c) const noexcept {
    const auto it = std::lower_bound(end_code_max.begin(), end_code_max.end(), c,
                                     [](std::uint16_t m, std::uint32_t v) { return m < v; });
    if (it == end_code_max.end()) return seg_count() - 1;
    return static_cast<std::size_t>(it - end_code_max.begin());
}

std::optional<std::uint16_t> Format4Data::char_index_in_segment(std::size_t i, std::uint32_t code) const noexcept {
    if (i >= seg_count()) return std::nullopt;
    const std::uint32_t c = code & 0xFFFF;
    if (start_codes[i] > c) return std::nullopt;
    if (id_range_offsets[i] == 0) return static_cast<std::uint16_t>(c + id_deltas[i]);
    const std::int64_t k = static_cast<std::int64_t>(i) + (c - start_codes[i]) + id_range_offsets[i] / 2 -
                           static_cast<std::int64_t>(seg_count());
    // Checked when the subtable was read for codes within the segment; a
    // caller may still pass a code past the segment's end.
    if (k < 0 || k >= static_cast<std::int64_t>(glyph_ids.size())) return std::nullopt;
    const std::uint16_t g = glyph_ids[static_cast<std::size_t>(k)];
    if (g == 0) return std::nullopt;
    return static_cast<std::uint16_t>(g + id_deltas[i]);
}

std::optional<std::uint16_t> Format4Data::lookup(std::uint32_t c) const noexcept {
    if (c > 0xFFFF || seg_count() == 0) return std::nullopt;
    return char_index_in_segment(segment_for(c), c);
}

std::uint16_t Format6Data::lookup(std::uint32_t c) const noexcept {
    if (c > 0xFFFF || c < first_code) return 0;
    const std::uint32_t k = c - first_code;
    return k < glyph_ids.size() ? glyph_ids[k] : 0;
}

std::optional<std::size_t> GroupData::group_for(std::uint32_t c) const noexcept {
    // First group starting above c: the walk stops there without a match.
    const auto starts_above = std::upper_bound(start_code_max.begin(), start_code_max.end(), c) - start_code_max.begin();
    // First group ending at or after c.
    const auto ends_at = std::lower_bound(end_code_max.begin(), end_code_max.end(), c) - end_code_max.begin();
    if (ends_at >= starts_above) return std::nullopt;
    return static_cast<std::size_t>(ends_at);
}

std::optional<std::uint32_t> GroupData::lookup12(std::uint32_t c) const noexcept {
    const auto g = group_for(c);
    if (!g) return std::nullopt;
    return c - start_codes[*g] + glyph_ids[*g];  // wraps, as the glyph id is taken modulo 65536 by users
}

std::optional<std::uint32_t> GroupData::lookup13(std::uint32_t c) const noexcept {
    const auto g = group_for(c);
    if (!g) return std::nullopt;
    return glyph_ids[*g];
}

std::optional<std::uint32_t> CmapTable::char_index(std::uint32_t c) const noexcept {
    for (const Format12Data* d : unique_format12) {
        if (auto g = d->lookup12(c)) return g;
    }
    if (c >= 0x10000) return std::nullopt;
    for (const Format4Data* d : unique_format4) {
        if (auto g = d->lookup(c)) return *g;
    }
    return std::nullopt;
}

std::uint32_t CmapTable::lookup(const CharmapEntry& entry, std::uint32_t c) const noexcept {
    switch (entry.kind) {
    case EntryKind::Format4:
        if (entry.index >= format4.size()) return 0;
        return format4[entry.index]->lookup(c).value_or(0);
    case EntryKind::Format6:
        if (entry.index >= format6.size()) return 0;
        return format6[entry.index]->lookup(c);
    case EntryKind::Format12:
        if (entry.index >= format12.size()) return 0;
        return format12[entry.index]->lookup12(c).value_or(0);
    case EntryKind::Format13:
        if (entry.index >= format13.size()) return 0;
        return format13[entry.index]->lookup13(c).value_or(0);
    case EntryKind::Format14:
        return 0;
    }
    return 0;
}

}  // namespace lettrine::tt::cmap
