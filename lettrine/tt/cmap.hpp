// The 'cmap' table: character maps from code points to glyph ids.
//
// A table lists encoding records, each naming a subtable by offset. Several
// records may name one subtable (a hostile table can name one large
// subtable thousands of times), so each offset is parsed once and the
// records that name it share the parsed arrays; the lists and entries still
// hold one item per kept record. Lookups answer what a first-match scan of
// the subtable in file order would, in O(log n) on any subtable, sorted or
// not: each subtable keeps prefix maxima of its range ends and starts.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace lettrine::tt::cmap {

inline constexpr const char* kLogTarget = "lettrine::tt::cmap";

// The arrays of a format 4 subtable (segment mapping to delta values).
struct Format4Data {
    std::vector<std::uint16_t> end_codes;
    std::vector<std::uint16_t> start_codes;
    std::vector<std::uint16_t> id_deltas;
    std::vector<std::uint16_t> id_range_offsets;
    std::vector<std::uint16_t> glyph_ids;  // the glyph index array
    std::uint16_t language = 0;
    std::vector<std::uint16_t> end_code_max;  // prefix maxima of end_codes

    std::size_t seg_count() const noexcept { return end_codes.size(); }
    // The first segment whose end code is at least c, or the last segment.
    std::size_t segment_for(std::uint32_t c) const noexcept;
    // The glyph of c (taken as 16 bits) in segment i, modulo 65536, or nothing.
    std::optional<std::uint16_t> char_index_in_segment(std::size_t i, std::uint32_t c) const noexcept;
    // segment_for then char_index_in_segment; nothing above 0xFFFF.
    std::optional<std::uint16_t> lookup(std::uint32_t c) const noexcept;
};

// Format 6 (trimmed table).
struct Format6Data {
    std::vector<std::uint16_t> glyph_ids;
    std::uint16_t language = 0;
    std::uint16_t first_code = 0;
    std::uint16_t lookup(std::uint32_t c) const noexcept;  // 0 when unmapped
};

// Formats 12 and 13 (segmented coverage, many-to-one ranges): groups of
// (start, end, glyph). Format 12 maps c to c - start + glyph, format 13 to glyph.
struct GroupData {
    std::vector<std::uint32_t> start_codes;
    std::vector<std::uint32_t> end_codes;
    std::vector<std::uint32_t> glyph_ids;
    std::uint32_t language = 0;
    std::vector<std::uint32_t> start_code_max;  // prefix maxima
    std::vector<std::uint32_t> end_code_max;

    // The group a first-match walk stops at mapping c: the first group that
    // ends at or after c, provided no earlier group starts above c.
    std::optional<std::size_t> group_for(std::uint32_t c) const noexcept;
    std::optional<std::uint32_t> lookup12(std::uint32_t c) const noexcept;  // wrapping sum
    std::optional<std::uint32_t> lookup13(std::uint32_t c) const noexcept;
};
using Format12Data = GroupData;
using Format13Data = GroupData;

// Format 14 (Unicode variation sequences). The UVS lists are shared between
// records and subtables that name the same bytes.
struct VariationSelectorRecord {
    std::shared_ptr<const std::vector<std::pair<std::uint32_t, std::uint32_t>>> default_ranges;  // inclusive
    std::shared_ptr<const std::vector<std::pair<std::uint32_t, std::uint16_t>>> non_default_mappings;
    std::uint32_t selector = 0;
    bool has_default = false;
    bool has_non_default = false;
};
struct Format14Data {
    std::vector<VariationSelectorRecord> records;
};

// One kept subtable as a record names it: the shared parsed data and the
// record's platform and encoding.
template <class Data>
struct Subtable {
    std::shared_ptr<const Data> data;
    std::uint16_t platform_id = 0;
    std::uint16_t encoding_id = 0;
    const Data& operator*() const noexcept { return *data; }
    const Data* operator->() const noexcept { return data.get(); }
};
using Format4Subtable = Subtable<Format4Data>;
using Format6Subtable = Subtable<Format6Data>;
using Format12Subtable = Subtable<Format12Data>;
using Format13Subtable = Subtable<Format13Data>;
using Format14Subtable = Subtable<Format14Data>;

enum class EntryKind : std::uint8_t { Format4 = 0, Format6 = 1, Format12 = 2, Format13 = 3, Format14 = 4 };

struct CharmapEntry {
    EntryKind kind;
    std::size_t index;       // position in the kind's list
    std::uint32_t language;  // 0xFFFFFFFF for format 14
    std::uint16_t platform_id;
    std::uint16_t encoding_id;
    std::uint16_t format;
    friend bool operator==(const CharmapEntry&, const CharmapEntry&) = default;
};

struct CmapTable {
    std::vector<CharmapEntry> entries;
    std::vector<Format4Subtable> format4;
    std::vector<Format6Subtable> format6;
    std::vector<Format12Subtable> format12;
    std::vector<Format13Subtable> format13;
    std::vector<Format14Subtable> format14;

    // How many subtable parses ran: one per distinct subtable offset.
    std::size_t subtables_parsed = 0;
    // The distinct format 12 and format 4 data in list order; char_index
    // consults each once (a repeat would give the same answer).
    std::vector<const Format12Data*> unique_format12;
    std::vector<const Format4Data*> unique_format4;

    // All format 12 subtables, then (below 0x10000) all format 4 subtables.
    std::optional<std::uint32_t> char_index(std::uint32_t c) const noexcept;
    // The glyph of c through one entry, 0 when unmapped.
    std::uint32_t lookup(const CharmapEntry& entry, std::uint32_t c) const noexcept;
};

// Fails only for a table too short for its header ("cmap table too short")
// or its encoding records ("cmap: encoding records overflow"); a bad
// subtable is skipped with a warning under kLogTarget.
error::FontResult<CmapTable> parse_cmap(std::span<const std::uint8_t> table);

// The subtable parsers, given the cmap bytes from the subtable's start to
// the table's end. Exposed for tests.
error::FontResult<Format4Data> parse_format4(std::span<const std::uint8_t> sub);
error::FontResult<Format6Data> parse_format6(std::span<const std::uint8_t> sub);
error::FontResult<Format12Data> parse_format12(std::span<const std::uint8_t> sub);
error::FontResult<Format13Data> parse_format13(std::span<const std::uint8_t> sub);

}  // namespace lettrine::tt::cmap
