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

// One axis of a resize: output i reads `taps[i]` source samples from `first[i]`
// with the weights `weights + offset[i]`, laid out for the row's channel count by
// `horizontal_table` (resample_tables.hpp).
struct AxisTaps {
    const std::uint64_t* first = nullptr;
    const std::uint64_t* taps = nullptr;
    const std::uint64_t* offset = nullptr;
    const std::int32_t* weights = nullptr;
};

struct ResampleRows {
    // Output pixels [0, out_w) of one row from a source row of `row_bytes` bytes of
    // `channels` (1 to 4) bytes per pixel. Outputs without taps are 0.
    void (*horizontal)(const std::uint8_t* row, std::size_t row_bytes, std::size_t channels, const AxisTaps& axis,
                       std::uint32_t out_w, std::uint8_t* out);
    // One output row of `len` bytes: sum over k < n of weights[k] x the row at
    // base + k x stride. n may be 0 (a row of zeros).
    void (*vertical)(const std::uint8_t* base, std::size_t stride, const std::int32_t* weights, std::uint64_t n,
                     std::size_t len, std::uint8_t* out);
    // sums[i] += the sum over r < rows of base[r x stride + i], for i < len
    // (32-bit lanes, wrapping: callers keep every total below 2^32).
    void (*column_sums)(const std::uint8_t* base, std::size_t stride, std::size_t rows, std::size_t len,
                        std::uint32_t* sums);
};

const ResampleRows& scalar_resample_rows() noexcept;
#if VELLUM_HAS_VECTOR_POINT_ROWS
const ResampleRows& vector_resample_rows() noexcept;
#endif

// The vector rows where the processor runs them (as for the point rows; forcing
// the scalar point rows for tests forces these too), else the scalar rows.
const ResampleRows& resample_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
