#include "vellum/compute/pool_simd/ops/kernels/quarter_rows_avx2.hpp"

#include "vellum/raster/swap_tiles_avx2.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

void avx2_swap_block_of(const SwapBlockJob& j, std::uint32_t ty0, std::uint32_t ty1, std::uint32_t tx0, std::uint32_t tx1) {
    raster::swap_tiles_avx2::swap_block(
        {j.src, j.width, j.height, j.pixel, j.flip_x, j.flip_y, j.out, j.out_row_bytes, j.dx, j.dy}, ty0, ty1, tx0,
        tx1);
}

}  // namespace

SwapBlockFn avx2_swap_block() noexcept {
    // Every pixel size of the swap blocks (1 to 4 bytes) is served where any is.
    return raster::swap_tiles_avx2::available(1) ? &avx2_swap_block_of : nullptr;
}

}  // namespace vellum::compute::pool_simd::ops::kernels
