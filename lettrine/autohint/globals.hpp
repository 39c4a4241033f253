// The automatic hinter's per-face state: the glyph-to-style coverage (built
// on first use), one metrics slot per style, the per-glyph property array the
// handle layer supplies, and the face facts the hinter needs. It is built
// with a face and rebuilt whenever the face's size changes.
#pragma once

#include "lettrine/tables.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace lettrine::autohint::latin {
struct AfLatinMetrics;
}

namespace lettrine::autohint::globals {

inline constexpr std::size_t kStyleCount = 59;

// One entry per glyph: its style (0..58), whether it is a non-base
// character of that style, whether it is a digit.
struct Coverage {
    std::vector<std::size_t> style;
    std::vector<std::uint8_t> non_base;
    std::vector<std::uint8_t> digit;
};

using MetricsSlots = std::array<std::shared_ptr<const latin::AfLatinMetrics>, kStyleCount>;

struct FaceGlobals {
    std::shared_ptr<std::optional<Coverage>> coverage;
    std::shared_ptr<MetricsSlots> metrics;
    std::shared_ptr<const tables::FontData> font_data;
    std::shared_ptr<std::optional<std::vector<std::uint16_t>>> property_array;
    std::shared_ptr<std::uint32_t> x_height_increase_limit;
    std::uint16_t glyph_count = 0;
    bool italic = false;

    // Empty coverage, metrics and property array; the glyph count from the face.
    FaceGlobals(std::shared_ptr<const tables::FontData> face, bool italic);
};

}  // namespace lettrine::autohint::globals
