// The 8-bit nearest-neighbour rows of the vector backend's rotations and
// transforms in 512-bit registers, for processors with AVX-512 F, BW, VL and
// VBMI. Sixteen result pixels per step: their source positions with the
// arithmetic of the 128-bit kernels operation by operation (the rotation's
// wrapping 16.16 walk; the transforms' f64 positions, the perspective's
// division, the truncation with its rules for negative and NaN positions), the
// sixteen source pixels gathered as 4-byte words (a word that would run past
// the source's end is read from the last four bytes and shifted down), pixels
// without a source taking the fill or zero, the words packed to pixels and
// stored with a byte mask. Same bytes and counts as those kernels; nothing
// outside the source and the result range is read or written.
#pragma once

#include "vellum/compute/pool_simd/ops/kernels/rotate_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/transform_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// The rotation's nearest tile walk (RotateNearestTileFn) in 512-bit registers;
// nullptr where the file is not built (not x86-64 with GNU extensions) or the
// processor lacks the instructions. Sources of fewer than four bytes run the
// 128-bit walk.
RotateNearestTileFn avx512_rotate_nearest_tile() noexcept;

// The transform rows with the 512-bit nearest row for the affine, perspective
// and quad maps (the mesh's "keep" rule and the 16-bit grey affine run the
// 128-bit rows); nullptr as above.
const TransformRows* avx512_transform_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
