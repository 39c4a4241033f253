// The exact-sum path of the typed resize shaders (every product exact, one
// rounding of their sum to f32) decided from the CPU's own double sum where the
// latter's error bound leaves a single f32 word.
//
// The CPU sums in binary64, each step rounding once (a product rounded on its own
// rounds twice), so the exact sum E lies within u * (sum of the magnitudes each
// rounding produced) of the CPU's sum S, u = 2^-53, plus half the smallest
// subnormal for each rounding below the normal range (covered by the margin). When every value in that
// interval around S rounds to the same f32 word and the interval keeps away from
// zero, E rounds to that word too; the shader's 128-bit sum is E itself when the
// terms' exponents span few enough bits that none is dropped or overflows.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>

#include "vellum/compute/pool_gpu/proofs/ordered_native.hpp"

namespace vellum::compute::pool_gpu {

// The CPU's sum of taps without special samples, with the sum of the magnitudes
// its roundings produced. False (and nothing set) at a special sample.
inline bool native_sum_with_bound(const OrderedTaps& taps, double& acc, double& magnitudes) noexcept {
    double a = 0.0, m = 0.0;
    for (std::uint64_t t = 0; t < taps.n; ++t) {
        const std::uint32_t s = taps.src[t * taps.stride];
        if (((s >> 23) & 0xff) == 0xff) return false;
        const double v = static_cast<double>(std::bit_cast<float>(s));
        if (t < taps.separate) {
            const double prod = taps.w[t] * v;
            a = a + prod;
            m += std::fabs(prod);
        } else {
            a = std::fma(taps.w[t], v, a);
        }
        m += std::fabs(a);
    }
    acc = a;
    magnitudes = m;
    return true;
}

// The f32 word of every value within the CPU sum's error bound around `acc`
// (`magnitudes` and the tap count `n` as from native_sum_with_bound); nothing
// when the interval holds two words, touches zero or is not finite.
inline std::optional<std::uint32_t> exact_native_word(double acc, double magnitudes, std::uint64_t n) noexcept {
    if (!std::isfinite(acc) || !std::isfinite(magnitudes) || n > (std::uint64_t{1} << 20)) return std::nullopt;
    // Sums this small go to the model: below, the bound's margin covers the
    // absolute errors of subnormal roundings, and no step here meets a subnormal
    // operand (slow on some processors).
    if (!(magnitudes >= 0x1p-900)) return std::nullopt;
    // Eight times the relative bound: room for the roundings of this bound, of lo
    // and hi, and for at most 2^21 subnormal roundings of 2^-1075 each.
    const double err = magnitudes * 0x1p-50;
    const double lo = acc - err, hi = acc + err;
    if (!(lo > 0.0 || hi < 0.0)) return std::nullopt;
    const auto wl = std::bit_cast<std::uint32_t>(static_cast<float>(lo));
    const auto wh = std::bit_cast<std::uint32_t>(static_cast<float>(hi));
    if (wl != wh) return std::nullopt;
    return wl;
}

// True when the nonzero terms' lowest-bit exponents span at most 46 bits, so that
// the shader's 128-bit sum of at most 32 terms of at most 77 bits holds each term
// whole and cannot carry out: it is then the exact sum. False for more than 32
// taps or a weight that is neither zero nor normal.
inline bool exact_taps_span_fits(const OrderedTaps& taps) noexcept {
    if (taps.n > 32) return false;
    std::int64_t lo = 0, hi = -1;  // empty while lo > hi
    for (std::uint64_t t = 0; t < taps.n; ++t) {
        const auto wb = std::bit_cast<std::uint64_t>(taps.w[t]);
        if ((wb << 1) == 0) continue;  // a zero weight
        const auto w_field = static_cast<std::int64_t>((wb >> 52) & 0x7ff);
        if (w_field == 0 || w_field == 0x7ff) return false;
        const std::uint32_t s = taps.src[t * taps.stride];
        if ((s << 1) == 0) continue;  // a zero sample
        const auto s_field = static_cast<std::int64_t>((s >> 23) & 0xff);
        const std::int64_t e = (s_field == 0 ? -149 : s_field - 150) + w_field - 1075;
        if (lo > hi) {
            lo = hi = e;
        } else {
            lo = e < lo ? e : lo;
            hi = e > hi ? e : hi;
        }
    }
    return lo > hi || hi - lo <= 46;
}

// The exact path's f32 word for the taps by the 128-bit model alone (terms past
// 127 bits above the lowest dropped as the shader drops them); nothing when a
// weight is not zero or normal, a sample is special, or the model cannot decide.
std::optional<std::uint32_t> exact_taps_model_word(const OrderedTaps& taps) noexcept;

}  // namespace vellum::compute::pool_gpu
