// Column body of the vector backend's box blur: one pass of the CPU's line rule
// down the byte columns [begin, end) of an image of `rows` rows of `row_bytes`
// bytes. With c(j) the column's sample at row clamp(j, 0, rows - 1), the pass
// keeps acc(y) = c(y - ri) + ... + c(y + ri) and writes
//   (acc(y) ww + (c(y - ri - 1) + c(y + ri + 1)) fw + 2^23) >> 24
// in 32-bit lanes, which is exact when ww (2 ri + 1) <= 2^24 (the caller's
// check). 16 columns per block, the last partial block with bounded loads; `in`
// and `out` are different buffers.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_BLUR_ROWS 1
#else
#define VELLUM_HAS_VECTOR_BLUR_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

struct BlurRows {
    void (*box_columns)(const std::uint8_t* in, std::uint8_t* out, std::size_t row_bytes, std::size_t begin,
                        std::size_t end, std::uint32_t rows, std::uint64_t ri, std::uint32_t ww, std::uint32_t fw);
    // One pass of the same rule along a row of n pixels of ch bytes (in and out
    // different buffers), with the same 32-bit bound. Radii up to 4 sum the window
    // directly on a copy padded with the end pixels (`pad`: (n + 2 ri + 2) ch
    // bytes); larger ones take differences of per-channel prefix sums (`prefix`:
    // (n + 1) ch entries), the pixels whose window reaches past an end counting
    // the end samples as often as it repeats them.
    void (*box_row)(const std::uint8_t* in, std::uint8_t* out, std::uint32_t n, std::size_t ch, std::uint64_t ri,
                    std::uint32_t ww, std::uint32_t fw, std::uint8_t* pad, std::uint32_t* prefix);
};

const BlurRows& scalar_blur_rows() noexcept;
#if VELLUM_HAS_VECTOR_BLUR_ROWS
const BlurRows& vector_blur_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const BlurRows& blur_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
