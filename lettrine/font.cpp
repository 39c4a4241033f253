/*
 * Chooses and lists a face's character maps. The default index comes from two backward passes over
 * the cmap entries, first with a stricter and then with a looser set of (platform, encoding)
 * pairs; the charmap list mirrors the entries one to one. Faces without a cmap get a made-up
 * format 12 table with one group per code, or, for Type 1, a fixed list built from the declared
 * encoding.
 */
#include "lettrine/font.hpp"

#include <memory>

namespace lettrine::font {

using tt::cmap::CharmapEntry;

std::optional<std::size_t> default_unicode_charmap_index(std::span<const CharmapEntry> entries) {
    auto walk = [&](auto&& matches) -> std::optional<std::size_t> {
        // Walking from the end makes the last matching entry win; format 14 entries never match.
        for (std::size_t i = entries.size(); i-- > 0;) {
            if (entries[i].format != 14 && matches(entries[i])) return i;
        }
        return std::nullopt;
    };
    auto first = walk([](const CharmapEntry& e) {
        return (e.platform_id == 3 && e.encoding_id == 10) || (e.platform_id == 0 && e.encoding_id == 4) ||
               (e.platform_id == 0 && e.encoding_id == 6 && e.format == 13);
    });
    if (first) return first;
    // Reached only when no entry fits the first set.
    return walk([](const CharmapEntry& e) {
        return (e.platform_id == 3 && (e.encoding_id == 1 || e.encoding_id == 10)) || e.platform_id == 0 ||
               e.platform_id == 2;
    });
}

std::vector<CharmapInfo> sfnt_charmaps(const tt::cmap::CmapTable& cmap) {
    std::vector<CharmapInfo> out;
    out.reserve(cmap.entries.size());
    for (std::size_t i = 0; i < cmap.entries.size(); ++i) {
        const CharmapEntry& e = cmap.entries[i];
        out.push_back({i, e.language, e.platform_id, e.encoding_id, e.format});
    }
    return out;
}

tt::cmap::CmapTable single_code_cmap(std::span<const std::pair<std::uint32_t, std::uint16_t>> pairs,
                                     std::uint16_t platform, std::uint16_t encoding) {
    auto groups = std::make_shared<tt::cmap::GroupData>();
    for (const auto& [code, glyph] : pairs) {
        groups->start_codes.push_back(code);
        groups->end_codes.push_back(code);
        groups->glyph_ids.push_back(glyph);
    }
    // Codes ascend, so the prefix maxima are the codes themselves.
    groups->start_code_max = groups->start_codes;
    groups->end_code_max = groups->end_codes;
    tt::cmap::CmapTable cmap;
    cmap.format12.push_back({groups, platform, encoding});
    cmap.entries.push_back({tt::cmap::EntryKind::Format12, 0, 0, platform, encoding, 12});
    // unique_format12 keeps a raw pointer into the group data, which lives as long as format12
    // holds its shared pointer.
    cmap.unique_format12.push_back(groups.get());
    cmap.subtables_parsed = 1;
    return cmap;
}

std::vector<CharmapInfo> type1_charmaps(Type1EncodingKind encoding) {
    // (3,1) is always item 0; a platform 7 item, index 1, is added only for a declared encoding,
    // so None yields one item.
    std::vector<CharmapInfo> out{{0, 0, 3, 1, 0}};
    std::optional<std::uint16_t> platform7;
    switch (encoding) {
    case Type1EncodingKind::CustomArray:
        platform7 = 2;
        break;
    case Type1EncodingKind::Standard:
        platform7 = 0;
        break;
    case Type1EncodingKind::IsoLatin1:
        platform7 = 3;
        break;
    case Type1EncodingKind::Expert:
        platform7 = 1;
        break;
    case Type1EncodingKind::None:
        break;
    }
    if (platform7) out.push_back({1, 0, 7, *platform7, 0});
    return out;
}

}  // namespace lettrine::font
