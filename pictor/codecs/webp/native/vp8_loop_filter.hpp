// The loop filter of the lossy decoder: the simple and normal filters across macroblock
// and inner block edges, with per-macroblock level, interior limit and high-edge-variance
// threshold. Each function filters one position of an edge: `p` points at q0 (the first
// sample past the edge) and `step` is the distance between samples across the edge (1 for a
// vertical edge, the plane stride for a horizontal one).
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

void simple_filter(std::uint8_t* p, std::ptrdiff_t step, int limit) noexcept;
void macroblock_filter(std::uint8_t* p, std::ptrdiff_t step, const EdgeParams& e) noexcept;
void subblock_filter(std::uint8_t* p, std::ptrdiff_t step, const EdgeParams& e) noexcept;

}  // namespace pictor::codecs::webp::native::vp8_loop_filter
