// The loop filter of the lossy decoder: the simple and normal filters across macroblock
// and inner block edges, with per-macroblock level, interior limit and high-edge-variance
// threshold.
//
// The filters work on up to 16 positions of one edge at once ("lanes"): rows[k] points at
// lane 0 of sample k across the edge (p3 p2 p1 p0 | q0 q1 q2 q3 for k = 0..7) and the lanes of
// a sample are contiguous. A horizontal edge is filtered in place (its rows are the plane's
// rows); a vertical edge is turned into lanes and back by the *_vertical_edge helpers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pictor::codecs::webp::native::vp8_loop_filter {

struct EdgeParams {
    int mb_limit = 0;        // 2 * level + interior + 4
    int inner_limit = 0;     // 2 * level + interior
    int interior = 0;        // I
    int hev_threshold = 0;   // T
};

// Level, interior limit and threshold of one macroblock's filter level and the frame's
// sharpness; level 0 means no filtering.
EdgeParams edge_params(int level, int sharpness) noexcept;

enum class EdgeFilter : std::uint8_t { Simple, Macroblock, Inner };

// `count` (1..16) lanes of one edge.
void filter_lanes(std::uint8_t* const rows[8], int count, EdgeFilter kind, int limit, const EdgeParams& e) noexcept;

// A horizontal edge: q0 is the row at `q0`, samples one `stride` apart across the edge.
void filter_horizontal_edge(std::uint8_t* q0, std::ptrdiff_t stride, int count, EdgeFilter kind, int limit,
                            const EdgeParams& e) noexcept;
// A vertical edge: q0 of lane i is q0[i * stride], samples adjacent across the edge.
void filter_vertical_edge(std::uint8_t* q0, std::ptrdiff_t stride, int count, EdgeFilter kind, int limit,
                          const EdgeParams& e) noexcept;

// The same edge of the two chroma planes, 8 lanes each, filtered together as 16 lanes.
void filter_horizontal_edge_pair(std::uint8_t* u0, std::uint8_t* v0, std::ptrdiff_t stride, EdgeFilter kind, int limit,
                                 const EdgeParams& e) noexcept;
void filter_vertical_edge_pair(std::uint8_t* u0, std::uint8_t* v0, std::ptrdiff_t stride, EdgeFilter kind, int limit,
                               const EdgeParams& e) noexcept;

// Every edge of one macroblock, in the order the format filters them: the left edge (not for
// the first macroblock of a row), the inner vertical edges, the top edge (not in the first
// row), the inner horizontal edges; the normal filters do both chroma planes' edges with
// the luma ones, the simple filter only luma. The same as the edge functions above, edge by
// edge, with the kernels compiled into one function per instruction set.
struct MacroblockEdges {
    std::uint8_t* y = nullptr;  // the macroblock's top-left samples
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    std::ptrdiff_t y_stride = 0, uv_stride = 0;
    bool left = false, top = false, inner = false, simple = false;
};
void filter_macroblock(const MacroblockEdges& m, const EdgeParams& e) noexcept;

// One position (`p` at q0, `step` across the edge), for the tests and small uses.
void simple_filter(std::uint8_t* p, std::ptrdiff_t step, int limit) noexcept;
void macroblock_filter(std::uint8_t* p, std::ptrdiff_t step, const EdgeParams& e) noexcept;
void subblock_filter(std::uint8_t* p, std::ptrdiff_t step, const EdgeParams& e) noexcept;

}  // namespace pictor::codecs::webp::native::vp8_loop_filter
