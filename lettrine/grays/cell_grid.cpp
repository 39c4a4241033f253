#include "lettrine/grays/cell_grid.hpp"

#include <cstring>

namespace lettrine::grays {

CellGrid::CellGrid(RasterScratch& scratch, const ClipBox& clip)
    : x_min_(clip.x_min), x_max_(clip.x_max), y_min_(clip.y_min), y_max_(clip.y_max),
      columns_(std::int64_t{clip.x_max} - clip.x_min + 1) {
    // Whichever store collects the cells, a render leaves the scratch's row
    // lists as documented: grown to the box's rows, those rows emptied.
    scratch.prepare(static_cast<std::size_t>(y_max_ - y_min_));
    std::vector<CellSums>& storage = scratch.grid;
    const auto count = static_cast<std::size_t>(columns_ * (y_max_ - y_min_));
    if (storage.size() < count) storage.resize(count);
    cells_ = storage.data();
    std::memset(static_cast<void*>(cells_), 0, count * sizeof(CellSums));
}

namespace {

// One row of the grid into every `Stride`-th byte of `out` (0: `stride`);
// `acc` starts with the left column's cover.
template <bool EvenOdd, std::int64_t Stride>
void sweep_row(const CellSums* cell, std::int64_t count, std::uint32_t acc, std::uint8_t* out, std::int64_t stride) {
    const std::int64_t step = Stride ? Stride : stride;
    for (std::int64_t i = 0; i < count; ++i) {
        acc += cell[i].cover << 9;
        out[i * step] = coverage_of<EvenOdd>(acc - cell[i].area);
    }
}

// Four 32-bit lanes (GCC and Clang vector extensions, SSE2 or NEON).
using U32x4 = std::uint32_t __attribute__((vector_size(16)));
using I32x4 = std::int32_t __attribute__((vector_size(16)));
using U8x4 = std::uint8_t __attribute__((vector_size(4)));

// The same row into consecutive bytes, four pixels at a time: the running
// cover of four cells is a prefix sum within the lanes plus the sum so far,
// and both fill rules are lane-wise, so each byte equals the loop's.
template <bool EvenOdd>
void sweep_row_bytes(const CellSums* cell, std::int64_t count, std::uint32_t acc, std::uint8_t* out) {
    static_assert(sizeof(CellSums) == 8);
    std::int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        U32x4 first, second;  // cover, area, cover, area
        std::memcpy(&first, cell + i, 16);
        std::memcpy(&second, cell + i + 2, 16);
        U32x4 cover = __builtin_shufflevector(first, second, 0, 2, 4, 6) << 9;
        const U32x4 area = __builtin_shufflevector(first, second, 1, 3, 5, 7);
        const U32x4 zero{};
        cover += __builtin_shufflevector(cover, zero, 4, 0, 1, 2);
        cover += __builtin_shufflevector(cover, zero, 4, 4, 0, 1);
        const U32x4 sum = cover + acc;
        acc = sum[3];
        I32x4 v = reinterpret_cast<I32x4>(sum - area) >> 9;
        if constexpr (EvenOdd) {
            v = (v ^ -((v >> 8) & 1)) & 0xFF;
        } else {
            v ^= v >> 31;
            v = v < 255 ? v : 255;
        }
        const U8x4 bytes = __builtin_convertvector(v, U8x4);
        std::memcpy(out + i, &bytes, 4);
    }
    for (; i < count; ++i) {
        acc += cell[i].cover << 9;
        out[i] = coverage_of<EvenOdd>(acc - cell[i].area);
    }
}

}  // namespace

template <bool EvenOdd>
void CellGrid::sweep(const Target& target) const {
    const std::int64_t width = x_max_ - x_min_;
    for (std::int64_t y = y_min_; y < y_max_; ++y) {
        const CellSums* row = cells_ + (y - y_min_) * columns_;
        // The left column carries cover only: its pixel is not drawn.
        const std::uint32_t acc = row->cover << 9;
        const std::int64_t base = target.row_base(y);
        if (target.holds(base, x_min_, x_max_)) {
            std::uint8_t* out = target.bytes.data() + (base + x_min_ * target.stride);
            if (target.stride == 1) {
                sweep_row_bytes<EvenOdd>(row + 1, width, acc, out);
            } else {
                sweep_row<EvenOdd, 0>(row + 1, width, acc, out, target.stride);
            }
            continue;
        }
        std::uint32_t sum = acc;
        for (std::int64_t x = x_min_; x < x_max_; ++x) {
            const CellSums& cell = row[x - x_min_ + 1];
            sum += cell.cover << 9;
            target.put(base, x, coverage_of<EvenOdd>(sum - cell.area));
        }
    }
}

template void CellGrid::sweep<false>(const Target&) const;
template void CellGrid::sweep<true>(const Target&) const;

}  // namespace lettrine::grays
