// Row bodies of the vector backend's transposes, flips and mirrors. Each fills
// the result rows [y0, y1) of a move of a w x h image of `pixel`-byte pixels:
//   swap (the four axis-swapping methods): result (x, y) = source
//     (flip_x ? w - 1 - y : y, flip_y ? h - 1 - x : x), result width h;
//   flip (the other three): result (x, y) = source
//     (flip_x ? w - 1 - x : x, flip_y ? h - 1 - y : y).
// Pixels of 1, 2 and 4 bytes move in 16-byte blocks: a swap transposes square
// tiles of 16 / pixel rows by interleaving lanes, a mirror reverses the pixels of
// a block with one lane shuffle; rows and tiles that leave a whole block, and
// 3-byte pixels, move pixel by pixel and are counted as tail bytes (3-byte
// swaps go through 16 x 16-pixel tiles, 3-byte mirrors reverse five pixels per
// lane shuffle). Whole blocks are read only inside the source, so nothing
// outside the two buffers is touched.
//
// The bodies are written once (geometry_rows-inl.hpp) and compiled with the
// native vector half (geometry_rows_vector.cpp) and the scalar half
// (geometry_rows_scalar.cpp); both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_GEOMETRY_ROWS 1
#else
#define VELLUM_HAS_VECTOR_GEOMETRY_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

struct GeometryCounts {
    std::uint64_t blocks = 0;  // 16-byte blocks moved whole
    std::uint64_t tail = 0;    // bytes moved pixel by pixel
};

using MoveRowsFn = GeometryCounts (*)(const std::uint8_t* src, std::uint8_t* dst, std::uint32_t w, std::uint32_t h,
                                      std::size_t pixel, bool flip_x, bool flip_y, std::uint32_t y0,
                                      std::uint32_t y1);

struct GeometryRows {
    MoveRowsFn swap;
    MoveRowsFn flip;
};

const GeometryRows& scalar_geometry_rows() noexcept;
#if VELLUM_HAS_VECTOR_GEOMETRY_ROWS
const GeometryRows& vector_geometry_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const GeometryRows& geometry_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
