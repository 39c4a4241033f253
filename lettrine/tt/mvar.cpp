/*
 * Reads the MVAR value records, each a tag with an (outer, inner) pair, and parses the item
 * variation store. value_delta scans the records in order for a tag and asks the store for the
 * delta of the first match.
 */
#include "lettrine/tt/mvar.hpp"

#include "lettrine/be_reader.hpp"

namespace lettrine::tt::mvar {

using error::invalid_truetype_font;

error::FontResult<MvarTable> parse_mvar(std::span<const std::uint8_t> table, std::uint32_t axis_count) {
    const be_reader::BeReader r(table);
    if (r.size() < 12 || r.u16_in(0) != 1) return invalid_truetype_font("invalid MVAR header");
    const std::uint16_t record_size = r.u16_in(6);
    const std::uint16_t record_count = r.u16_in(8);
    if (record_size < 8) return invalid_truetype_font("invalid MVAR value record size");
    // Records sit record_size bytes apart, but only their first 8 bytes are read, so the last one
    // needs just 8. For example, 3 records of size 10 need 10*2+8=28 bytes from offset 12.
    if (record_count > 0 && !r.covers(12, std::uint64_t{record_size} * (record_count - 1) + 8)) {
        return invalid_truetype_font("MVAR value records truncated");
    }
    auto store = varstore::ItemVariationStore::parse(table, r.u16_in(10), axis_count);
    if (!store) return std::unexpected(store.error());
    MvarTable t{std::move(*store), {}};
    t.records.reserve(record_count);
    // The reads in this loop stay within the extent checked above.
    for (std::uint64_t i = 0; i < record_count; ++i) {
        const std::uint64_t at = 12 + i * record_size;
        t.records.push_back({r.u32_in(at), r.u16_in(at + 4), r.u16_in(at + 6)});
    }
    return t;
}

std::int32_t MvarTable::value_delta(std::uint32_t tag, std::span<const std::int16_t> coords) const noexcept {
    for (const ValueRecord& rec : records) {
        if (rec.value_tag == tag) return store.item_delta(rec.outer, rec.inner, coords);
    }
    return 0;
}

}  // namespace lettrine::tt::mvar
