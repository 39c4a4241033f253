// The 8-bit bilinear tile kernel shared by the rotate and affine transform
// adapters.
#pragma once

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

}  // namespace vellum::compute::pool_simd::ops::adapters
