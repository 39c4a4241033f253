// Row bodies of the vector backend's nearest-neighbour transforms. Each fills
// the result pixels [x0, x1) of row y: the input position of each pixel comes
// from the job's map, two pixels at a time in f64 lanes, with the CPU kernel's
// operation order (output position (u, v) = (x - ox + 0.5, y - oy + 0.5)):
//   affine:        X = a2 + fma(a0, u, a1*v), Y = a5 + fma(a3, u, a4*v);
//   perspective:   the affine numerators over den = fma(a6, u, a7*v) + 1, no
//                  source where den is +0 or not finite or X or Y is not finite;
//   quad:          ((q0 + q1*u) + q2*v) + (q3*u)*v, each step rounded;
//   mesh quad:     fma(q3*u, v, fma(q2, v, fma(q1, u, q0)));
//   16-bit affine: X = floor(((a1*y + a0*x) + a2) + 0.5) at the integer
//                  position (x, y), every step rounded.
// A position whose truncation (negative: -1; NaN: 0; saturated) lies inside the
// source copies that pixel; elsewhere the result pixel gets the fill, zero, or
// keeps what it holds (mesh elements drawn earlier), as the job says. Pixels are
// gathered in groups of floor(16 / pixel) and stored as 16-byte blocks while the
// range leaves room; the rest one by one. Nothing outside the source and the
// range of the result is written.
//
// The bodies are written once (transform_rows-inl.hpp) and compiled with the
// native vector half (transform_rows_vector.cpp) and the scalar half
// (transform_rows_scalar.cpp); both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_TRANSFORM_ROWS 1
#else
#define VELLUM_HAS_VECTOR_TRANSFORM_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

enum class TransformMap : std::uint8_t { Affine, Perspective, Quad, MeshQuad, Luma16Affine };
enum class TransformMiss : std::uint8_t { Fill, Zero, Keep };

struct TransformRowJob {
    TransformMap map;
    double a[8];                // affine (6) or perspective (8) coefficients
    double qx[4], qy[4];        // quad coefficients
    const std::uint8_t* src;    // width x height pixels of `pixel` bytes
    std::uint32_t width, height;
    std::size_t pixel;          // 1 to 4 bytes
    const std::uint8_t* fill;   // one pixel
    TransformMiss miss;
};

struct TransformCounts {
    std::uint64_t blocks = 0;  // groups of floor(16 / pixel) pixels stored as one block
    std::uint64_t tail = 0;    // pixels stored one by one
};

// Result pixels [x0, x1) of row y (`out` is the start of pixel x0); (ox, oy) is
// the origin of the output positions (a mesh element's box, else 0).
using TransformRowFn = TransformCounts (*)(const TransformRowJob& job, std::uint32_t y, std::int64_t ox,
                                           std::int64_t oy, std::uint32_t x0, std::uint32_t x1, std::uint8_t* out);

struct TransformRows {
    TransformRowFn nearest;
};

const TransformRows& scalar_transform_rows() noexcept;
#if VELLUM_HAS_VECTOR_TRANSFORM_ROWS
const TransformRows& vector_transform_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const TransformRows& transform_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
