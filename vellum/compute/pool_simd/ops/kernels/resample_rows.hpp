// Row bodies of the 8-bit convolution resize. A weighted sum S of 8-bit samples
// with 32-bit weights (scaled by 2^22) becomes the byte clamp((S + 2^21) >> 22,
// 0, 255) with a flooring shift, as in the CPU resampler; the caller uses these
// rows only for tables whose every sum fits a signed 32-bit accumulator, so the
// lanes never overflow and any order of the additions gives the same bytes.
//
// Compiled twice like the point rows (resample_rows_vector.cpp with the native
// vector half, resample_rows_scalar.cpp with the scalar half); `resample_rows()`
// picks the vector set where the processor runs it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// Each weight w is split as w = a x 2^9 + b with 0 <= b < 512 and a in 16 bits,
// so that the rows multiply bytes by 16-bit weights in pairs (products summed two
// at a time into 32-bit lanes) and put the sum together as A x 2^9 + B at the end,
// wrapping: the true sum fits 32 bits, so the wrapped one is exact.
inline constexpr int WEIGHT_SPLIT = 9;

// The horizontal axis (see resample_tables.hpp for the weight layout): output i
// reads the window from source pixel `first[i]` in `groups[i]` groups of taps
// (0 for an output without taps), its weights from `weights + offset[i]`.
//
// Grey rows may also carry blocks of four outputs whose windows (at most 4 taps
// each) lie within 16 bytes of the row: block b (outputs 4b to 4b + 3) is then
// one load from byte `block_base[b]`, a byte shuffle (`block_shuffle`, 16 bytes a
// block) that lines up each output's taps, and 32 weight parts (`block_weights`:
// high parts of outputs 0-1 and 2-3, then the low parts, 4 taps each). A block
// whose `block_ok` is 0 goes output by output. Rows of 3 or 4 bytes per pixel
// take blocks of two outputs of at most 2 taps each in the same way: the shuffle
// puts output j's pair of taps of channel c at bytes 8j + 2c, 8j + 2c + 1, and
// the weights are the high parts of output 0 (its two taps four times), of
// output 1, then the low parts.
struct AxisTaps {
    const std::uint64_t* first = nullptr;
    const std::uint64_t* groups = nullptr;
    const std::uint64_t* offset = nullptr;
    const std::int16_t* weights = nullptr;
    const std::uint8_t* block_ok = nullptr;  // none: no blocks
    const std::uint64_t* block_base = nullptr;
    const std::uint8_t* block_shuffle = nullptr;
    const std::int16_t* block_weights = nullptr;
    // Grey rows may also carry blocks of eight outputs of at most 2 taps each
    // within 16 bytes (a 2:1 shrink): block b (outputs 8b to 8b + 7) is one load
    // from `block8_base[b]`, a shuffle putting output j's taps at bytes 2j and
    // 2j + 1, and 32 weight parts (the high parts of outputs 0-7 by pairs, then
    // the low parts). A block whose `block8_ok` is 0 goes by fours.
    const std::uint8_t* block8_ok = nullptr;  // none: no such blocks
    const std::uint64_t* block8_base = nullptr;
    const std::uint8_t* block8_shuffle = nullptr;
    const std::int16_t* block8_weights = nullptr;
};

// Taps per group of the horizontal rows for 1 to 4 bytes per pixel (one 16-byte
// load of the window each), and 16-bit weights per group.
constexpr std::size_t group_taps(std::size_t channels) { return channels == 1 ? 16 : channels == 2 ? 8 : 4; }
constexpr std::size_t group_weights(std::size_t) { return 32; }

// The planar form of the horizontal axis, for windows of many taps: the row is
// first spread into one plane of 16-bit samples per channel (each plane followed
// by 8 zero samples), so that eight taps of one channel are one load, and the
// weights are shared by the channels: output i reads `groups[i]` groups of 8 taps
// from source pixel `first[i]`, with 16 weight parts per group at
// `weights + offset[i]` (the 8 high parts, then the 8 low parts; taps past the
// window weigh 0).
struct PlanarTaps {
    const std::uint64_t* first = nullptr;
    const std::uint64_t* groups = nullptr;
    const std::uint64_t* offset = nullptr;
    const std::int16_t* weights = nullptr;
};

// 16-bit samples a planar row needs as scratch: channels x (in_w + 8).
inline constexpr std::size_t planar_scratch(std::size_t in_w, std::size_t channels) {
    return channels * (in_w + 8);
}

struct ResampleRows {
    // Output pixels [0, out_w) of one row from a source row of `row_bytes` bytes of
    // `channels` (1 to 4) bytes per pixel. Outputs without taps are 0.
    void (*horizontal)(const std::uint8_t* row, std::size_t row_bytes, std::size_t channels, const AxisTaps& axis,
                       std::uint32_t out_w, std::uint8_t* out);
    // One output row of `len` bytes: the sum over k < n of weight k x the row at
    // base + k x stride, the weights in pairs: pairs[2j] packs the high parts a of
    // taps 2j (low 16 bits) and 2j + 1 (high 16 bits), pairs[2j + 1] the low parts
    // b (a missing last tap has weight 0). n may be 0 (a row of zeros).
    void (*vertical)(const std::uint8_t* base, std::size_t stride, const std::uint32_t* pairs, std::uint64_t n,
                     std::size_t len, std::uint8_t* out);
    // sums[i] += the sum over r < rows of base[r x stride + i], for i < len
    // (32-bit lanes, wrapping: callers keep every total below 2^32).
    void (*column_sums)(const std::uint8_t* base, std::size_t stride, std::size_t rows, std::size_t len,
                        std::uint32_t* sums);
    // horizontal through the planar form: the same bytes; `planes` holds
    // planar_scratch(in_w, channels) samples.
    void (*horizontal_planar)(const std::uint8_t* row, std::uint32_t in_w, std::size_t channels,
                              const PlanarTaps& taps, std::uint32_t out_w, std::uint8_t* out, std::int16_t* planes);
    // A 2:1 box along the row: byte c of output pixel i is the rounded mean
    // (p + q + 1) >> 1 of byte c of source pixels 2i and 2i + 1 (`channels` 1 to 4
    // bytes per pixel; the row holds at least 2 x out_w pixels).
    void (*halve)(const std::uint8_t* row, std::size_t channels, std::uint32_t out_w, std::uint8_t* out);
    // out[i] = (a[i] + b[i] + 1) >> 1 for i < len: a 2:1 box down the columns.
    void (*average)(const std::uint8_t* a, const std::uint8_t* b, std::size_t len, std::uint8_t* out);
};

const ResampleRows& scalar_resample_rows() noexcept;
#if VELLUM_HAS_VECTOR_POINT_ROWS
const ResampleRows& vector_resample_rows() noexcept;
#endif

// The vector rows where the processor runs them (as for the point rows; forcing
// the scalar point rows for tests forces these too), else the scalar rows.
const ResampleRows& resample_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
