// Palette distance tables and neighbour lists: see neighbours.hpp.
#include "vellum/ops/quantize/neighbours.hpp"

#include <algorithm>

namespace vellum::ops::quantize {
namespace {

// Fills all k × k cells, the zero diagonal and both mirrored halves, from the first k triples of
// `palette`; `dist` must already hold k * k slots.
void fill_distances(Neighbours& nb, std::span<const std::uint8_t> palette) {
    for (std::size_t i = 0; i < nb.k; ++i)
        for (std::size_t j = 0; j < nb.k; ++j) nb.dist[i * nb.k + j] = rgb_dist2(&palette[3 * i], &palette[3 * j]);
}

}  // namespace

std::uint32_t Neighbours::nearest_from(std::uint32_t start, const std::uint8_t* pixel,
                                       const std::uint8_t* palette) const {
    // Any entry nearer the pixel than the start lies within twice the start's distance of the
    // start, so its squared distance from the start is below 4 * d0. build_neighbours sorts rows
    // by ascending distance, so the first neighbour beyond that can end the walk. Example: d0 = 25
    // gives limit 100, and a neighbour 11 away (121) is at least 6 from the pixel, farther than
    // the start's 5.
    const std::uint32_t d0 = rgb_dist2(pixel, palette + 3 * start);
    const std::uint32_t limit = 4 * d0;
    std::uint32_t best = d0, index = start;
    for (std::uint16_t j : row(start)) {
        if (d(start, j) > limit) break;
        const std::uint32_t dj = rgb_dist2(pixel, palette + 3 * j);
        // Strict, so on a tie the start, then the earlier-listed neighbour, is kept.
        if (dj < best) {
            best = dj;
            index = j;
        }
    }
    return index;
}

Neighbours build_neighbours(std::span<const std::uint8_t> palette, std::size_t k, bool include_self) {
    Neighbours nb;
    nb.k = k;
    nb.row_len = include_self ? k : (k == 0 ? 0 : k - 1);
    nb.dist.assign(k * k, 0);
    nb.rows.reserve(k * nb.row_len);
    fill_distances(nb, palette);
    std::vector<std::uint16_t> row;
    for (std::size_t i = 0; i < k; ++i) {
        row.clear();
        for (std::size_t j = 0; j < k; ++j)
            if (include_self || j != i) row.push_back(static_cast<std::uint16_t>(j));
        // (distance, entry number) is a total order: any sort gives the same rows.
        std::sort(row.begin(), row.end(), [&](std::uint16_t a, std::uint16_t b) {
            const std::uint32_t da = nb.d(i, a), db = nb.d(i, b);
            return da != db ? da < db : a < b;
        });
        nb.rows.insert(nb.rows.end(), row.begin(), row.end());
    }
    return nb;
}

// Each row keeps its entries and only changes their order; equal distances are never exchanged, so
// tied entries keep their current order rather than falling back to entry number.
void resort_neighbours(Neighbours& nb, std::span<const std::uint8_t> palette) {
    fill_distances(nb, palette);
    for (std::size_t i = 0; i < nb.k; ++i) {
        std::span<std::uint16_t> list = nb.row(i);
        for (std::size_t k = 1; k < list.size(); ++k) {
            const std::uint16_t x = list[k];
            std::size_t l = k;
            // The test compares the list's current contents, not x: after the first
            // shift it looks at two elements of the prefix.
            while (l > 0 && nb.d(i, list[l - 1]) > nb.d(i, list[l])) {
                list[l] = list[l - 1];
                --l;
            }
            if (l < k) list[l] = x;
        }
    }
}

}  // namespace vellum::ops::quantize
