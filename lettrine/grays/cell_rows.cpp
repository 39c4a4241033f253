/*
 * Sweeps the sorted per-row cell lists into the target. Each row keeps a running cover, writes a
 * cell's own pixel from that cover less the cell's area, and fills the gap up to the next cell
 * with the cover alone. Rows without cells, and pixels whose coverage is zero, are skipped, so
 * those target bytes keep what they held.
 */
#include "lettrine/grays/cell_rows.hpp"

namespace lettrine::grays {

CellRows::CellRows(RasterScratch& scratch, const ClipBox& clip)
    : rows_(scratch.rows), x_min_(clip.x_min), x_max_(clip.x_max), y_min_(clip.y_min), y_max_(clip.y_max) {
    const std::int64_t rows = y_max_ - y_min_;
    scratch.prepare(rows > 0 ? static_cast<std::size_t>(rows) : 0);
}

template <bool EvenOdd>
void CellRows::sweep(const Target& target) const {
    for (std::int64_t y = y_min_; y < y_max_; ++y) {
        const std::vector<Cell>& cells = rows_[static_cast<std::size_t>(y - y_min_)];
        if (cells.empty()) continue;
        const std::int64_t base = target.row_base(y);
        std::uint32_t acc = 0;
        std::int64_t next = x_min_;
        for (const Cell& cell : cells) {
            // For example, a cell at x = 3 that raises the cover by 256 (one full pixel) makes acc
            // 131072, so pixels 4 up to the next cell get 255 under either fill rule.
            if (acc != 0 && cell.x > next) target.fill(base, next, cell.x, coverage_of<EvenOdd>(acc));
            acc += cell.sums.cover << 9;
            const std::uint32_t v = acc - cell.sums.area;
            // Requiring cell.x >= x_min_ drops the column at x_min - 1, which only carries cover
            // into the row.
            if (v != 0 && cell.x >= x_min_) target.put(base, cell.x, coverage_of<EvenOdd>(v));
            next = std::int64_t{cell.x} + 1;
        }
        if (acc != 0) target.fill(base, next, x_max_, coverage_of<EvenOdd>(acc));
    }
}

template void CellRows::sweep<false>(const Target&) const;
template void CellRows::sweep<true>(const Target&) const;

}  // namespace lettrine::grays
