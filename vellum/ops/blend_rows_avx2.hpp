// The blend's rows written for 256-bit registers, for processors at the x86-64-v3
// level: the integer row of weights exact in fixed point (blend_row_fixed, below)
// and the truncating f64 row (combine_kernels::blend_row_f64 for weights of
// magnitude at most 2^22). The f64 row: four samples to an f64 register, each as
// the CPU's sample rule takes it: one_minus * a + alpha * b (two products and one
// sum, no fused multiply-add), truncated to 32 bits, then clamped to 0..255 by two
// saturating packs (32 to 16 bits, 16 to 8 bits unsigned), which for |v| < 2^31 is
// the clamp of the truncated value. Sixteen samples a step; the last n mod 16
// take the scalar steps. The same bytes as the cloned loops.
//
// Two forms of the same steps:
//
// - The scaled form, for weights w that are 0 or of magnitude 2^-948 to 2^22.
//   A byte widened to 64 bits is, read as an f64, the subnormal a * 2^-1074
//   (exact). Times W = w * 2^1000 (exact: a power of two within range) the exact
//   product is w * a * 2^-74, which is 0 or of magnitude at least 2^-1022: in the
//   normal range, where rounding commutes with scaling by a power of two, so the
//   rounded product is fl(w * a) * 2^-74 bit for bit. The sum of two such products
//   is likewise fl(p + q) * 2^-74 while that is normal; below 2^-1022 the sum is
//   exact (sums of multiples of 2^-1074 below it are representable) and the true
//   sum then has magnitude below 2^-948, which truncates to 0 both ways. Adding 74
//   to the exponent field (an integer add on the bit pattern) multiplies a normal
//   sum by 2^74 exactly, giving the f64 value of the plain steps; for 0 or a
//   subnormal it gives a value of magnitude below 1, which truncates to 0 as the
//   plain value does. One instruction a register less than the plain form (no
//   subtraction of 2^52 from each operand), about a fifth less time (4000 x 3000
//   "RGB", one thread). Only where subnormal inputs are read as such: a control
//   word flag set by some libraries for speed makes them read as zero, and the
//   plain form runs then.
// - The plain form, for all other weights within 2^22: each byte placed in the
//   low bits of 2^52's mantissa and 2^52 taken off (both exact).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vellum::ops::blend_rows_avx2 {

// True where the row is built (x86-64 GCC builds with the run-time clones) and the
// cloned kernels run exactly the x86-64-v3 level (the v4 level keeps its own
// clone, whose lanes are twice as wide).
bool in_effect() noexcept;

// Whether a weight may take the scaled form: 0, or of magnitude 2^-948 to 2^22.
bool scaled_form_exact(double weight) noexcept;

// out[i] = clamp(trunc(one_minus * a[i] + alpha * b[i]), 0, 255) for |one_minus|,
// |alpha| <= 2^22; only where in_effect().
void blend_row_trunc(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                     double one_minus, double alpha) noexcept;

// The blend's integer row for weights exact in fixed point (combine_kernels'
// blend_row_fixed): out[i] = clamp((wa * a[i] + wb * b[i]) >> bits, 0, 255) for
// |wa|, |wb| <= 2^21, with 16-bit pair multiply-adds; only where in_effect().
void blend_row_fixed(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::int32_t wa,
                     std::int32_t wb, int bits) noexcept;

}  // namespace vellum::ops::blend_rows_avx2
