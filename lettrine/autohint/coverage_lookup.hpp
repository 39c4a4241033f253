// The glyph a code point reaches for style coverage and blue characters:
// the sequential-group subtables first (a containing group settles the
// answer, whatever glyph it gives), then, for the Basic Multilingual Plane,
// the first segment-mapping subtable that gives a non-zero glyph.
#pragma once

#include "lettrine/tt/cmap.hpp"

#include <cstdint>

namespace lettrine::autohint {

inline std::uint32_t coverage_glyph(const tt::cmap::CmapTable& cmap, std::uint32_t cp) noexcept {
    for (const auto* d : cmap.unique_format12) {
        if (auto g = d->lookup12(cp)) return *g;
    }
    if (cp > 0xFFFF) return 0;
    for (const auto* d : cmap.unique_format4) {
        const auto g = d->lookup(cp);
        if (g && *g != 0) return *g;
    }
    return 0;
}

}  // namespace lettrine::autohint
