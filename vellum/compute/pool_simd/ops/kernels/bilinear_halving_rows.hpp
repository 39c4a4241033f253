// Row bodies of the exact bilinear halving on the vector layer. An exact 2:1
// bilinear shrink weighs the four source samples of every interior output sample
// (1, 3, 3, 1) / 8 (the CPU's 22-bit weights 2^19 x (1, 3, 3, 1)), so its byte is
// (a + 3b + 3c + d + 4) >> 3: at most 2,044 before the shift, so 16-bit lanes hold
// it with no clamp. Callers take these rows only where the CPU's own halving
// check (vellum/ops/resize/halving.hpp) accepts the table's window; edges and
// other windows keep the general rows.
//
// Compiled twice like the resample rows (bilinear_halving_rows_vector.cpp with
// the native vector half, bilinear_halving_rows_scalar.cpp with the scalar half).
#pragma once

#include <cstddef>
#include <cstdint>

#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

struct BilinearHalvingRows {
    // `cols` output pixels of `channels` (1 to 4) bytes from one row: output pixel
    // p weighs source pixels 2p .. 2p + 3 counted from `src`, so exactly
    // (2 cols + 2) x channels bytes are read.
    void (*row)(const std::uint8_t* src, std::size_t channels, std::size_t cols, std::uint8_t* out);
    // o[i] = (r0[i] + 3 r1[i] + 3 r2[i] + r3[i] + 4) >> 3 for i < len.
    void (*rows)(const std::uint8_t* r0, const std::uint8_t* r1, const std::uint8_t* r2, const std::uint8_t* r3,
                 std::uint8_t* out, std::size_t len);
};

const BilinearHalvingRows& scalar_bilinear_halving_rows() noexcept;
#if VELLUM_HAS_VECTOR_POINT_ROWS
const BilinearHalvingRows& vector_bilinear_halving_rows() noexcept;
#endif

// The vector rows where the processor runs them (as for the point rows), else the
// scalar rows.
const BilinearHalvingRows& bilinear_halving_rows() noexcept;

}  // namespace vellum::compute::pool_simd::ops::kernels
