// A glyph outline ready for transformation and rendering: 26.6 points
// relative to a whole-pixel placement, with the tag, contour and drop-out
// lists the rasterisers read.
#pragma once

#include <cstdint>
#include <vector>

namespace lettrine::font {

// One outline point, 26.6 pixels. `tag` is the point's own on-curve byte,
// used when the outline has no explicit tag list entry for the point.
struct OutlinePoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t tag = 1;
    friend bool operator==(const OutlinePoint&, const OutlinePoint&) = default;
};

struct OutlineBox {
    std::int32_t x_min = 0;
    std::int32_t y_min = 0;
    std::int32_t x_max = 0;
    std::int32_t y_max = 0;
    friend bool operator==(const OutlineBox&, const OutlineBox&) = default;
};

// Outline flags read by the renderers.
inline constexpr std::int32_t kOutlineEvenOdd = 0x2;
inline constexpr std::int32_t kOutlineIgnoreDropouts = 0x8;
inline constexpr std::int32_t kOutlineSmartDropouts = 0x10;
inline constexpr std::int32_t kOutlineIncludeStubs = 0x20;
inline constexpr std::int32_t kOutlineOverlap = 0x40;
inline constexpr std::int32_t kOutlineHighPrecision = 0x100;
inline constexpr std::int32_t kOutlineSinglePass = 0x200;

struct LoadedOutline {
    std::vector<std::int16_t> contour_ends;
    std::vector<OutlinePoint> points;
    // Explicit tags (low two bits: 1 on-curve, 0 conic, 2/3 cubic); when a
    // point has an entry here it overrides the point's own byte.
    std::vector<std::uint8_t> tags;
    // Per-contour drop-out modes from bytecode hinting; usually empty.
    std::vector<std::uint8_t> contour_modes;
    std::int32_t contour_count = 0;
    std::int32_t flags = 0;
    // Pixel box relative to the placement: (0, 0, width, rows).
    OutlineBox box;
    // Placement in whole pixels: floor(xMin/64), floor(yMin/64), ceil(yMax/64).
    std::int32_t left = 0;
    std::int32_t bottom = 0;
    std::int32_t top = 0;

    bool empty() const noexcept { return points.empty() || contour_count <= 0; }
    friend bool operator==(const LoadedOutline&, const LoadedOutline&) = default;
};

}  // namespace lettrine::font
