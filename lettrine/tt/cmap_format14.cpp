/*
 * Reads a format 14 subtable, whose variation selector records each point at an optional default
 * UVS table of Unicode ranges and an optional non-default UVS table of code point to glyph pairs.
 * parse walks the records and asks cached for each nonzero table. cached either returns a result
 * already stored in the shared UvsCache or charges the claimed bytes to the cache's budget and
 * runs read_default or read_non_default. A record with no table gets an empty list, so both
 * pointers are set in every returned record.
 */
#include "lettrine/tt/cmap_format14.hpp"

#include "lettrine/be_reader.hpp"

#include <algorithm>

namespace lettrine::tt::cmap::format14 {

using be_reader::BeReader;
using error::FontResult;
using error::invalid_truetype_font;

namespace {

// The default UVS table at `at` (a cmap position), with `end` the end of the
// subtable's length.
FontResult<std::shared_ptr<const DefaultRanges>> read_default(const BeReader& r, std::uint64_t at, std::uint64_t end) {
    // Four bytes for the count must fit before end; at lies below end because parse keeps UVS
    // offsets under the subtable length.
    if (end - at < 4) return invalid_truetype_font("cmap format 14: default UVS count missing");
    const std::uint64_t count = r.u32_in(at);
    // Dividing the room instead of multiplying the count keeps a 32-bit count from overflowing:
    // with 24 bytes from at to end, 20 remain after the count, so at most five records pass.
    if (count > (end - at - 4) / 4) return invalid_truetype_font("cmap format 14: default UVS records exceed length");
    auto ranges = std::make_shared<DefaultRanges>();
    ranges->reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        // Each record is a 24-bit first code point and an 8-bit count of further code points, so
        // first 0x4E00 with 2 gives the inclusive range 0x4E00 to 0x4E02.
        const std::uint32_t first = r.u24_in(at + 4 + 4 * i);
        const std::uint32_t last = first + r.u8_in(at + 7 + 4 * i);
        if (last > 0x10FFFF) return invalid_truetype_font("cmap format 14: default UVS range exceeds Unicode");
        // Each range must begin after the previous range's last code, so the list is strictly
        // ascending and disjoint; after (0x4E00, 0x4E02) the next first must be at least 0x4E03.
        if (!ranges->empty() && first <= ranges->back().second) {
            return invalid_truetype_font("cmap format 14: default UVS ranges out of order");
        }
        ranges->emplace_back(first, last);
    }
    return std::shared_ptr<const DefaultRanges>(std::move(ranges));
}

FontResult<std::shared_ptr<const NonDefaultMappings>> read_non_default(const BeReader& r, std::uint64_t at,
                                                                       std::uint64_t end) {
    if (end - at < 4) return invalid_truetype_font("cmap format 14: non-default UVS count missing");
    const std::uint64_t count = r.u32_in(at);
    // Records here are 5 bytes: a 24-bit code point and a 16-bit glyph id.
    if (count > (end - at - 4) / 5) {
        return invalid_truetype_font("cmap format 14: non-default UVS records exceed length");
    }
    auto maps = std::make_shared<NonDefaultMappings>();
    maps->reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint32_t code = r.u24_in(at + 4 + 5 * i);
        const std::uint16_t glyph = r.u16_in(at + 7 + 5 * i);
        if (code > 0x10FFFF) return invalid_truetype_font("cmap format 14: non-default UVS codepoint exceeds Unicode");
        // Codes must strictly increase, so no code point maps twice.
        if (!maps->empty() && code <= maps->back().first) {
            return invalid_truetype_font("cmap format 14: non-default UVS mappings out of order");
        }
        maps->emplace_back(code, glyph);
    }
    return std::shared_ptr<const NonDefaultMappings>(std::move(maps));
}

