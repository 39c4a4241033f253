/*
 * Computes one output sample's f32 word for the ordered resize sum in two ways: the host's double
 * arithmetic (`ordered_taps_native_sum`) and the software model (`ordered_taps_model_word`).
 * `ordered_taps_word` picks between them. It takes the native sum's word when that sum is finite
 * and nonzero, and otherwise replays the taps through the model.
 */
#include "vellum/compute/pool_gpu/proofs/ordered_native.hpp"

#include <bit>

#include "vellum/compute/pool_gpu/proofs/binary64_model.hpp"

namespace vellum::compute::pool_gpu {

// Each nonzero term goes to the model as an exact integer product. The sample significand times
// the weight mantissa is at most 48 bits, so it fits a u128, with the two lowest-bit exponents
// summed.
std::optional<std::uint32_t> ordered_taps_model_word(const OrderedTaps& taps) noexcept {
    OrderedF64 state;
    for (std::uint64_t t = 0; t < taps.n; ++t) {
        const double w = taps.w[t];
        const std::uint32_t s = taps.src[t * taps.stride];
        if (((s >> 23) & 0xff) == 0xff) return std::nullopt;  // special samples take the exact path
        if (w != 0.0 && !std::isnormal(w)) return std::nullopt;
        const std::uint32_t field = (s >> 23) & 0xff;
        const std::uint32_t significand = field == 0 ? s & 0x7fffff : (s & 0x7fffff) | 0x800000u;
        if (w == 0.0 || significand == 0) continue;
        // Example: 1.0f has field 127, so its significand is 0x800000 = 2^23 and its exponent is
        // 127 - 150 = -23, giving 2^23 * 2^-23 = 1.
        const std::int64_t s_exp = field == 0 ? -149 : static_cast<std::int64_t>(field) - 150;
        const auto wb = std::bit_cast<std::uint64_t>(w);
        const std::uint64_t mantissa = (wb & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
        // Example: 1.0 has biased exponent 1023 and mantissa 2^52 with the hidden bit, so its
        // exponent is -52.
        const std::int64_t w_exp = static_cast<std::int64_t>((wb >> 52) & 0x7ff) - 1075;
        // The sign of the term is the sign of the sample XOR the sign of the weight.
        const bool negative = ((s >> 31) != 0) != ((wb >> 63) != 0);
        auto next = gpu_f64_ordered_add_product(state, static_cast<u128>(significand) * mantissa, s_exp + w_exp,
                                                negative, t < taps.separate);
        if (!next) return std::nullopt;
        state = *next;
    }
    // The model's final state becomes an f32 word: a NaN state gives the default quiet NaN word,
    // and an infinity keeps its sign.
    switch (state.kind) {
        case F64Kind::NaN: return 0x7fc00000u;
        case F64Kind::Infinity: return state.negative ? 0xff800000u : 0x7f800000u;
        case F64Kind::Finite: break;
    }
    return gpu_f64_u128_integer_to_f32(state.magnitude, state.negative, state.exponent);
}

double ordered_taps_native_sum(const OrderedTaps& taps) noexcept {
    double acc = 0.0;
    for (std::uint64_t t = 0; t < taps.n; ++t)
        acc = native_ordered_step(acc, taps.w[t], static_cast<double>(std::bit_cast<float>(taps.src[t * taps.stride])),
                                  t < taps.separate);
    return acc;
}

std::optional<std::uint32_t> ordered_taps_word(const OrderedTaps& taps, double acc) noexcept {
    // A finite, nonzero native sum equals the model's value, so rounding it to float gives the
    // shader's word without running the model.
    if (native_ordered_decides(acc)) return std::bit_cast<std::uint32_t>(static_cast<float>(acc));
    return ordered_taps_model_word(taps);
}

}  // namespace vellum::compute::pool_gpu
