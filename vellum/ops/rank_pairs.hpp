// The medians of 5 x 5 and 7 x 7 windows on 8-bit samples (vellum::ops::rank_filter)
// two output rows at a time, with the networks of rank_fixed.hpp fixed while
// compiling, so that every wire is a vector held in registers across a block of 64
// samples: the rows the two windows share are sorted down their columns, one
// network orders their middle ranks, and a small one per output row selects among
// those and its own row (rank_networks.hpp, pair_selections). The bytes are those
// of the same networks run from tables. Both backends run these rows.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::rank_filter {

// True for the window sizes and ranks this kernel serves: size 5 and rank 12, and
// size 7 and rank 24.
bool has_median_pair(std::uint32_t size, std::size_t rank);

// Output rows y0 .. y1 - 1 of such a median of the w x h image `src` (`ch` bytes a
// pixel, 1 to 4; the window clamped to the image) into `out`, the whole output
// image, two rows at a time (a range of odd length computes one row more into a
// scratch row of its own). Reads only src, writes only those rows of out.
void median_rows_fixed(const std::uint8_t* src, std::uint32_t w, std::uint32_t h, std::size_t ch, std::uint32_t size,
                       std::size_t rank, std::uint8_t* out, std::size_t y0, std::size_t y1);

}  // namespace vellum::ops::rank_filter
