// The 8-bit bilinear tile kernel shared by the rotate and affine transform
// adapters, and the fill the rotate adapter writes where a result has no source
// pixels.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows_avx512.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// The 512-bit rows where the processor has them and no test caps the level
// below x86-64-v4; else the 128-bit rows (the CPU backend has no row kernel of
// this shape to borrow at x86-64-v3). All give the same bytes and counts.
inline kernels::RotateTileFn bilinear_tile_rows() noexcept {
    if (avx512_vbmi_rows_available())
        if (const kernels::RotateRows* wide = kernels::avx512_rotate_rows()) return wide->bilinear_tile;
    return kernels::rotate_rows().bilinear_tile;
}

// `count` copies of the `pixel`-byte pattern at `fill`, doubling what is written.
inline void fill_pixels(std::uint8_t* d, std::size_t count, const std::uint8_t* fill, std::size_t pixel) {
    if (count == 0) return;
    std::memcpy(d, fill, pixel);
    std::size_t done = pixel;
    const std::size_t total = count * pixel;
    while (done < total) {
        const std::size_t n = std::min(done, total - done);
        std::memcpy(d + done, d, n);
        done += n;
    }
}

}  // namespace vellum::compute::pool_simd::ops::adapters