// The UVS table at `at`, parsed once; a fresh parse first charges the bytes
// its count claims (entries of `entry_size` bytes) to the budget.
template <class Map, class Read>
auto cached(Map& map, std::uint64_t& budget, const BeReader& r, std::uint64_t at, std::uint64_t end,
            std::uint64_t entry_size, Read read) {
    using Result = typename Map::mapped_type;
    // The key pairs the table's position with the subtable's end, so one position read under a
    // different length bound is parsed separately.
    auto key = std::make_pair(at, end);
    auto it = map.find(key);
    // A hit returns the stored result, an error included, with no new charge to the budget.
    if (it != map.end()) return it->second;
    // The charge is the count field plus the records it claims, capped at the bytes left before
    // end; an unreadable count charges min(end - at, 4).
    const std::uint64_t claimed = std::min(end - at, 4 + entry_size * std::uint64_t{r.u32(at).value_or(0)});
    // A refusal here is not stored in the map, so a later request for the same key is checked
    // against the budget again.
    if (claimed > budget) {
        return Result(invalid_truetype_font("cmap format 14: UVS tables overlap beyond the table size"));
    }
    budget -= claimed;
    // The budget is spent before read runs, so a table that then fails still costs its claimed
    // bytes.
    return map.emplace(key, read(at, end)).first->second;
}

}  // namespace

FontResult<Format14Data> parse(std::span<const std::uint8_t> cmap, std::uint64_t offset, UvsCache& cache) {
    const BeReader r(cmap);
    const std::uint64_t remaining = r.size() - offset;
    // The header is 10 bytes: a 16-bit format, a 32-bit length at 2 and a 32-bit record count at
    // 6.
    if (remaining < 10) return invalid_truetype_font("cmap format 14: too short");
    const std::uint64_t length = r.u32_in(offset + 2);
    if (length < 10) return invalid_truetype_font("cmap format 14: length too short");
    // The length bounds every later read, the UVS tables included, so it may not run past the cmap
    // table's end.
    if (length > remaining) return invalid_truetype_font("cmap format 14: length exceeds data");
    const std::uint64_t count = r.u32_in(offset + 6);
    // Records are 11 bytes each after the header; dividing avoids overflow, so length 43 allows
    // three records.
    if (count > (length - 10) / 11) {
        return invalid_truetype_font("cmap format 14: variation selector records exceed length");
    }
    const std::uint64_t end = offset + length;
    Format14Data d;
    d.records.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = offset + 10 + 11 * i;
        VariationSelectorRecord rec;
        // Each record holds a 24-bit selector, then 32-bit offsets from the subtable's start of
        // its default and non-default UVS tables, with 0 meaning none.
        rec.selector = r.u24_in(at);
        const std::uint64_t def = r.u32_in(at + 3);
        const std::uint64_t non = r.u32_in(at + 7);
        // Offsets below the length keep each UVS position before end, which read_default and
        // read_non_default rely on.
        if (def >= length || non >= length) return invalid_truetype_font("cmap format 14: UVS table offset out of range");
        const std::uint32_t previous = d.records.empty() ? 0 : d.records.back().selector;
        // Selectors must strictly increase; as previous starts at 0, a first selector of 0 is also
        // rejected.
        if (rec.selector <= previous) return invalid_truetype_font("cmap format 14: variation selectors out of order");
        rec.has_default = def != 0;
        rec.has_non_default = non != 0;
        if (rec.has_default) {
            auto got = cached(cache.defaults, cache.budget, r, offset + def, end, 4,
                              [&](std::uint64_t a, std::uint64_t e) { return read_default(r, a, e); });
            // A bad UVS table fails the whole subtable, not just this record.
            if (!got) return std::unexpected(got.error());
            rec.default_ranges = *got;
        } else {
            // A record without a default table gets an empty shared list, so default_ranges is
            // never null in a returned record.
            rec.default_ranges = std::make_shared<const DefaultRanges>();
        }
        if (rec.has_non_default) {
            auto got = cached(cache.non_defaults, cache.budget, r, offset + non, end, 5,
                              [&](std::uint64_t a, std::uint64_t e) { return read_non_default(r, a, e); });
            if (!got) return std::unexpected(got.error());
            rec.non_default_mappings = *got;
        } else {
            rec.non_default_mappings = std::make_shared<const NonDefaultMappings>();
        }
        d.records.push_back(std::move(rec));
    }
    return d;
}

}  // namespace lettrine::tt::cmap::format14
