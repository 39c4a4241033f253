// The storage of the rasterisers, kept between renders so that its
// capacity is reused: the cells of the anti-aliased rasteriser and the
// lists of the 1-bit one. A face owns one and lends it to each render.
#pragma once

#include "lettrine/render/mono_scratch.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace lettrine::grays {

// Cover and area of one pixel, summed with 32-bit wrap-around (so unsigned).
struct CellSums {
    std::uint32_t cover = 0;
    std::uint32_t area = 0;
};

// One pixel crossed by an edge, in a row list.
struct Cell {
    std::int32_t x = 0;
    CellSums sums;
};

// A cubic arc being flattened, 24.8, end first: P3, C2, C1, P0.
struct ArcPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};
using CubicArc = std::array<ArcPoint, 4>;

struct RasterScratch {
    // Large clip boxes: rows[i] holds the cells of clip row yMin + i, sorted
    // by x, x unique. Every render grows the list to its box's rows and
    // empties them, whichever store collects its cells.
    std::vector<std::vector<Cell>> rows;
    // Small clip boxes: one CellSums per pixel plus the column left of the
    // clip, row after row; a cell is found by its index instead of a search.
    std::vector<CellSums> grid;
    // The subdivision stack of cubic arcs.
    std::vector<CubicArc> cubic_arcs;
    // The lists of the 1-bit rasteriser.
    render::MonoScratch mono;

    // Grows to at least `count` rows (new ones with room for 4 cells) and
    // empties the first `count` rows.
    void prepare(std::size_t count) {
        if (rows.size() < count) {
            std::size_t old = rows.size();
            rows.resize(count);
            for (std::size_t i = old; i < count; ++i) rows[i].reserve(4);
        }
        for (std::size_t i = 0; i < count; ++i) rows[i].clear();
    }
};

}  // namespace lettrine::grays
