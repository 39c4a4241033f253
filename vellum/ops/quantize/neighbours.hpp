// Palette distance tables and neighbour lists (vellum::ops::quantize), shared by
// the median-cut and maximum-coverage mappings and the k-means refinement: the
// squared distance between every two entries, and for each entry the entries in
// ascending order of (distance, entry number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vellum::ops::quantize {

struct Neighbours {
    std::size_t k = 0;
    std::size_t row_len = 0;               // k, or k - 1 when an entry's own row leaves it out
    std::vector<std::uint32_t> dist;       // k x k
    std::vector<std::uint16_t> rows;       // k x row_len entry numbers

    std::uint32_t d(std::size_t i, std::size_t j) const { return dist[i * k + j]; }
    std::span<std::uint16_t> row(std::size_t i) { return {rows.data() + i * row_len, row_len}; }
    std::span<const std::uint16_t> row(std::size_t i) const { return {rows.data() + i * row_len, row_len}; }

    // The entry nearest to `pixel` found from `start`: the start's own distance d
    // sets the limit 4d; the start's row is walked up to the first neighbour farther
    // than the limit from the start; only a strictly closer entry replaces the best.
    std::uint32_t nearest_from(std::uint32_t start, const std::uint8_t* pixel, const std::uint8_t* palette) const;
};

// Squared distance between two RGB triples.
inline std::uint32_t rgb_dist2(const std::uint8_t* a, const std::uint8_t* b) {
    const std::int32_t dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

// The table and rows of `k` RGB entries; `include_self` keeps each entry in its own row.
Neighbours build_neighbours(std::span<const std::uint8_t> palette, std::size_t k, bool include_self);

// Recomputes the distances of `palette` and re-sorts each row in place by one pass
// of adjacent exchanges: for each position, its element moves left while the two
// elements at the moving position and the one before it are out of order.
void resort_neighbours(Neighbours& nb, std::span<const std::uint8_t> palette);

}  // namespace vellum::ops::quantize
