#include "vellum/compute/pool_simd/ops/adapters/blend_window.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>
#include <optional>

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

// The window a bias needs (one past the largest low byte of a pair the form gets
// wrong; 256 when a sum would wrap) and the pairs it then flags.
struct Fit {
    std::uint32_t window, flagged;
};

Fit fit_bias(const std::vector<std::uint32_t>& sums, const std::vector<std::uint8_t>& cpu, std::uint32_t bias) {
    std::uint32_t window = 0;
    for (std::size_t i = 0; i < sums.size(); ++i) {
        const std::uint32_t t = sums[i] + bias;
        if (t > 65535) return {256, 65536};
        if ((t >> 8) != cpu[i]) window = std::max(window, (t & 255) + 1);
    }
    std::uint32_t flagged = 0;
    for (const std::uint32_t s : sums) flagged += ((s + bias) & 255) < window;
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
    std::vector<std::uint32_t> sums(65536);
    for (std::uint32_t a = 0; a < 256; ++a)
        for (std::uint32_t b = 0; b < 256; ++b) {
            proved->table[a << 8 | b] = vellum::ops::combine_kernels::blend_sample(
                one_minus, alpha, static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b));
            sums[a << 8 | b] = partial_sum(a, b, *wa, *wb);
        }
    // Biases every 16 first, then each one around the best of those.
    std::uint32_t best_bias = 0;
    Fit best{256, 65536};
    auto consider = [&](std::uint32_t bias) {
        const Fit f = fit_bias(sums, proved->table, bias);
        if (f.flagged < best.flagged) best = f, best_bias = bias;
    };
    for (std::uint32_t bias = 0; bias < 256; bias += 16) consider(bias);
    const std::uint32_t coarse = best_bias;
    for (std::uint32_t bias = coarse > 15 ? coarse - 15 : 0; bias <= std::min<std::uint32_t>(coarse + 15, 255); ++bias)
        if (bias % 16 != 0) consider(bias);
    if (best.window > 255 || best.flagged > 65536 / 8) return nullptr;
    proved->form = {*wa, *wb, static_cast<std::uint16_t>(best_bias), static_cast<std::uint8_t>(best.window),
                    proved->table.data()};
    proved->flagged = best.flagged;
    if (!blend_window_holds(proved->form, one_minus, alpha)) return nullptr;
    return proved;
}

std::shared_ptr<const ProvedBlendWindow> blend_window_for(double one_minus, double alpha) {
    struct Last {
        std::uint64_t one_minus, alpha;
        std::shared_ptr<const ProvedBlendWindow> proved;
    };
    static std::mutex lock;
    static std::optional<Last> last;
    // Compared as bits: -0.0 and 0.0 are different weights to the f64 steps' signs.
    const auto key_a = std::bit_cast<std::uint64_t>(one_minus), key_b = std::bit_cast<std::uint64_t>(alpha);
    {
        const std::lock_guard guard(lock);
        if (last && last->one_minus == key_a && last->alpha == key_b) return last->proved;
    }
    auto proved = prove_blend_window(one_minus, alpha);
    const std::lock_guard guard(lock);
    last = Last{key_a, key_b, proved};
    return proved;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
