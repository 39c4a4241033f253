// The ordered binary64 sum of the typed resize shaders, computed with the host's
// own double arithmetic wherever it gives the software model's words.
//
// The model rounds every step to nearest, ties to even, exactly as IEEE binary64
// does (a separate product is rounded before the add, a fused one only after), and
// this project compiles without contraction, so for finite operands a native step
// and a model step give the same value. They part only on the sign of a zero state:
// a zero state takes a separate product that underflowed to -0 in the model where
// IEEE's +0 + -0 gives +0, and a zero term leaves the model's -0 where IEEE's
// -0 + +0 gives +0 (an exact cancellation gives +0 in both). A later nonzero term
// sets both to the same value again, so a native sum that ends finite and nonzero
// is the model's value; a zero or non-finite end goes to the model.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vellum::compute::pool_gpu {

// One step of the CPU's "F" sum: the product rounded on its own and then added
// (`separate`), or one fused multiply-add.
inline double native_ordered_step(double acc, double weight, double sample, bool separate) noexcept {
    if (separate) {
        const double prod = weight * sample;
        return acc + prod;
    }
    return std::fma(weight, sample, acc);
}

// True where a native sum is known to hold the model's value.
inline bool native_ordered_decides(double acc) noexcept { return std::isfinite(acc) && acc != 0.0; }

// The taps of one output sample: f32 words src[t * stride] and weights w[t] for t
// below n; taps below `separate` round their product on its own.
struct OrderedTaps {
    const std::uint32_t* src = nullptr;
    std::size_t stride = 1;
    std::uint64_t n = 0;
    const double* w = nullptr;
    std::uint64_t separate = 0;
};

// The shader's f32 word for the taps by the software model alone; nothing when a
// weight is not zero or normal, or the model cannot decide.
std::optional<std::uint32_t> ordered_taps_model_word(const OrderedTaps& taps) noexcept;

// The CPU's own sum of the taps (the native path's state).
double ordered_taps_native_sum(const OrderedTaps& taps) noexcept;

// The shader's f32 word given the CPU's sum `acc` of the same taps: the word of
// `acc` where native arithmetic decides, the model's word elsewhere. The taps hold
// no special sample and only zero or normal weights (the model's own domain).
std::optional<std::uint32_t> ordered_taps_word(const OrderedTaps& taps, double acc) noexcept;

}  // namespace vellum::compute::pool_gpu
