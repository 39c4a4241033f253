#include "vellum/compute/pool_simd/ops/adapters/blend_window.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <optional>

#include "pictor/fork_safe.hpp"
#include "vellum/compute/pool_simd/ops/adapters/blend_memo.hpp"
#include "vellum/ops/combine_kernels.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

std::optional<std::uint16_t> fraction16(double w) noexcept {
    const double s = std::nearbyint(w * 65536.0);
    if (!(s >= 0.0 && s <= 65535.0)) return std::nullopt;  // NaN too
    return static_cast<std::uint16_t>(s);
}

// The sum without the bias, as the lanes make it: mul_hi(a << 8, wa) + mul_hi(b << 8, wb).
std::uint32_t partial_sum(std::uint32_t a, std::uint32_t b, std::uint16_t wa, std::uint16_t wb) noexcept {
    return ((a << 8) * wa >> 16) + ((b << 8) * wb >> 16);
}

// Where the sum of each pair sits against the start of its right byte's range,
// r = sum - 256 byte, counted by value. With a bias B, the pair's low byte is
// (r + B) & 255 and its byte is right exactly when 0 <= r + B <= 255, so the
// window and the flagged count of every bias follow from the counts alone.
constexpr std::int32_t R_MIN = -1024, R_MAX = 1279;

struct Fit {
    std::uint32_t window, flagged;
};

Fit fit_bias(const std::vector<std::uint32_t>& counts, std::int32_t bias) {
    std::uint32_t window = 0;
    for (std::int32_t r = R_MIN; r <= R_MAX; ++r) {
        if (counts[static_cast<std::size_t>(r - R_MIN)] == 0) continue;
        const std::int32_t at = r + bias;
        if (at < 0 || at > 255) window = std::max(window, static_cast<std::uint32_t>(at & 255) + 1);
    }
    std::uint32_t flagged = 0;
    for (std::int32_t r = R_MIN; r <= R_MAX; ++r)
        if (static_cast<std::uint32_t>((r + bias) & 255) < window)
            flagged += counts[static_cast<std::size_t>(r - R_MIN)];
    return {window, flagged};
}

}  // namespace

bool blend_window_holds(const kernels::BlendWindow& form, double one_minus, double alpha) {
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t b = 0; b < 256; ++b) {
            const std::uint32_t t = partial_sum(a, b, form.wa, form.wb) + form.bias;
            if (t > 65535) return false;
            if ((t & 255) < form.window) continue;
            const auto want = vellum::ops::combine_kernels::blend_sample(one_minus, alpha, static_cast<std::uint8_t>(a),
                                                                         static_cast<std::uint8_t>(b));
            if ((t >> 8) != want) return false;
        }
    return true;
}

std::shared_ptr<const ProvedBlendWindow> prove_blend_window(double one_minus, double alpha) {
    const auto wa = fraction16(one_minus), wb = fraction16(alpha);
    if (!wa || !wb) return nullptr;
    auto proved = std::make_shared<ProvedBlendWindow>();
    proved->table.resize(65536);
    std::vector<std::uint32_t> counts(static_cast<std::size_t>(R_MAX - R_MIN + 1));
    std::uint32_t largest = 0;
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t b = 0; b < 256; ++b) {
            const std::uint8_t t = vellum::ops::combine_kernels::blend_sample(
                one_minus, alpha, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
            proved->table[a << 8 | b] = t;
            const std::uint32_t sum = partial_sum(a, b, *wa, *wb);
            largest = std::max(largest, sum);
            const std::int32_t r = static_cast<std::int32_t>(sum) - 256 * std::int32_t{t};
            if (r < R_MIN || r > R_MAX) return nullptr;  // the form is far from the CPU's bytes
            ++counts[static_cast<std::size_t>(r - R_MIN)];
        }
    // Every bias that keeps the sums within 16 bits; the one flagging fewest pairs.
    std::int32_t best_bias = -1;
    Fit best{256, 65536};
    for (std::int32_t bias = 0; bias < 256 && largest + static_cast<std::uint32_t>(bias) <= 65535; ++bias) {
        const Fit f = fit_bias(counts, bias);
        if (f.flagged < best.flagged) best = f, best_bias = bias;
    }
    if (best_bias < 0 || best.window > 255 || best.flagged > 65536 / 8) return nullptr;
    proved->form = {*wa, *wb, static_cast<std::uint16_t>(best_bias), static_cast<std::uint8_t>(best.window),
                    proved->table.data()};
    proved->flagged = best.flagged;
    if (!blend_window_holds(proved->form, one_minus, alpha)) return nullptr;
    return proved;
}

namespace {

using BlendWindowMemo = BlendMemo<std::shared_ptr<const ProvedBlendWindow>>;
constinit pictor::fork_safe::Permanent<BlendWindowMemo> blend_window_memo;
[[maybe_unused]] const bool blend_window_memo_held_across_fork =
    pictor::fork_safe::hold_across_fork<blend_window_memo, &BlendWindowMemo::lock>(
        pictor::fork_safe::ForkRank::Leaf);

}  // namespace

std::shared_ptr<const ProvedBlendWindow> blend_window_for(double one_minus, double alpha) {
    return blend_window_memo->get(one_minus, alpha, &prove_blend_window);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
