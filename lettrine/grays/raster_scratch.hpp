// Cell storage of the anti-aliased rasteriser, kept between renders so that
// row and cell capacity is reused. A face owns one and lends it to each render.
#pragma once

#include <cstdint>
#include <vector>

namespace lettrine::grays {

// One pixel crossed by an edge. Cover and area accumulate with 32-bit
// wrap-around, so they are kept unsigned.
struct Cell {
    std::int32_t x = 0;
    std::uint32_t cover = 0;
    std::uint32_t area = 0;
};

struct RasterScratch {
    // rows[i] holds the cells of clip row yMin + i, sorted by x, x unique.
    std::vector<std::vector<Cell>> rows;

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
