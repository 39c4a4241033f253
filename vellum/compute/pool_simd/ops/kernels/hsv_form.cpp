/*
 * Computes one colour's hue as an exact whole-number quotient, then its H, S and V bytes, lowering
 * by one each whole hue the form lists.
 */
#include "vellum/compute/pool_simd/ops/kernels/hsv_form.hpp"

#include <algorithm>

namespace vellum::compute::pool_simd::ops::kernels {

HsvExactHue hsv_exact_hue(int r, int g, int b) noexcept {
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b}), range = mx - mn;
    int num;
    // num stays in [0, 6 range): red's negative g - b takes 6 range more, green gives [range, 3
    // range] and blue [3 range, 5 range].
    if (r == mx) num = g - b < 0 ? 6 * range + g - b : g - b;
    else if (g == mx) num = 2 * range + b - r;
    else num = 4 * range + r - g;
    // d is 0 for grey input, so grey colours must not reach here. Example: (0, 255, 0) gives num
    // 510, n 130050 and d 1530, which is exactly 85 and whole.
    const auto n = static_cast<std::uint32_t>(255 * num), d = static_cast<std::uint32_t>(6 * range);
    return {n / d, n % d == 0};
}

std::array<std::uint8_t, 3> hsv_form_pixel(const HsvForm& form, std::uint8_t r, std::uint8_t g,
                                           std::uint8_t b) noexcept {
    const std::uint8_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
    // Grey returns before the hue, which keeps the divisor nonzero.
    if (mx == mn) return {0, 0, mx};
    const HsvExactHue h = hsv_exact_hue(r, g, b);
    // A listed whole hue drops by one; a hue of 0 is never lowered.
    const std::uint32_t hue = h.whole && h.floor > 0 && form.lowers(h.floor) ? h.floor - 1 : h.floor;
    // mx is at least 1 here because mx > mn.
    const std::uint32_t sat = 255u * static_cast<std::uint32_t>(mx - mn) / mx;
    return {static_cast<std::uint8_t>(hue), static_cast<std::uint8_t>(sat), mx};
}

}  // namespace vellum::compute::pool_simd::ops::kernels
