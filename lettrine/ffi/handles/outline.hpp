// The handle layer's outline record and its conversion into the engine's
// render-ready outline.
#pragma once

#include "lettrine/fixed/trig.hpp"
#include "lettrine/font/loaded_outline.hpp"

#include <cstdint>
#include <optional>
#include <vector>

namespace lettrine::ffi::handles {

using LT_Vector = fixed::LongVector;

// Outline point tags (low two bits): on-curve, conic control, cubic control.
inline constexpr std::uint8_t LT_CURVE_TAG_ON = 1;
inline constexpr std::uint8_t LT_CURVE_TAG_CONIC = 0;
inline constexpr std::uint8_t LT_CURVE_TAG_CUBIC = 2;

// Points in 26.6, one tag per point, the index of each contour's last
// point, and the outline flags.
struct LT_Outline {
    std::vector<LT_Vector> points;
    std::vector<std::uint8_t> tags;
    std::vector<std::uint16_t> contours;
    std::int32_t flags = 0;
    friend bool operator==(const LT_Outline&, const LT_Outline&) = default;
};

// The engine outline for `outline`: points that fit 32 bits (nothing
// otherwise), on-curve bytes from the tags (1 where the tag list is short),
// contour ends copied bit for bit, flags with negative values as 0 and a
// zero box; the caller places it before rendering.
std::optional<font::LoadedOutline> outline_snapshot_to_core(const LT_Outline& outline);

}  // namespace lettrine::ffi::handles
