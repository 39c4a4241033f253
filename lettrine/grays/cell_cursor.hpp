// What the two cell stores share: the cell the edge walk is in, which takes
// the edge pieces' cover and area, or a spare cell when the pixel lies
// outside the clip box (its sums are never swept).
#pragma once

#include "lettrine/grays/raster_scratch.hpp"

#include <cstdint>

namespace lettrine::grays {

class CellCursor {
public:
    CellCursor(const CellCursor&) = delete;
    CellCursor& operator=(const CellCursor&) = delete;

    // Adds to the current cell (32-bit wrap-around).
    void add(std::int64_t cover, std::int64_t area) {
        current_->cover += static_cast<std::uint32_t>(cover);
        current_->area += static_cast<std::uint32_t>(area);
    }

protected:
    CellCursor() = default;
    void point_at(CellSums* cell) { current_ = cell; }
    void point_outside() { current_ = &spare_; }

private:
    CellSums spare_;
    CellSums* current_ = &spare_;
};

}  // namespace lettrine::grays
