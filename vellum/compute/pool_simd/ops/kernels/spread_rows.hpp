// Pixel moves of the vector backend's spread: result pixel i is source pixel
// map[i] (whole pixels of 1 to 4 bytes). The pixels are gathered in groups of
// k = floor(16 / pixel) and each group is stored as one 16-byte block where the
// span leaves room for it; the last pixels of the image that leave no whole
// group are moved one by one. Nothing outside the source, the map and the span
// of the result is read or written.
//
// The bodies are written once (spread_rows-inl.hpp) and compiled with the native
// vector half (spread_rows_vector.cpp) and the scalar half (spread_rows_scalar.cpp);
// both give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_SPREAD_ROWS 1
#else
#define VELLUM_HAS_VECTOR_SPREAD_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

struct SpreadCounts {
    std::uint64_t blocks = 0;  // groups of k pixels
    std::uint64_t tail = 0;    // pixels moved one by one
};

// Result pixels [i0, i1) of `total` (i0 a multiple of k) into the whole result
// buffer `out`; every map entry is below the source's pixel count.
using SpreadMoveFn = SpreadCounts (*)(const std::uint8_t* src, const std::uint32_t* map, std::size_t pixel,
                                      std::uint64_t i0, std::uint64_t i1, std::uint64_t total, std::uint8_t* out);

struct SpreadRows {
    SpreadMoveFn move;
};

const SpreadRows& scalar_spread_rows() noexcept;
#if VELLUM_HAS_VECTOR_SPREAD_ROWS
const SpreadRows& vector_spread_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const SpreadRows& spread_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
