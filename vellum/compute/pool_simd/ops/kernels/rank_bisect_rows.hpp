// Row bodies of the vector backend's byte rank filters of windows from 9 x 9 to
// 15 x 15 (81 to 225 samples): each lane (one byte of the row, so one channel of
// one pixel) finds the sample of its rank by halving the values 0 .. 255 eight
// times. Step b (from bit 7 down to bit 0) tries t = answer | 2^b and counts the
// window's samples below t; when that count is at most the rank, the sample of
// that rank is t or above and the bit is kept. After the eight steps the answer
// is the smallest value whose count of samples at or below it exceeds the rank,
// which is the sample of that rank in sorted order, exactly the CPU's byte.
// Counts stay below 256 (at most 225 samples), so they live in byte lanes.
//
//  - select: one output row. rows[r] (r < size) is window row r padded by
//    size / 2 pixels of `ch` bytes on each side (so row_bytes + (size - 1) * ch
//    bytes); window entry dx of output byte i is byte i + dx * ch of each row.
//    rank < size * size <= 225; out gets row_bytes bytes, nothing beyond.
//
// Why counting rather than sorting here: a sorting network of 81 to 225 wires
// costs thousands of exchanges a block, the counting 8 * size * size compares;
// and unlike a sliding histogram, no lane waits on a neighbour's counts.
//
// The body is written once (rank_bisect_rows-inl.hpp) and compiled with the
// native vector half (rank_bisect_rows_vector.cpp, 16 lanes a register) and the
// scalar half (rank_bisect_rows_scalar.cpp); rank_bisect_rows_avx2.hpp and
// rank_bisect_rows_avx512.hpp hold the same steps on 32- and 64-lane registers.
// All give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_RANK_BISECT_ROWS 1
#else
#define VELLUM_HAS_VECTOR_RANK_BISECT_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

// The largest window the counting steps take: 15 x 15 samples, whose counts
// still fit a byte lane.
inline constexpr std::uint32_t RANK_BISECT_MAX_SIZE = 15;

struct RankBisectRows {
    void (*select)(const std::uint8_t* const* rows, std::uint32_t size, std::size_t ch, std::size_t row_bytes,
                   std::size_t rank, std::uint8_t* out);
};

const RankBisectRows& scalar_rank_bisect_rows() noexcept;
#if VELLUM_HAS_VECTOR_RANK_BISECT_ROWS
const RankBisectRows& vector_rank_bisect_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const RankBisectRows& rank_bisect_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
