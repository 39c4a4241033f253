// Text layout without shaping: one glyph per character, placed by the
// glyphs' advances and the font's pair kerning, all in 26.6 (1/64 pixel);
// the run's pixel box measured from the ascender line; and the shift of a
// box to a two-letter anchor.
#pragma once

#include "vellum/font/outline_font.hpp"
#include "vellum/numeric.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::font::outline_font {

// More characters than this in one string are refused.
inline constexpr std::uint64_t kMaxTextCharacters = 1'000'000;

struct PositionedGlyph {
    // The glyph's box relative to its origin on the baseline, y upward, 26.6.
    std::int64_t x_min = 0, y_min = 0, x_max = 0, y_max = 0;
    std::uint32_t glyph = 0;
    std::int32_t x = 0;        // pen position of the origin, 26.6
    std::int32_t advance = 0;  // 26.6
};

struct GlyphRun {
    std::vector<PositionedGlyph> glyphs;
    std::int32_t pen_x = 0;      // final pen position, 26.6
    std::int32_t max_pen_x = 0;  // largest pen position reached, at least 0
};

// x to the right, y downward from the ascender line, whole pixels.
struct PixelBox {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};
struct FloatBox {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    friend bool operator==(const FloatBox&, const FloatBox&) = default;
};

// The horizontal reach and the rows above and below the baseline a run
// covers, in pixels (y upward): always including the pen origin and the
// baseline.
struct RunExtent {
    std::int64_t x0 = 0, x1 = 0, y_lo = 0, y_hi = 0;
};

// The characters of a UTF-8 text, decoded (a malformed sequence gives
// U+FFFD per byte).
std::vector<std::uint32_t> decode_utf8(std::string_view text);

// ValueError "too many characters in string" for a text of 32 bytes or
// more holding more than kMaxTextCharacters characters.
VlmResult<void> check_character_count(std::string_view text);

// Lays `text` out with the handle API's load flags. Fails with the engine's
// code of a glyph load, or OsError "invalid argument" for a glyph advance of
// 32,768 pixels or more.
VlmResult<GlyphRun> glyph_run(const OutlineFont& font, std::string_view text, std::uint32_t load_flags);

RunExtent run_extent(const GlyphRun& run);

// The pixel box of a laid-out run with the font's ascender.
PixelBox bbox_from_run(const OutlineFont& font, const GlyphRun& run);

VlmResult<PixelBox> bbox_from_run_with_flags(const OutlineFont& font, std::string_view text,
                                             std::uint32_t load_flags);

// ValueError for a bad anchor (first letter l, m or r; second a, t, m, s,
// b or d): "anchor must be a 2 character string" for a wrong length from a
// drawing call, else "bad anchor specified: " and the anchor. No anchor is
// a good one.
VlmResult<void> check_anchor(const std::optional<std::string>& anchor, bool draw_call);

// `box` moved to the anchor; unchanged without one. A bad anchor fails as
// check_anchor says.
VlmResult<FloatBox> anchored_bbox(std::int64_t ascender, std::int64_t descender, PixelBox box,
                                  const std::optional<std::string>& anchor, bool draw_call);

// floor(v / 64) and ceil(v / 64) of a 26.6 value.
constexpr std::int64_t floor64(std::int64_t v) noexcept { return v >> 6; }
constexpr std::int64_t ceil64(std::int64_t v) noexcept { return numeric::saturating_add<std::int64_t>(v, 63) >> 6; }

}  // namespace vellum::font::outline_font
