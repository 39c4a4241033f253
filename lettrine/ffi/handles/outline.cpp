/*
 * Converts a handle-layer outline back into the engine's LoadedOutline. It yields nothing when a
 * coordinate or the contour count leaves the 32-bit signed range.
 */
#include "lettrine/ffi/handles/outline.hpp"

#include <limits>

namespace lettrine::ffi::handles {

std::optional<font::LoadedOutline> outline_snapshot_to_core(const LT_Outline& outline) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    // More contours than 0x7FFFFFFF would not fit the int32 contour_count.
    if (outline.contours.size() > 0x7FFFFFFFu) return std::nullopt;
    font::LoadedOutline core;
    core.points.reserve(outline.points.size());
    for (std::size_t i = 0; i < outline.points.size(); ++i) {
        const LT_Vector p = outline.points[i];
        if (p.x < lo || p.x > hi || p.y < lo || p.y > hi) return std::nullopt;
        // Only bit 0 of a tag marks on-curve; points past the tag list count as on-curve.
        const std::uint8_t on = i < outline.tags.size() ? (outline.tags[i] & 1) : 1;
        core.points.push_back({static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y), on});
    }
    core.contour_ends.reserve(outline.contours.size());
    for (const std::uint16_t end : outline.contours) core.contour_ends.push_back(static_cast<std::int16_t>(end));
    core.tags = outline.tags;
    core.contour_count = static_cast<std::int32_t>(outline.contours.size());
    // Negative flag words are cleared to 0.
    core.flags = outline.flags < 0 ? 0 : outline.flags;
    return core;
}

}  // namespace lettrine::ffi::handles
