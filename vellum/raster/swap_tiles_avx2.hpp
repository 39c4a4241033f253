// Axis-swapping pixel moves (transposes and quarter turns) in 256-bit registers,
// for the x86-64-v3 level (AVX2): the tiles of swap_tiles.hpp at half their width.
//
// A tile of source rows and columns is read as 16-byte runs of its rows, two rows
// to a register, and turned by rounds of lane-wise interleaving of 1-, 2-, 4- or
// 8-byte elements, so that each result row of the tile
// comes out as one 32-byte run. Pixels of 3, 6 and 12 bytes are widened within each
// lane to 4, 8 and 16 bytes as they are read (12 bytes of a row to a lane), turned
// the same way in four groups of rows, and packed back by a shuffle within each
// lane and double-word permutes and blends across the four registers into three
// 32-byte runs. Tiles at the edges of the range, and the one tile whose widened
// reads would pass the end of the source, read and write through small buffers:
// nothing outside the source and the written rows is read or written.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::raster::swap_tiles_avx2 {

// True where the tiles are built (x86-64 GCC builds with the run-time clones), the
// cloned kernels run at least the x86-64-v3 level and `pixel` is 1, 2, 3, 4, 6, 8
// or 12 bytes.
bool available(std::size_t pixel) noexcept;

// Result rows per band of work (see swap_tiles::band_rows).
std::uint32_t band_rows(std::size_t pixel) noexcept;

// pixel_moves::swap_axes_rows through the tiles; only where available(pixel).
void swap_rows(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h, std::size_t pixel,
               bool flip_x, bool flip_y, std::uint32_t y0, std::uint32_t y1);

// The swapped image T of a width x height source (T is `height` wide and `width`
// tall): T(tx, ty) = source(flip_x ? width - 1 - ty : ty, flip_y ? height - 1 - tx : tx),
// written to result pixel (tx + dx, ty + dy), the result's rows out_row_bytes apart
// from `out`.
struct BlockJob {
    const std::uint8_t* src;
    std::uint32_t width, height;
    std::size_t pixel;
    bool flip_x, flip_y;
    std::uint8_t* out;
    std::size_t out_row_bytes;
    std::int64_t dx, dy;
};

// Writes T(tx, ty) for ty in [ty0, ty1) and tx in [tx0, tx1), a range inside T
// whose destinations lie inside the result; nothing else of the result is
// written. Only where available(job.pixel).
void swap_block(const BlockJob& job, std::uint32_t ty0, std::uint32_t ty1, std::uint32_t tx0, std::uint32_t tx1);

}  // namespace vellum::raster::swap_tiles_avx2
