/*
 * Proves, for one pair of f64 blend weights, a fixed-point form (two 16-bit weights and one bias)
 * that gives blend_sample's byte for all 65,536 byte pairs, and keeps the last answer in a
 * process-wide memo. prove_fixed_blend rounds both weights, then narrows an inclusive bias
 * interval pair by pair. fixed_blend_for sends every call through the memo, whose lock is held
 * across fork.
 */
#include "vellum/compute/pool_simd/ops/adapters/blend_weights.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

#include "pictor/fork_safe.hpp"
#include "vellum/compute/pool_simd/ops/adapters/blend_memo.hpp"
#include "vellum/compute/pool_simd/ops/kernels/chops_rows.hpp"
#include "vellum/ops/combine_kernels.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

constexpr std::int64_t ONE = std::int64_t{1} << kernels::BLEND_FIXED_SHIFT;
// The bias stays within 2^24, so wa·a + wb·b + bias (|wa·a + wb·b| < 2^24) never
// leaves 32 bits.
constexpr std::int64_t BIAS_LIMIT = std::int64_t{1} << 24;

std::optional<std::int16_t> fixed_weight(double w) noexcept {
    const double s = std::nearbyint(w * static_cast<double>(ONE));
    // Written as a negated comparison so a NaN product, which fails every comparison, is refused
    // too.
    if (!(std::fabs(s) <= 32767.0)) return std::nullopt;  // NaN too
    return static_cast<std::int16_t>(s);
}

}  // namespace

std::optional<FixedBlend> prove_fixed_blend(double one_minus, double alpha) noexcept {
    const auto wa = fixed_weight(one_minus), wb = fixed_weight(alpha);
    if (!wa || !wb) return std::nullopt;
    // clamp(floor((l + bias) / ONE), 0, 255) == t holds exactly when
    // bias >= t·ONE - l (unless t is 0) and bias < (t + 1)·ONE - l (unless t is 255).
    std::int64_t lo = -BIAS_LIMIT, hi = BIAS_LIMIT;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const std::int64_t t = vellum::ops::combine_kernels::blend_sample(
                one_minus, alpha, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
            // |l| is at most 2 · 32767 · 255, well inside 64 bits.
            const std::int64_t l = std::int64_t{*wa} * a + std::int64_t{*wb} * b;
            if (t > 0) lo = std::max(lo, t * ONE - l);
            // The bound is made inclusive by the -1; byte 0 sets no lower bound and byte 255 no
            // upper, since the clamp absorbs overshoot there.
            if (t < 255) hi = std::min(hi, (t + 1) * ONE - 1 - l);
            // An empty interval cannot reopen, so the walk stops at the first contradiction.
            if (lo > hi) return std::nullopt;
        }
    }
    // lo stays within ±2^24, so the 32-bit cast keeps its value.
    return FixedBlend{*wa, *wb, static_cast<std::int32_t>(lo)};
}

namespace {

using FixedBlendMemo = BlendMemo<std::optional<FixedBlend>>;
// constinit makes the memo exist before any dynamic initialiser can call fixed_blend_for.
constinit pictor::fork_safe::Permanent<FixedBlendMemo> fixed_blend_memo;
[[maybe_unused]] const bool fixed_blend_memo_held_across_fork =
    pictor::fork_safe::hold_across_fork<fixed_blend_memo, &FixedBlendMemo::lock>(
        pictor::fork_safe::ForkRank::Leaf);

}  // namespace

std::optional<FixedBlend> fixed_blend_for(double one_minus, double alpha) {
    return fixed_blend_memo->get(one_minus, alpha, &prove_fixed_blend);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
