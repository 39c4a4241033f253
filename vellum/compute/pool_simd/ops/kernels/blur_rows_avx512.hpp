// The 16-bit box blur rows of the vector backend in 512-bit registers, for
// processors with AVX-512 F, BW, VL and VBMI: the running-sum pass along a row
// (box_row_scan), the steps down the columns (add_row, box_column_step) and the
// direct column step of radii up to 2 (box_column_direct), 64 bytes a step with
// the same rule and bytes as blur_rows(). Every step takes each 64-byte block as
// its even and its odd bytes in u16 lanes (split and joined by masks and shifts,
// no permutes to widen or pack); along a row the running sums of each channel
// move across those lanes by permutes. The u16 sums array that add_row and
// box_column_step share is therefore in this set's own order: fill and step it
// with the same set. The 32-bit forms (box_columns, box_row) are blur_rows()'s.
// Row ends are loaded and stored with byte masks: nothing outside the caller's
// ranges is read or written.
#pragma once

#include "vellum/compute/pool_simd/ops/kernels/blur_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

// nullptr where the file is not built (not x86-64 with GNU extensions) or the
// processor lacks the instructions.
const BlurRows* avx512_blur_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
