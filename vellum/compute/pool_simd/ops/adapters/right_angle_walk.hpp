// The tile walk of a quarter turn that keeps the size (vellum::compute::pool_simd::ops::adapters):
// result rows are source columns, so rows are taken in bands and each band in
// strips of eight pixel groups, which keeps the source columns a tile reads in
// cache across its rows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/compute/pool_simd/ops/kernels/rotate_rows.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// Rows of a band written in place: a band of rows reads that many bytes of each
// source row it crosses.
inline constexpr std::size_t RIGHT_BAND_ROWS = 128;
// Each row of a tile stores parts of a few lines, rows apart: into a result
// buffer that is not in cache (a reused one) every such line is first read from
// memory. A band is written into a staging buffer of at most this many bytes
// instead and copied out whole, which writes each result line once without
// reading it first.
inline constexpr std::size_t RIGHT_STAGE_BYTES = std::size_t{512} << 10;
// Rows too wide for this many of them to fit in the staging bytes are written in
// place (thinner bands would read the source a few bytes per row).
inline constexpr std::size_t RIGHT_STAGE_MIN_ROWS = 8;

// The rows of a staged band for result rows of `row_bytes` bytes, or 0 where the
// rows are written in place in bands of RIGHT_BAND_ROWS.
std::size_t right_stage_rows(std::size_t row_bytes) noexcept;

// Runs `fn` over the bands [b0, b1) of `band_rows` rows (the last one cut at
// `out_h`), each in strips of eight groups from left to right, and returns the
// summed counts. The rows go straight to `out` when `stage` is null, else into
// `stage` (room for `band_rows` rows) and from there to `out` band by band; the
// bytes and counts are the same either way.
kernels::RotateCounts right_angle_bands(kernels::RotateRangeFn fn, const kernels::RotateRowJob& job,
                                        std::uint32_t out_h, std::size_t band_rows, std::size_t b0, std::size_t b1,
                                        std::uint8_t* out, std::uint8_t* stage);

}  // namespace vellum::compute::pool_simd::ops::adapters
