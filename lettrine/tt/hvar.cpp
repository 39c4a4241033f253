/*
 * Parses 'HVAR' into an item variation store plus an optional map from glyph id to an (outer,
 * inner) index pair. Each map entry is checked against the parsed store while it is read, so every
 * stored pair other than the no-variation marker names an existing item. advance_delta picks a
 * glyph's pair, or block 0 with the glyph id when there is no map. It then asks the store for that
 * item's delta at the given coordinates.
 */
#include "lettrine/tt/hvar.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt::hvar {

using error::invalid_truetype_font;

error::FontResult<std::vector<DeltaSetIndex>> parse_delta_set_index_map(std::span<const std::uint8_t> table,
                                                                        std::uint64_t offset,
                                                                        const varstore::ItemVariationStore& store) {
    const be_reader::BeReader r(table);
    const auto format = r.u8(offset);
    const auto entry_format = r.u8(offset + 1);
    // Only formats 0 and 1 are accepted, and the top two bits of entry_format must be clear.
    if (!format || !entry_format || *format > 1 || *entry_format >= 64) {
        return invalid_truetype_font("invalid HVAR delta-set index map");
    }
    // Format 0 stores a 16-bit count and format 1 a 32-bit one, which is why entries start at
    // offset 4 or 6.
    const auto count = *format == 0 ? r.u16(offset + 2).transform([](std::uint16_t v) { return std::uint32_t{v}; })
                                    : r.u32(offset + 2);
    if (!count) return invalid_truetype_font("HVAR delta-set index map truncated");
    const std::uint64_t entries_at = offset + (*format == 0 ? 4 : 6);
    // Bits 4-5 hold the entry size in bytes minus one, and bits 0-3 hold the inner-index width
    // minus one. For example, entry_format 0x15 gives 2-byte entries with 6 inner bits.
    const std::uint32_t entry_size = ((*entry_format >> 4) & 3) + 1;
    const std::uint32_t inner_bits = (*entry_format & 15) + 1;
    // The whole map is in the table before anything is allocated for it.
    if (!r.covers(entries_at, std::uint64_t{entry_size} * *count)) {
        return invalid_truetype_font("HVAR delta-set index map truncated");
    }
    std::vector<DeltaSetIndex> map;
    map.reserve(*count);
    for (std::uint64_t i = 0; i < *count; ++i) {
        std::uint32_t entry = 0;
        // Assembles the entry big-endian from entry_size bytes.
        for (std::uint32_t b = 0; b < entry_size; ++b) entry = entry << 8 | r.u8_in(entries_at + i * entry_size + b);
        // Only a 4-byte all-ones entry becomes the no-variation marker. Shorter all-ones entries
        // go through the range check like any other.
        if (entry_size == 4 && entry == 0xFFFFFFFF) {
            map.push_back({0xFFFF, 0xFFFF});
            continue;
        }
        // The low inner_bits bits are the inner index and the rest the outer: with 6 inner bits,
        // entry 0x0143 gives outer 5 and inner 3.
        const std::uint32_t outer = entry >> inner_bits;
        const std::uint32_t inner = entry & ((std::uint32_t{1} << inner_bits) - 1);
        if (outer >= store.data_count() || inner >= store.block(outer).item_count) {
            return invalid_truetype_font("HVAR delta-set index out of range");
        }
        map.push_back({static_cast<std::uint16_t>(outer), static_cast<std::uint16_t>(inner)});
    }
    return map;
}

error::FontResult<HvarTable> parse_hvar(std::span<const std::uint8_t> table, std::uint32_t axis_count) {
    const be_reader::BeReader r(table);
    if (r.size() < 12 || r.u16_in(0) != 1) return invalid_truetype_font("invalid HVAR header");
    // The store offset is the 32-bit value at byte 4; a store that fails to parse fails the whole
    // table.
    auto store = varstore::ItemVariationStore::parse(table, r.u32_in(4), axis_count);
    if (!store) return std::unexpected(store.error());
    HvarTable t{std::move(*store), std::nullopt};
    // An offset of 0 means there is no advance map, so advance_map stays empty.
    if (const std::uint32_t map_offset = r.u32_in(8); map_offset != 0) {
        auto map = parse_delta_set_index_map(table, map_offset, t.store);
        if (!map) return std::unexpected(map.error());
        t.advance_map = std::move(*map);
    }
    return t;
}

std::int32_t HvarTable::advance_delta(std::uint32_t glyph, std::span<const std::int16_t> coords) const noexcept {
    std::uint32_t outer = 0;
    std::uint32_t inner = glyph;
    if (advance_map && !advance_map->empty()) {
        const DeltaSetIndex& e = glyph < advance_map->size() ? (*advance_map)[glyph] : advance_map->back();
        outer = e.outer;
        inner = e.inner;
    }
    return store.item_delta(outer, inner, coords);
}

}  // namespace lettrine::tt::hvar
