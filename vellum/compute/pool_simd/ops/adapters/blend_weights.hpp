// Fixed-point weights for the blend, proved per weight pair.
//
// The CPU blends in f64: trunc(clamp(one_minus·a + alpha·b)) with two rounded
// products and a rounded sum. For many weights the same bytes come from
// (wa·a + wb·b + bias) >> 15 with 16-bit weights (eight samples per multiply-add
// pair instead of two f64 lanes); for others (0.3 among them) the f64 roundings
// land on both sides of whole numbers in a way no single bias follows. Whether a
// weight pair has such a form is settled by trying all 65,536 (a, b) byte pairs:
// each pair bounds the bias from below and above, and the form exists exactly when
// the bounds leave room. Nothing is guessed: the returned form gives the CPU's
// byte for every pair.
#pragma once

#include <cstdint>
#include <optional>

namespace vellum::compute::pool_simd::ops::adapters {

struct FixedBlend {
    std::int16_t wa, wb;
    std::int32_t bias;
};

// The weights rounded to 15 fractional bits and the lowest bias that makes the
// fixed-point form equal to the CPU's blend_sample over every byte pair; nullopt
// when the weights do not fit 16 bits (|w| >= 1 after rounding, NaN) or no bias
// does. Walks all pairs (stops at the first contradiction).
std::optional<FixedBlend> prove_fixed_blend(double one_minus, double alpha) noexcept;

// prove_fixed_blend with the last answer kept (thread-safe), so a run of blends
// with one weight proves it once.
std::optional<FixedBlend> fixed_blend_for(double one_minus, double alpha);

}  // namespace vellum::compute::pool_simd::ops::adapters
