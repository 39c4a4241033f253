#include "lettrine/autohint/style_map.hpp"

#include "lettrine/autohint/coverage_lookup.hpp"
#include "lettrine/autohint/styles.hpp"

#include <algorithm>
#include <utility>

namespace lettrine::autohint::styles {

namespace {

using Interval = std::pair<std::uint32_t, std::uint32_t>;  // inclusive

// The code points coverage_glyph can map to a glyph lie inside a segment of
// a segment-mapping subtable (or past its last segment's start) or a group
// of a sequential-group subtable it consults; every other code point gives
// 0. The merged, sorted union of
// those ranges lets the style ranges (hundreds of thousands of code points,
// mostly unmapped) be walked only where a lookup can find something, in the
// same order as a walk of every code point.
std::vector<Interval> mapped_intervals(const tt::cmap::CmapTable& cmap) {
    std::vector<Interval> spans;
    for (const auto* d : cmap.unique_format12) {
        for (std::size_t i = 0; i < d->start_codes.size() && i < d->end_codes.size(); ++i) {
            if (d->start_codes[i] <= d->end_codes[i]) spans.emplace_back(d->start_codes[i], d->end_codes[i]);
        }
    }
    for (const auto* d : cmap.unique_format4) {
        const std::size_t n = std::min(d->start_codes.size(), d->end_codes.size());
        for (std::size_t i = 0; i < n; ++i) {
            if (d->start_codes[i] <= d->end_codes[i]) spans.emplace_back(d->start_codes[i], d->end_codes[i]);
        }
        // A code above every end code is looked up in the last segment,
        // which maps it when it is not below that segment's start.
        if (n > 0) spans.emplace_back(d->start_codes[n - 1], 0xFFFF);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<Interval> merged;
    for (const Interval& s : spans) {
        if (!merged.empty() && s.first <= merged.back().second) {
            merged.back().second = std::max(merged.back().second, s.second);
        } else {
            merged.push_back(s);
        }
    }
    return merged;
}

// Calls f(cp) for every code point of [first, last] inside `mapped`, in
// ascending order.
template <class F>
void for_each_mapped(const std::vector<Interval>& mapped, std::uint32_t first, std::uint32_t last, F&& f) {
    auto it = std::lower_bound(mapped.begin(), mapped.end(), first,
                               [](const Interval& s, std::uint32_t v) { return s.second < v; });
    for (; it != mapped.end() && it->first <= last; ++it) {
        const std::uint32_t lo = std::max(first, it->first);
        const std::uint32_t hi = std::min(last, it->second);
        for (std::uint64_t cp = lo; cp <= hi; ++cp) f(static_cast<std::uint32_t>(cp));
    }
}

}  // namespace

std::vector<std::uint16_t> glyph_style_map(const tt::cmap::CmapTable& cmap, std::uint16_t glyph_count) {
    constexpr std::uint16_t kUnassigned = 0x1FFF;
    constexpr std::uint16_t kAssigned = 0x2000;
    constexpr std::uint16_t kNonBase = 0x4000;
    constexpr std::uint16_t kDigit = 0x8000;
    std::vector<std::uint16_t> map(glyph_count, kUnassigned);
    const std::vector<Interval> mapped = mapped_intervals(cmap);
    for (std::size_t s = 0; s < kStyleCount; ++s) {
        const std::uint16_t id = code_for_style(s);
        for (const auto& r : kStyles[s].ranges) {
            for_each_mapped(mapped, r.first, r.last, [&](std::uint32_t cp) {
                const std::uint32_t g = coverage_glyph(cmap, cp);
                if (g != 0 && g < glyph_count && (map[g] & kUnassigned) == kUnassigned)
                    map[g] = static_cast<std::uint16_t>(id | kAssigned);
            });
        }
        for (const auto& r : kStyles[s].non_base) {
            for_each_mapped(mapped, r.first, r.last, [&](std::uint32_t cp) {
                const std::uint32_t g = coverage_glyph(cmap, cp);
                if (g != 0 && g < glyph_count && (map[g] & kUnassigned) == id) map[g] |= kNonBase;
            });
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
