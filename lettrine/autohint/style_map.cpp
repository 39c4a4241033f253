#include "lettrine/autohint/style_map.hpp"

#include "lettrine/autohint/coverage_lookup.hpp"
#include "lettrine/autohint/styles.hpp"

namespace lettrine::autohint::styles {

std::vector<std::uint16_t> glyph_style_map(const tt::cmap::CmapTable& cmap, std::uint16_t glyph_count) {
    constexpr std::uint16_t kUnassigned = 0x1FFF;
    constexpr std::uint16_t kAssigned = 0x2000;
    constexpr std::uint16_t kNonBase = 0x4000;
    constexpr std::uint16_t kDigit = 0x8000;
    std::vector<std::uint16_t> map(glyph_count, kUnassigned);
    for (std::size_t s = 0; s < kStyleCount; ++s) {
        const std::uint16_t id = code_for_style(s);
        for (const auto& r : kStyles[s].ranges) {
            for (char32_t cp = r.first; cp <= r.last; ++cp) {
                const std::uint32_t g = coverage_glyph(cmap, cp);
                if (g != 0 && g < glyph_count && (map[g] & kUnassigned) == kUnassigned)
                    map[g] = static_cast<std::uint16_t>(id | kAssigned);
            }
        }
        for (const auto& r : kStyles[s].non_base) {
            for (char32_t cp = r.first; cp <= r.last; ++cp) {
                const std::uint32_t g = coverage_glyph(cmap, cp);
                if (g != 0 && g < glyph_count && (map[g] & kUnassigned) == id) map[g] |= kNonBase;
            }
        }
    }
    for (char32_t cp = U'0'; cp <= U'9'; ++cp) {
        const std::uint32_t g = cmap.char_index(cp).value_or(0);
        if (g != 0 && g < glyph_count) map[g] |= kDigit;
    }
    for (auto& w : map) {
        if ((w & kUnassigned) == kUnassigned)
            w = static_cast<std::uint16_t>((w & 0xE000) | code_for_style(kFallbackStyle));
    }
    return map;
}

}  // namespace lettrine::autohint::styles
