/*
 * Keeps the per-face map from glyph to style, non-base flag and digit flag, built in one of two
 * ways: ensure_coverage derives it from the face's cmap and the style ranges, and
 * set_property_state replaces it from a per-glyph word array. Every mutable member sits behind a
 * shared_ptr, so copies of FaceGlobals share it all, and the const methods change that shared
 * state. Each build bumps the shared counter.
 */
#include "lettrine/autohint/globals.hpp"

#include "lettrine/autohint/coverage_lookup.hpp"
#include "lettrine/autohint/styles.hpp"

#include <algorithm>

namespace lettrine::autohint::globals {

// Keeps MetricsSlots at exactly one slot per entry of the style table.
static_assert(kStyleCount == styles::kStyleCount);

// glyph_count reads font_data, not the moved-from face, which depends on font_data being declared
// before glyph_count; with no face it is zero.
FaceGlobals::FaceGlobals(std::shared_ptr<const tables::FontData> face, bool is_italic)
    : coverage(std::make_shared<std::optional<Coverage>>()),
      metrics(std::make_shared<MetricsSlots>()),
      font_data(std::move(face)),
      property_array(std::make_shared<std::optional<std::vector<std::uint16_t>>>()),
      x_height_increase_limit(std::make_shared<std::uint32_t>(0)),
      glyph_count(font_data ? font_data->maxp.num_glyphs : 0),
      italic(is_italic) {}

namespace {

// Marks a glyph no style has claimed yet; no style index can equal it.
constexpr std::size_t kUnassigned = static_cast<std::size_t>(-1);

Coverage blank_coverage(std::size_t glyphs, std::size_t style) {
    Coverage c;
    c.style.assign(glyphs, style);
    c.non_base.assign(glyphs, 0);
    c.digit.assign(glyphs, 0);
    return c;
}

}  // namespace

void FaceGlobals::ensure_coverage() const {
    // A coverage from set_property_state also counts as held, so it is kept here.
    if (coverage->has_value()) return;
    const std::size_t n = glyph_count;
    Coverage c = blank_coverage(n, kUnassigned);
    if (font_data) {
        const auto& cmap = font_data->cmap;
        // Each lookup is a binary search in the parsed subtables, so the
        // ~135,000 code points of all ranges stay cheap on a large CJK map.
        for (std::size_t s = 0; s < styles::kStyleCount; ++s) {
            for (const auto& r : styles::kStyles[s].ranges) {
                for (char32_t cp = r.first; cp <= r.last; ++cp) {
                    const std::uint32_t g = coverage_glyph(cmap, cp);
                    // Glyph 0 is skipped and only an unclaimed glyph is taken, so the first style
                    // in table order wins: a glyph reachable from styles 3 and 7 gets 3.
                    if (g != 0 && g < n && c.style[g] == kUnassigned) c.style[g] = s;
                }
            }
        }
        for (char32_t cp = U'0'; cp <= U'9'; ++cp) {
            const std::uint32_t g = cmap.char_index(cp).value_or(0);
            if (g != 0 && g < n) c.digit[g] = 1;
        }
    }
    for (auto& s : c.style) {
        if (s == kUnassigned) s = styles::kFallbackStyle;
    }
    // Runs after the fallback and flags a glyph only when its final style is the style whose
    // non-base range reaches it.
    if (font_data) {
        const auto& cmap = font_data->cmap;
        for (std::size_t s = 0; s < styles::kStyleCount; ++s) {
            for (const auto& r : styles::kStyles[s].non_base) {
                for (char32_t cp = r.first; cp <= r.last; ++cp) {
                    const std::uint32_t g = coverage_glyph(cmap, cp);
                    if (g != 0 && g < n && c.style[g] == s) c.non_base[g] = 1;
                }
            }
        }
    }
    *coverage = std::move(c);
    ++*builds;
}

void FaceGlobals::set_property_state(std::span<const std::uint16_t> properties, std::uint32_t property) const {
    const auto& held = *property_array;
    // An identical array skips the rebuild, leaving coverage and the build count untouched.
    const bool same = held.has_value() && std::ranges::equal(*held, properties);
    if (!same) {
        *property_array = std::vector<std::uint16_t>(properties.begin(), properties.end());
        Coverage c = blank_coverage(glyph_count, styles::kFallbackStyle);
        // Extra entries are ignored; glyphs past the array's end keep the fallback style.
        const std::size_t count = std::min<std::size_t>(properties.size(), glyph_count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint16_t w = properties[i];
            // Bit 13 is ignored; for example 0xC005 gives style code 5, non-base 1 and digit 1.
            c.style[i] = styles::style_for_code(w & 0x1FFFu);
            c.non_base[i] = (w >> 14) & 1u;
            c.digit[i] = (w >> 15) & 1u;
        }
        *coverage = std::move(c);
        ++*builds;
    }
    // Stored whether or not the array matched.
    if (*x_height_increase_limit != property) *x_height_increase_limit = property;
}

}  // namespace lettrine::autohint::globals
