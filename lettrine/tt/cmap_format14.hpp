// The format 14 parser (variation sequences), used by the cmap reader. UVS
// tables are parsed once per position in the cmap and shared, so records
// that name one large table many times cost one copy.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt/cmap.hpp"

#include <map>

namespace lettrine::tt::cmap::format14 {

using DefaultRanges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
using NonDefaultMappings = std::vector<std::pair<std::uint32_t, std::uint16_t>>;

// Parsed UVS tables keyed by (position in the cmap, end of the bytes the
// subtable's length allows), with their errors.
struct UvsCache {
    // Bytes that fresh UVS parses may still claim; records of one subtable
    // may name overlapping UVS tables, which must not multiply the work.
    std::uint64_t budget = 0;
    std::map<std::pair<std::uint64_t, std::uint64_t>, error::FontResult<std::shared_ptr<const DefaultRanges>>> defaults;
    std::map<std::pair<std::uint64_t, std::uint64_t>, error::FontResult<std::shared_ptr<const NonDefaultMappings>>>
        non_defaults;
};

// `cmap` is the whole table, `offset` the subtable's start.
error::FontResult<Format14Data> parse(std::span<const std::uint8_t> cmap, std::uint64_t offset, UvsCache& cache);

}  // namespace lettrine::tt::cmap::format14
