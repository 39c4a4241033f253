// The records of the 1-bit profile rasteriser and the lists it reuses from
// one render to the next (held in the face's RasterScratch), so that a
// render allocates nothing but its bitmap once the lists have grown.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace lettrine::render {

// A point in scaled coordinates (x along the scanline, y across them).
struct MonoPoint {
    std::int64_t x = 0;
    std::int64_t y = 0;
};
// A conic (3 points) or cubic (4 points) arc, start first.
template <std::size_t N>
using MonoArc = std::array<MonoPoint, N>;

// One y-monotonic run of edges.
struct MonoProfile {
    bool has_link = false;
    std::size_t link = 0;
    // The profile's x values are xs[begin .. begin + count) of the pass's
    // shared list: only the newest profile ever grows, so each profile's
    // values are contiguous there.
    std::size_t begin = 0;
    std::size_t count = 0;
    std::size_t offset = 0;
    std::int64_t height = 0;
    std::size_t contour = 0;
    std::int64_t start = 0;
    std::int64_t x = 0;
    std::uint8_t flags = 0;
};

// What the profile builder makes for one sweep, and the profiles of the
// contour it is walking. The x values are the first `x_count` entries of
// `xs`, whose size only grows: the builder writes into room it has made
// without clearing it first.
struct MonoProfiles {
    std::vector<MonoProfile> list;
    std::vector<std::int64_t> xs;
    std::size_t x_count = 0;
    std::vector<std::size_t> contour;
};

// A profile on the sweep's active lists: its x on the current scanline
// (during drop-out handling, a pixel index), where that x lies in the x
// list, the scanlines left and the profile's index.
struct MonoActive {
    std::int64_t x = 0;
    std::size_t at = 0;
    std::int64_t height = 0;
    std::size_t profile = 0;
};

struct MonoScratch {
    // Rows first, then columns (unused when the column sweep is skipped).
    std::array<MonoProfiles, 2> passes;
    // The builders': the stacks that split curves into monotonic arcs and
    // arcs into flat pieces.
    std::vector<MonoArc<3>> conic_arcs, conic_pieces;
    std::vector<MonoArc<4>> cubic_arcs, cubic_pieces;
    // The sweep's: profiles by start, the active ascending and descending
    // lists and the drop-outs of one scanline.
    std::vector<std::size_t> waiting;
    std::vector<MonoActive> ascending, descending;
    std::vector<std::size_t> dropouts;
};

}  // namespace lettrine::render
