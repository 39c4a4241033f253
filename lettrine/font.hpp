// Face-level choices over a font's character maps: the charmap list a face
// reports, the one a new SFNT face selects, and the map a face without a
// cmap table makes up from its own character codes.
#pragma once

#include "lettrine/tt/cmap.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace lettrine::font {

// One item of a face's charmap list.
struct CharmapInfo {
    std::size_t index;
    std::uint32_t language;
    std::uint16_t platform_id;
    std::uint16_t encoding_id;
    std::uint16_t format;
    friend bool operator==(const CharmapInfo&, const CharmapInfo&) = default;
};

// The entry a new SFNT face selects: walking from the last entry, first
// (3,10), (0,4) or (0,6) format 13; then (3,1), (3,10) or any (0,x)/(2,x).
// Format 14 entries map nothing by themselves and are never selected.
std::optional<std::size_t> default_unicode_charmap_index(std::span<const tt::cmap::CharmapEntry> entries);

// The charmap list of an SFNT face: one item per entry, in entry order.
std::vector<CharmapInfo> sfnt_charmaps(const tt::cmap::CmapTable& cmap);

// A cmap of one format 12 subtable, listed as (platform, encoding), in
// which every code is its own group; `pairs` (code, glyph) are sorted by
// code without repeats.
tt::cmap::CmapTable single_code_cmap(std::span<const std::pair<std::uint32_t, std::uint16_t>> pairs,
                                     std::uint16_t platform, std::uint16_t encoding);

// The encodings a Type 1 font may declare, for its made-up charmap list.
enum class Type1EncodingKind : std::uint8_t { None, CustomArray, Standard, IsoLatin1, Expert };

// (3,1) always; then a platform 7 item: encoding 2 for a custom array, 0
// Standard, 3 ISO Latin-1, 1 Expert.
std::vector<CharmapInfo> type1_charmaps(Type1EncodingKind encoding);

}  // namespace lettrine::font
