/*
 * Records one border of a stroke as points with parallel tags. move_to opens a sub-path, line_to,
 * conic_to and cubic_to append to it, and close ends it and marks its first and last points.
 * validate checks those marks before the border's counts are used. `start` and `open` track the
 * sub-path being built; `movable` lets the next line_to overwrite the last point instead of adding
 * one.
 */
#include "lettrine/ffi/handles/stroke_border.hpp"

#include <algorithm>

namespace lettrine::ffi::handles {

// Inclusive on both axes: (0,0) and (1,-1) match, (0,0) and (2,0) do not.
bool within_one_unit(LT_Vector a, LT_Vector b) noexcept {
    const LT_Vector d = b - a;
    return d.x >= -1 && d.x <= 1 && d.y >= -1 && d.y <= 1;
}

void StrokeBorderState::reset() noexcept {
    open = false;
    start = 0;
    points.clear();
    tags.clear();
    movable = false;
    valid = false;
}

void StrokeBorderState::move_to(LT_Vector p) {
    // A sub-path still open is finished unreversed before the new one starts.
    close(false);
    start = points.size();
    points.push_back(p);
    tags.push_back(kBorderTagOn);
    open = true;
    movable = false;
}

void StrokeBorderState::line_to(LT_Vector p, bool make_movable) {
    // Overwriting a movable end lets a later segment or corner move where the previous segment
    // stopped.
    if (movable && !points.empty()) {
        points.back() = p;
    } else if (!(open && points.size() > start && within_one_unit(points.back(), p))) {
        points.push_back(p);
        tags.push_back(kBorderTagOn);
    }
    movable = make_movable;
}

void StrokeBorderState::conic_to(LT_Vector control, LT_Vector p) {
    points.push_back(control);
    tags.push_back(kBorderTagConic);
    points.push_back(p);
    tags.push_back(kBorderTagOn);
    movable = false;
}

void StrokeBorderState::cubic_to(LT_Vector control1, LT_Vector control2, LT_Vector p) {
    points.push_back(control1);
    tags.push_back(kBorderTagCubic);
    points.push_back(control2);
    tags.push_back(kBorderTagCubic);
    points.push_back(p);
    tags.push_back(kBorderTagOn);
    movable = false;
}

void StrokeBorderState::close(bool reverse) {
    if (!open) return;
    // With no point past `start`, or only one, the sub-path is discarded; min keeps resize from
    // growing the lists.
    if (points.size() <= start + 1) {
        points.resize(std::min(points.size(), start));
        tags.resize(points.size());
    } else {
        // The last point replaces the first, so a closing point is stored once: A, B, C, A' become
        // A', B, C.
        points[start] = points.back();
        tags[start] = tags.back();
        points.pop_back();
        tags.pop_back();
        // The first point stays in place and only the rest is flipped, so the reversed contour
        // keeps the same start.
        if (reverse) {
            std::reverse(points.begin() + static_cast<std::ptrdiff_t>(start) + 1, points.end());
            std::reverse(tags.begin() + static_cast<std::ptrdiff_t>(start) + 1, tags.end());
        }
        tags[start] |= kBorderTagBegin;
        tags.back() |= kBorderTagEnd;
    }
    open = false;
    movable = false;
}

// Each sub-path must open with Begin and have no further Begin before its End. An empty tag list
// passes with zero contours.
std::optional<StrokerCounts> StrokeBorderState::validate() noexcept {
    std::uint32_t contours = 0;
    bool inside = false;
    bool ok = true;
    for (const std::uint8_t tag : tags) {
        if (!inside) {
            if (!(tag & kBorderTagBegin)) {
                ok = false;
                break;
            }
            inside = true;
        } else if (tag & kBorderTagBegin) {
            ok = false;
            break;
        }
        if (tag & kBorderTagEnd) {
            inside = false;
            // The count saturates at 0xFFFFFFFF instead of wrapping.
            if (contours != 0xFFFFFFFFu) ++contours;
        }
    }
    // A final sub-path left without End fails, even when every earlier one paired up.
    if (ok && !tags.empty() && !(tags.back() & kBorderTagEnd)) ok = false;
    valid = ok;
    if (!ok) return std::nullopt;
    const std::size_t n = points.size();
    // The point count saturates at 0xFFFFFFFF like the contour count.
    return StrokerCounts{n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n), contours};
}

}  // namespace lettrine::ffi::handles
