// One border of a stroke: the point list that runs one radius to the left
// or to the right of the stroked path, with the begin/end marks of its
// closed sub-paths.
#pragma once

#include "lettrine/ffi/handles/outline.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace lettrine::ffi::handles {

// Border tags: the curve tags of an outline plus two marks.
inline constexpr std::uint8_t kBorderTagOn = 1;
inline constexpr std::uint8_t kBorderTagCubic = 2;
inline constexpr std::uint8_t kBorderTagConic = 0;
inline constexpr std::uint8_t kBorderTagBegin = 4;  // first point of a closed sub-path
inline constexpr std::uint8_t kBorderTagEnd = 8;    // last point of a closed sub-path

struct StrokerCounts {
    std::uint32_t points = 0;
    std::uint32_t contours = 0;
    friend bool operator==(const StrokerCounts&, const StrokerCounts&) = default;
};

struct StrokeBorderState {
    bool open = false;       // a sub-path is being recorded
    std::size_t start = 0;   // index of the open sub-path's first point
    std::vector<LT_Vector> points;
    std::vector<std::uint8_t> tags;
    bool movable = false;    // the last point may still be replaced
    bool valid = false;      // checked by a count operation; required for export

    // Empty, closed, not movable, not valid (keeps the lists' memory).
    void reset() noexcept;

    // Closes the open sub-path (not reversed) and starts a new one at p.
    void move_to(LT_Vector p);
    // Replaces the movable last point, or appends p unless it lies within
    // one unit of the open sub-path's last point; then sets `movable`.
    void line_to(LT_Vector p, bool movable);
    void conic_to(LT_Vector control, LT_Vector p);
    void cubic_to(LT_Vector control1, LT_Vector control2, LT_Vector p);
    // Ends the open sub-path: its last point takes the place of its first,
    // the rest is reversed when asked, and the begin/end marks are set. A
    // sub-path of one point is dropped.
    void close(bool reverse);

    // Checks that the begin/end marks pair up and the last tag ends a
    // sub-path; sets the valid flag accordingly and returns the counts of
    // a valid border.
    std::optional<StrokerCounts> validate() noexcept;
};

// Two points within one unit of each other on both axes.
bool within_one_unit(LT_Vector a, LT_Vector b) noexcept;

}  // namespace lettrine::ffi::handles
