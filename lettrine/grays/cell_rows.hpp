// Cells of a large clip box held as one sorted list per row, so memory
// follows the edges rather than the box.
#pragma once

#include "lettrine/grays/cell_cursor.hpp"
#include "lettrine/grays/clip_box.hpp"
#include "lettrine/grays/coverage.hpp"
#include "lettrine/grays/raster_scratch.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace lettrine::grays {

class CellRows : public CellCursor {
public:
    // Prepares the scratch rows of `clip` (emptied, capacity kept).
    CellRows(RasterScratch& scratch, const ClipBox& clip);

    // Makes pixel (ex, ey) current, inserting its cell when new; outside the
    // clip rows or right of the clip nothing is collected, left of it one
    // column just outside the clip collects.
    void set_cell(std::int64_t ex, std::int64_t ey) {
        if (ey < y_min_ || ey >= y_max_ || ex >= x_max_) {
            point_outside();
            row_ = nullptr;
            return;
        }
        const auto x = static_cast<std::int32_t>(std::max(ex, x_min_ - 1));
        std::vector<Cell>& cells = rows_[static_cast<std::size_t>(ey - y_min_)];
        // Unchanged cell: no insertion happened since, so the pointer holds.
        if (row_ == &cells && x_ == x) return;
        row_ = &cells;
        x_ = x;
        if (cells.empty() || cells.back().x < x) {
            cells.push_back(Cell{x, {}});
            point_at(&cells.back().sums);
            return;
        }
        if (cells.back().x == x) {
            point_at(&cells.back().sums);
            return;
        }
        auto it = std::upper_bound(cells.begin(), cells.end(), x, [](std::int32_t v, const Cell& c) { return v < c.x; });
        if (it != cells.begin() && (it - 1)->x == x) {
            point_at(&(it - 1)->sums);
            return;
        }
        point_at(&cells.insert(it, Cell{x, {}})->sums);
    }

    template <bool EvenOdd>
    void sweep(const Target& target) const;

private:
    std::vector<std::vector<Cell>>& rows_;
    const std::vector<Cell>* row_ = nullptr;  // row of the current cell
    std::int32_t x_ = 0;                      // its column
    std::int64_t x_min_, x_max_, y_min_, y_max_;
};

extern template void CellRows::sweep<false>(const Target&) const;
extern template void CellRows::sweep<true>(const Target&) const;

}  // namespace lettrine::grays
