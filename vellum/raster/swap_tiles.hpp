// Axis-swapping pixel moves (transposes and quarter turns) in 512-bit registers,
// for the x86-64-v4 clones (AVX-512 F, BW, VL).
//
// A tile of source rows and columns is read as 16-byte runs of its rows, four rows
// to a register, and turned by rounds of lane-wise interleaving of 1-, 2-, 4- or
// 8-byte elements (none for 16-byte pixels), so that each result row of the tile
// comes out as one 64-byte run and every result cache line is written whole and
// at once. Pixels of 3, 6 and 12 bytes are widened within each lane to 4, 8 and 16
// bytes as they are read (12 bytes of a row to a lane), turned the same way, and
// packed back by a shuffle within each lane and three double-word permutes across
// four registers into three 64-byte runs. Tiles at the edges of the range load and
// store under byte masks: nothing outside the source and the written rows is read
// or written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::raster::swap_tiles {

// True where the tiles run for pixels of `pixel` bytes (1, 2, 3, 4, 6, 8, 12 or
// 16) at the instruction level in effect: these at x86-64-v4, their 256-bit form
// (swap_tiles_avx2.hpp, pixels of up to 12 bytes) at x86-64-v3.
bool available(std::size_t pixel) noexcept;

// Result rows per band of work that read whole cache lines of each source row they
// cross (at least 32): a caller that splits the result into bands for threads
// keeps to multiples of this.
std::uint32_t band_rows(std::size_t pixel) noexcept;

// pixel_moves::swap_axes_rows through the tiles; only where available(pixel).
void swap_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::size_t pixel,
               bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1);

}  // namespace vellum::raster::swap_tiles
