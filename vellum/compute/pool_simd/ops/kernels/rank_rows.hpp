// Row bodies of the vector backend's rank filters. Every selection is exact, so
// any order of comparisons gives the CPU kernel's bytes; these run the CPU's own
// comparator networks (vellum/ops/rank_networks.hpp) on 16 samples at a time.
//
//  - sort_columns: `count` comparators over the rows of a window (row r at
//    rows + r * stride), each on n byte positions: every position ends sorted
//    upward down the rows.
//  - select_bytes: one output row of the small-window byte filter. `cols` holds the
//    `size` window rows, padded by size / 2 pixels of `ch` bytes on each side and
//    column-sorted (stride apart); wire dx * size + r of the output byte i is byte
//    i + dx * ch of row r. The selection network `net` runs on the wires and wire
//    `out_wire` is written to out[0, row_bytes). size * size <= 49.
//  - select_pair: two output rows y and y + 1 of the small-window byte filter
//    sharing their size - 1 common window rows. `cols` holds those rows padded
//    and column-sorted as for select_bytes; `shared` (over the wires
//    dx * (size - 1) + r) brings the shared samples wanted into the wires
//    shared_outs[0 .. m). For each output o, wires 0 .. m - 1 take those and wire
//    m + dx byte i + dx * ch of own[o] (its own padded row); `own` runs on them
//    and wire `own_out` is written to out[o]. size <= 7, m + size <= 64.
//  - median3: the 3 x 3 median of byte i (i < row_bytes) over rows a, b, c, each
//    padded by one pixel of `ch` bytes on each side.
//  - float_keys: n f32 samples as i32 keys whose order is the CPU's float order
//    (-0 equal to +0, every NaN equal and after every number).
//  - select_floats: one output row of the "F" filter. keys[r] and bits[r] are the
//    keys and the raw samples of window row r, padded by size / 2 samples on each
//    side; the key of rank `rank` comes from the sorting network `net` (its wire
//    `rank`). Among the samples of that key the one written is the CPU's: the
//    window taken as its distinct source rows in order (row_weight[r] is how often
//    the source row of window row r repeats, 0 on the repeats after the first),
//    each sample counted row_weight[r] times, left to right. size * size <= 81.
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/ops/rank_networks.hpp"

#if defined(__x86_64__) || defined(__aarch64__)
#define VELLUM_HAS_VECTOR_RANK_ROWS 1
#else
#define VELLUM_HAS_VECTOR_RANK_ROWS 0
#endif

namespace vellum::compute::pool_simd::ops::kernels {

using RankComparator = vellum::ops::rank_filter::Comparator;

struct RankRows {
    void (*sort_columns)(std::uint8_t* rows, std::size_t stride, std::size_t n, const RankComparator* net,
                         std::size_t count);
    void (*select_bytes)(const std::uint8_t* cols, std::size_t stride, std::uint32_t size, std::size_t ch,
                         std::size_t row_bytes, const RankComparator* net, std::size_t count, std::size_t out_wire,
                         std::uint8_t* out);
    void (*select_pair)(const std::uint8_t* cols, std::size_t stride, std::uint32_t size, std::size_t ch,
                        std::size_t row_bytes, const RankComparator* shared, std::size_t shared_count,
                        const std::size_t* shared_outs, std::size_t m, const std::uint8_t* const* own_rows,
                        const RankComparator* own, std::size_t own_count, std::size_t own_out,
                        std::uint8_t* const* out);
    // select_pair with the networks the adapter builds for `size` and `rank`,
    // fixed while compiling (wires in registers): every rank of windows 3, 5 and
    // 7 in the vector half. Other sizes, and the scalar half: false, nothing
    // written.
    bool (*select_pair_fixed)(const std::uint8_t* cols, std::size_t stride, std::uint32_t size, std::size_t rank,
                              std::size_t ch, std::size_t row_bytes, const std::uint8_t* const* own_rows,
                              std::uint8_t* const* out);
    void (*median3)(const std::uint8_t* a, const std::uint8_t* b, const std::uint8_t* c, std::uint8_t* out,
                    std::size_t row_bytes, std::size_t ch);
    void (*float_keys)(const std::uint8_t* src, std::int32_t* keys, std::size_t n);
    void (*select_floats)(const std::int32_t* const* keys, const std::int32_t* const* bits,
                          const std::uint32_t* row_weight, std::uint32_t size, std::uint32_t width,
                          const RankComparator* net, std::size_t count, std::size_t rank, std::uint8_t* out);
};

const RankRows& scalar_rank_rows() noexcept;
#if VELLUM_HAS_VECTOR_RANK_ROWS
const RankRows& vector_rank_rows() noexcept;
#endif
// The vector set when the processor runs it, else the scalar one.
const RankRows& rank_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
