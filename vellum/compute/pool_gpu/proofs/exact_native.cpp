/*
 * Decides the exact-sum f32 word of a run of taps by summing every weight-times-sample product
 * exactly in a 128-bit integer. term_of splits each product into an f32 significand, a 53-bit
 * weight mantissa and the exponent of the product's lowest bit. The first pass finds the lowest
 * such exponent over the nonzero products. The second pass shifts each product to that unit and
 * adds it with its sign.
 */
#include "vellum/compute/pool_gpu/proofs/exact_native.hpp"

#include "vellum/compute/pool_gpu/proofs/binary64_model.hpp"

namespace vellum::compute::pool_gpu {

namespace {

struct Term {
    std::uint64_t mantissa = 0;  // 0 for a zero weight or sample
    std::uint32_t significand = 0;
    std::int64_t exponent = 0;
    bool negative = false;
};

// The exact product of tap t; nothing for a weight that is neither zero nor normal.
std::optional<Term> term_of(const OrderedTaps& taps, std::uint64_t t) noexcept {
    const double w = taps.w[t];
    const std::uint32_t s = taps.src[t * taps.stride];
    if (w != 0.0 && !std::isnormal(w)) return std::nullopt;
    const std::uint32_t field = (s >> 23) & 0xff;
    Term r;
    r.significand = field == 0 ? s & 0x7fffff : (s & 0x7fffff) | 0x800000u;
    if (w == 0.0 || r.significand == 0) return r;
    const auto wb = std::bit_cast<std::uint64_t>(w);
    // Example: weight 0.5 (field 1022) and sample 1.0f (field 127) give exponent -23 - 53 = -76
    // and product 2^75, which is 0.5.
    r.mantissa = (wb & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    r.exponent = (field == 0 ? -149 : static_cast<std::int64_t>(field) - 150) +
                 static_cast<std::int64_t>((wb >> 52) & 0x7ff) - 1075;
    r.negative = ((s >> 31) != 0) != ((wb >> 63) != 0);
    return r;
}

}  // namespace

std::optional<std::uint32_t> exact_taps_model_word(const OrderedTaps& taps) noexcept {
    std::optional<std::int64_t> e_min;
    for (std::uint64_t t = 0; t < taps.n; ++t) {
        if (((taps.src[t * taps.stride] >> 23) & 0xff) == 0xff) return std::nullopt;
        const auto term = term_of(taps, t);
        if (!term) return std::nullopt;
        if (term->mantissa == 0 || term->significand == 0) continue;
        if (!e_min || term->exponent < *e_min) e_min = term->exponent;
    }
    // With no nonzero product, the result is positive zero.
    if (!e_min) return 0u;
    u128 sum = 0;
    bool negative = false;
    for (std::uint64_t t = 0; t < taps.n; ++t) {
        // term_of succeeds here, because the first pass already returned on any tap it rejects.
        const Term term = *term_of(taps, t);
        if (term.mantissa == 0 || term.significand == 0) continue;
        const std::int64_t shift = term.exponent - *e_min;
        if (shift > 127) continue;
        const u128 product = static_cast<u128>(term.significand) * term.mantissa;
        // A product has at most 24 + 53 = 77 bits; if its shift carries it past bit 127, the model
        // leaves the word undecided.
        if (u128_bit_length(product) + shift > 128) return std::nullopt;
        if (!sign_magnitude_add(sum, negative, product << shift, term.negative)) return std::nullopt;
    }
    return gpu_f64_u128_integer_to_f32(sum, negative, *e_min);
}

}  // namespace vellum::compute::pool_gpu
