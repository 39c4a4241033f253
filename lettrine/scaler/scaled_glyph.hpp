// What the glyph scaler makes of one glyph: the 26.6 outline relative to
// its pixel origin, its phantom points, advances, boxes and the vertical
// metrics that the slot metrics are built from.
#pragma once

#include "lettrine/font/loaded_outline.hpp"
#include "lettrine/tables.hpp"

#include <cstdint>
#include <vector>

namespace lettrine::scaler {

// The scale record the scaler and the bytecode context builders take: two
// scales (the exact ones or the whole-pixel ones) and the rest of the
// face's scale state.
struct ScaleSet {
    std::int32_t x_scale = 0;  // 16.16, font units to 26.6
    std::int32_t y_scale = 0;
    std::int32_t max_ppem_scale = 0;
    std::int32_t max_ppem = 0;
    std::int32_t x_ratio = 0x10000;
    std::int32_t y_ratio = 0x10000;
    std::int32_t size_26_6 = 0;

    static ScaleSet exact(const tables::ScaleState& s) noexcept {
        return {s.x_scale, s.y_scale, s.max_ppem_scale, s.max_ppem, s.x_ratio, s.y_ratio, s.size_26_6};
    }
    static ScaleSet grid(const tables::ScaleState& s) noexcept {
        return {s.grid_x_scale, s.grid_y_scale, s.max_ppem_scale, s.max_ppem, s.x_ratio, s.y_ratio, s.size_26_6};
    }
};

// Vertical metrics of an automatically hinted glyph (26.6).
struct AutohintVerticalMetrics {
    std::int32_t bearing_x = 0;
    std::int32_t bearing_y = 0;
    std::int32_t advance = 0;
};

// Vertical metrics from the phantom points of a face with a vmtx (26.6).
struct NativeVerticalMetrics {
    bool present = false;
    std::int32_t bearing_y = 0;
    std::int32_t advance = 0;
};

struct ScaledGlyph {
    std::vector<std::int16_t> contour_ends;
    // 26.6 points relative to the pixel origin (the floor of the control
    // box's xMin and yMin); the byte is the point's on-curve bit.
    std::vector<font::OutlinePoint> points;
    std::vector<std::uint8_t> tags;
    std::vector<std::uint8_t> contour_modes;  // drop-out modes of bytecode hinting
    std::int32_t contour_count = 0;
    std::int32_t outline_flags = 0;
    std::int32_t pixel_width = 0;
    std::int32_t pixel_height = 0;
    // 1 when the automatic hinter ran (its vertical metrics hold), else 0.
    std::int32_t vertical_kind = 0;
    AutohintVerticalMetrics autohint_vertical;
    NativeVerticalMetrics native_vertical;
    std::int32_t linear_advance = 0;
    std::int32_t advance = 0;
    std::int32_t pp1x = 0;
    std::int32_t pp2x = 0;
    std::int32_t pp3y = 0;
    std::int32_t pp4y = 0;
    // The advance a vertical layout centres the glyph on.
    std::int32_t centring_advance = 0;
    std::int32_t scaled_lsb = 0;
    font::OutlineBox control_box;  // absolute, of all points
    font::OutlineBox exact_box;    // of the curves
    font::OutlineBox pixel_box;    // whole pixels: floor, floor, ceil, ceil
};

}  // namespace lettrine::scaler
