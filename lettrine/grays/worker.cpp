/*
 * Runs one anti-aliased pass. The clip box picks the dense grid when it fits, and sorted row lists
 * otherwise, both over the shared scratch. The outline walk feeds an EdgeRenderer that only fills
 * that store, and a single sweep then writes the target under the fill rule chosen by the flags.
 */
#include "lettrine/grays/worker.hpp"

#include "lettrine/grays/cell_grid.hpp"
#include "lettrine/grays/cell_rows.hpp"
#include "lettrine/grays/edge_renderer.hpp"
#include "lettrine/render/outline_walk.hpp"

namespace lettrine::grays {

template <class Cells>
error::FontResult<void> Worker::convert_with(Cells& cells, const font::LoadedOutline& outline, const ClipBox& clip) {
    EdgeRenderer<Cells> edges(cells, scratch_.cubic_arcs, clip, origin_x_, origin_y_);
    auto identity = [](const font::OutlinePoint& p) { return render::WalkPoint{p.x, p.y}; };
    // A walk error returns before the sweep, so the target stays unwritten.
    if (auto r = render::walk_outline(outline, identity, edges); !r) return r;
    if (flags_ & font::kOutlineEvenOdd) {
        cells.template sweep<true>(target_);
    } else {
        cells.template sweep<false>(target_);
    }
    return {};
}

error::FontResult<void> Worker::convert_glyph(const font::LoadedOutline& outline, ClipBox clip) {
    if (CellGrid::fits(clip)) {
        CellGrid cells(scratch_, clip);
        return convert_with(cells, outline, clip);
    }
    CellRows cells(scratch_, clip);
    return convert_with(cells, outline, clip);
}

}  // namespace lettrine::grays
