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
#include <span>
#include <vector>

namespace lettrine::autohint::types {
struct AfLatinMetrics;
}

namespace lettrine::autohint::globals {

inline constexpr std::size_t kStyleCount = 59;  // the style table's length

// One entry per glyph: its style (0..58), whether it is a non-base
// character of that style, whether it is a digit.
struct Coverage {
    std::vector<std::size_t> style;
    std::vector<std::uint8_t> non_base;
    std::vector<std::uint8_t> digit;
};

using MetricsSlots = std::array<std::shared_ptr<const types::AfLatinMetrics>, kStyleCount>;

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

    // Assigns every glyph to a style when no coverage is held yet: the
    // first style in table order whose ranges reach a glyph keeps it, the
    // rest fall back to the last style; digits and non-base marks flagged.
    void ensure_coverage() const;
    // Replaces the coverage with one read from a per-glyph property array
    // (bits 0-12 style code, bit 14 non-base, bit 15 digit) unless the same
    // array is already held; stores `property` as the x-height increase limit.
    void set_property_state(std::span<const std::uint16_t> properties, std::uint32_t property) const;
    // How many times a coverage record was built (for tests).
    std::size_t coverage_builds() const noexcept { return *builds; }

    std::shared_ptr<std::size_t> builds = std::make_shared<std::size_t>(0);
};

}  // namespace lettrine::autohint::globals
