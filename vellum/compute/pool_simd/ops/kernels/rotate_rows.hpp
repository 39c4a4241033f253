// Row bodies of the vector backend's sampled rotations. Each fills one result row
// y of a turn given by its output-to-input matrix (input = (a*u + b*v + c,
// d*u + e*v + f) at the pixel centre (u, v) = (x + 0.5, y + 0.5)), with the
// arithmetic of the CPU kernel operation by operation:
//   nearest: 16.16 fixed-point steps along the row (wrapping 64-bit adds), a
//     pixel inside the source copied whole, the fill pixel elsewhere; the
//     result pixels, in row-major order, are gathered in groups of k =
//     floor(16 / pixel) and stored as one block (the last (pixels mod k) one by
//     one);
//   right angle: a quarter turn (result W x H centred on the fill, or H x W),
//     each row gathered from one source column in groups of k (the last
//     (width mod k) one by one), over any range of a row so that callers may
//     walk the result in tiles;
//   bilinear: groups of eight pixels of a row as four f64 pairs (the input
//     position with one fused multiply-add, the half-pixel shift, the clamp,
//     the floor and the three fused interpolation steps per channel), over any
//     range of a row so that callers may walk the result in tiles; 8-bit samples (already
//     premultiplied by the caller where the layout asks for it; also the
//     affine transform's positions, see `transform`), "F" values
//     (float differences, fused steps, narrowed to float) and "I" values
//     (wrapping differences, separately rounded steps, saturated to 32 bits).
//     8-bit rows are settled in spans of 64 pixels from their two end pixels
//     (the positions along a row never turn back): a span wholly outside the
//     source is the fill, a span whose every pixel is inside with unclamped
//     neighbours and pair loads inside the source runs without per-pixel tests,
//     any other span pixel by pixel as above;
//   tiles: the bilinear path over rows [y0, y1) by columns [x0, x1), and the
//     nearest path over the groups of its row-major walk whose first pixel lies
//     in such a tile, in any order of tiles.
// Nothing outside the source buffer and the result row is read or written.
//
// The bodies are written once (rotate_rows-inl.hpp) and compiled with the native
// vector half (rotate_rows_vector.cpp) and the scalar half (rotate_rows_scalar.cpp);
// both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_ROTATE_ROWS 1
#else
#define VELLUM_HAS_VECTOR_ROTATE_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

enum class RotateSamples : std::uint8_t { Bytes, Float, Int };

struct RotateRowJob {
    double a, b, c, d, e, f;       // output-to-input matrix
    // The nearest path's 16.16 steps along a row (a, d), down the rows (b, e)
    // and the position of the first pixel centre, as the CPU rounds them.
    std::int64_t fa, fb, fd, fe, fx0, fy0;
    const std::uint8_t* src;       // width x height pixels of `pixel` bytes
    std::uint32_t width, height;
    std::size_t pixel;             // 1 to 4 bytes
    std::uint32_t out_w;
    const std::uint8_t* fill;      // one pixel
    bool pa;                       // bilinear "PA": no half-pixel shift, no clamp
    bool transform;                // bilinear bytes of the affine transform: the position tested
                                   // unshifted, then shifted by half a pixel, unclamped
    bool quarter_90;               // right angle: 90 degrees (else 270)
    std::int64_t right_u, right_v; // right angle: the offsets of the turned image
    RotateSamples samples;
};

struct RotateCounts {
    std::uint64_t blocks = 0;  // groups of k pixels (nearest, right angle) or of eight (bilinear)
    std::uint64_t tail = 0;    // pixels stored one by one
};

// The result pixels [i0, i1) of `total` (i0 a multiple of k) into the whole
// result buffer `out`.
using RotateSpanFn = RotateCounts (*)(const RotateRowJob& job, std::uint64_t i0, std::uint64_t i1,
                                      std::uint64_t total, std::uint8_t* out);

// The result pixels [x_begin, x_end) of row y, the row starting at `out`.
using RotateRangeFn = RotateCounts (*)(const RotateRowJob& job, std::uint32_t y, std::uint32_t x_begin,
                                       std::uint32_t x_end, std::uint8_t* out);

// The result pixels [x0, x1) of rows [y0, y1), `out` the start of the whole
// result, its rows row_bytes apart.
using RotateTileFn = RotateCounts (*)(const RotateRowJob& job, std::uint32_t y0, std::uint32_t y1, std::uint32_t x0,
                                      std::uint32_t x1, std::uint8_t* out, std::size_t row_bytes);

// The nearest path's groups (of k, in row-major order from pixel 0, as for
// RotateSpanFn) whose first pixel lies in columns [x0, x1) of rows [y0, y1);
// `out` is the start of the whole result of `total` pixels.
using RotateNearestTileFn = RotateCounts (*)(const RotateRowJob& job, std::uint32_t y0, std::uint32_t y1,
                                             std::uint32_t x0, std::uint32_t x1, std::uint64_t total,
                                             std::uint8_t* out);

struct RotateRows {
    RotateSpanFn nearest;
    RotateRangeFn right_angle;
    RotateRangeFn bilinear;
    RotateTileFn bilinear_tile;
    RotateNearestTileFn nearest_tile;
};

const RotateRows& scalar_rotate_rows() noexcept;
#if VELLUM_HAS_VECTOR_ROTATE_ROWS
const RotateRows& vector_rotate_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const RotateRows& rotate_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
