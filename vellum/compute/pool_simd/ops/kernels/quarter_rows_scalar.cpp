// The portable form of the swap block of quarter_rows_avx512.hpp.
#include <algorithm>
#include <cstring>

#include "vellum/compute/pool_simd/ops/kernels/quarter_rows_avx512.hpp"

namespace vellum::compute::pool_simd::ops::kernels {
namespace {

// Tiles of 64 T rows by 64 T columns; the last tile in each direction takes whatever is left of
// the range.
constexpr std::uint32_t TILE = 64;

// Pixels of 1 to 4 bytes are copied with their size known to the compiler.
template <std::size_t P>
void scalar_swap_block_of(const SwapBlockJob& j, std::uint32_t ty0, std::uint32_t ty1, std::uint32_t tx0,
                   std::uint32_t tx1) {
    // Successive tx read successive source rows at one source column, so the pointer moves one
    // source row (width * P bytes) per pixel, backwards under flip_y. Width 100 with 3-byte pixels
    // gives 300 or -300.
    const std::ptrdiff_t step = (j.flip_y ? -1 : 1) * static_cast<std::ptrdiff_t>(std::size_t{j.width} * P);
    // ty0 0 and ty1 150 give the blocks [0, 64), [64, 128) and [128, 150).
    for (std::uint32_t b0 = ty0; b0 < ty1; b0 += std::min(TILE, ty1 - b0)) {
        const std::uint32_t b1 = b0 + std::min(TILE, ty1 - b0);
        for (std::uint32_t x0 = tx0; x0 < tx1; x0 += std::min(TILE, tx1 - x0)) {
            const std::uint32_t x1 = x0 + std::min(TILE, tx1 - x0);
            // The source row of the tile's first column, tx = x0.
            const std::size_t sy0 = j.flip_y ? std::size_t{j.height} - 1 - x0 : x0;
            for (std::uint32_t ty = b0; ty < b1; ++ty) {
                const std::size_t sx = j.flip_x ? std::size_t{j.width} - 1 - ty : ty;
                const std::uint8_t* s = j.src + (sy0 * j.width + sx) * P;
                // Offsets are added in signed 64 bits before the cast. The sum is a result
                // coordinate, so it is not negative.
                std::uint8_t* d = j.out + static_cast<std::size_t>(std::int64_t{ty} + j.dy) * j.out_row_bytes +
                                  static_cast<std::size_t>(std::int64_t{x0} + j.dx) * P;
                // The source pointer moves only while it stays inside the source.
                for (std::uint32_t tx = x0; tx < x1; ++tx, d += P) {
                    std::memcpy(d, s, P);
                    if (tx + 1 < x1) s += step;
                }
            }
        }
    }
}

void scalar_swap_block_walk(const SwapBlockJob& j, std::uint32_t ty0, std::uint32_t ty1, std::uint32_t tx0,
                            std::uint32_t tx1) {
    // An empty range writes nothing.
    if (ty0 >= ty1 || tx0 >= tx1) return;
    switch (j.pixel) {
        case 1: scalar_swap_block_of<1>(j, ty0, ty1, tx0, tx1); break;
        case 2: scalar_swap_block_of<2>(j, ty0, ty1, tx0, tx1); break;
        case 3: scalar_swap_block_of<3>(j, ty0, ty1, tx0, tx1); break;
        // Any size other than 1, 2 or 3 is copied as 4 bytes.
        default: scalar_swap_block_of<4>(j, ty0, ty1, tx0, tx1); break;
    }
}

}  // namespace

// Unlike the AVX-512 getters, this never returns nullptr.
SwapBlockFn scalar_swap_block() noexcept { return &scalar_swap_block_walk; }

}  // namespace vellum::compute::pool_simd::ops::kernels
