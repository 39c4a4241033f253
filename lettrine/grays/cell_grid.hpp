// Cells of a small clip box held densely: one CellSums per pixel plus the
// column left of the clip, so finding a cell is an index computation. A
// pixel no edge crossed holds zero cover and area, which sweeps exactly like
// the gap between two listed cells, so the result equals the row lists'.
#pragma once

#include "lettrine/grays/cell_cursor.hpp"
#include "lettrine/grays/clip_box.hpp"
#include "lettrine/grays/coverage.hpp"
#include "lettrine/grays/raster_scratch.hpp"

#include <cstdint>
#include <limits>
#include <vector>

namespace lettrine::grays {

class CellGrid : public CellCursor {
public:
    // Up to this many cells (16 KiB, a glyph of about 45 x 45 pixels) the
    // grid stays in the first-level cache and is cleared and swept faster
    // than sorted row lists are built and swept; near twice that the two
    // take the same time.
    static constexpr std::int64_t kMaxCells = 2048;

    // Whether the clip box is small enough (and not empty). The column left
    // of the clip must be a 32-bit column, as it is in the row lists.
    static bool fits(const ClipBox& clip) {
        const std::int64_t columns = std::int64_t{clip.x_max} - clip.x_min + 1;
        const std::int64_t rows = std::int64_t{clip.y_max} - clip.y_min;
        return columns > 1 && rows > 0 && columns * rows <= kMaxCells &&
               clip.x_min > std::numeric_limits<std::int32_t>::min();
    }

    // Sizes and zeroes the scratch grid for `clip` (which fits).
    CellGrid(RasterScratch& scratch, const ClipBox& clip);

    // Makes pixel (ex, ey) current; outside the clip rows or right of the
    // clip nothing is collected, left of it the left column collects.
    void set_cell(std::int64_t ex, std::int64_t ey) {
        if (ey < y_min_ || ey >= y_max_ || ex >= x_max_) {
            point_outside();
            return;
        }
        const std::int64_t column = ex < x_min_ ? 0 : ex - x_min_ + 1;
        point_at(cells_ + (ey - y_min_) * columns_ + column);
    }

    template <bool EvenOdd>
    void sweep(const Target& target) const;

private:
    CellSums* cells_;
    std::int64_t x_min_, x_max_, y_min_, y_max_, columns_;
};

extern template void CellGrid::sweep<false>(const Target&) const;
extern template void CellGrid::sweep<true>(const Target&) const;

}  // namespace lettrine::grays
