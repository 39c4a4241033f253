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
    // The same rule for window sums below 2^15 (255 (2 ri + 1) <= 32767, so
    // ri <= 63) in 16-bit lanes. Along a row of n_bytes bytes of ch-byte pixels
    // (ch 1..4): `centre` is readable (ri + 1) ch bytes before and after (the
    // row padded with its end pixels). Radii up to 2 sum the window directly;
    // larger ones move the window sum one pixel per lane as a running sum across
    // the vector, so the cost does not grow with ri.
    // With div_mul != 0 the rule is (sum + div_add) div_mul >> 16 instead (the
    // CPU's high-multiply form of a whole radius, checked by its finder).
    void (*box_row_scan)(const std::uint8_t* centre, std::uint8_t* out, std::size_t n_bytes, std::size_t ch,
                         std::uint32_t ri, std::uint32_t ww, std::uint32_t fw, std::uint16_t div_add,
                         std::uint16_t div_mul);
    // One output row of a pass down the columns, n bytes: out = the rule on the
    // window sums `acc` and the samples `left` and `right` just outside each
    // window, then acc += right - leaving (16-bit, sums below 2^15).
    void (*box_column_step)(const std::uint8_t* left, const std::uint8_t* leaving, const std::uint8_t* right,
                            std::uint16_t* acc, std::uint8_t* out, std::size_t n, std::uint32_t ww, std::uint32_t fw,
                            std::uint16_t div_add, std::uint16_t div_mul);
    // acc = row (first) or acc += row, n bytes widened to 16 bits.
    void (*add_row)(std::uint16_t* acc, const std::uint8_t* row, std::size_t n, bool first);
    // The step of box_column_step for radii up to 2 with the window summed
    // directly, no running sums: rows[0 .. 2 ri + 2] are the rows y - ri - 1 ..
    // y + ri + 1 (the first and last the samples just outside the window), n
    // bytes to out.
    void (*box_column_direct)(const std::uint8_t* const* rows, std::uint32_t ri, std::uint8_t* out, std::size_t n,
                              std::uint32_t ww, std::uint32_t fw, std::uint16_t div_add, std::uint16_t div_mul);
};

const BlurRows& scalar_blur_rows() noexcept;
#if VELLUM_HAS_VECTOR_BLUR_ROWS
const BlurRows& vector_blur_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const BlurRows& blur_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
