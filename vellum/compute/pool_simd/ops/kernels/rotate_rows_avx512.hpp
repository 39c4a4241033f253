// The 8-bit bilinear rows of the vector backend's rotations and affine
// transforms in 512-bit registers, for processors with AVX-512 F, BW, VL and
// VBMI. The rows are settled in the same spans of 64 pixels as the 128-bit
// kernels (all fill, all interior, mixed); interior spans take sixteen pixels
// per step, eight positions per f64 register, with the CPU kernel's operation
// sequence (the position's one fused multiply-add, the half-pixel shift, the
// truncation of non-negative positions, the three fused interpolation steps per
// channel in f64, the truncated bytes), the 2x2 neighbours gathered as two 8-byte
// pairs per pixel and the results stored with byte masks; mixed spans, "I" and
// "F" samples run the 128-bit kernels (rotate_rows()). Same bytes and counts as
// those; nothing outside the source and the result range is read or written.
#pragma once

#include "vellum/compute/pool_simd/ops/kernels/rotate_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// The rotate rows with the 512-bit bilinear row and tile (the other paths those
// of rotate_rows()); nullptr where the file is not built (not x86-64 with GNU
// extensions) or the processor lacks the instructions.
const RotateRows* avx512_rotate_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
