// The blend's truncating f64 row (combine_kernels::blend_row_f64 for weights of
// magnitude at most 2^22) written for 256-bit registers, for processors at the
// x86-64-v3 level: four samples to an f64 register (each byte made an f64 exactly,
// as the low bits of 2^52's mantissa less 2^52), each as the CPU's sample rule
// takes it: one_minus * a + alpha * b (two products and one sum, no fused
// multiply-add), truncated to 32 bits, then clamped to 0..255 by two saturating
// packs (32 to 16 bits, 16 to 8 bits unsigned), which for |v| < 2^31 is the
// clamp of the truncated value. Sixteen samples a step; the last n mod 16 take
// the scalar steps. The same bytes as the cloned loops.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::blend_rows_avx2 {

// True where the row is built (x86-64 GCC builds with the run-time clones) and the
// cloned kernels run exactly the x86-64-v3 level (the v4 level keeps its own
// clone, whose lanes are twice as wide).
bool in_effect() noexcept;

// out[i] = clamp(trunc(one_minus * a[i] + alpha * b[i]), 0, 255) for |one_minus|,
// |alpha| <= 2^22; only where in_effect().
void blend_row_trunc(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                     double one_minus, double alpha) noexcept;

}  // namespace vellum::ops::blend_rows_avx2
