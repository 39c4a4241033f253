#include "vellum/compute/pool_simd/ops/kernels/hsv_form.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "vellum/ops/convert_rows.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

// The colours that reach every H (smallest channel 0) and every S
// ((max, max - range, max - range)), three bytes each.
std::vector<std::uint8_t> proving_colours() {
    std::vector<std::uint8_t> c;
    c.reserve(3 * (3 * 256 * 256 + 256 * 128));
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const auto p = static_cast<std::uint8_t>(x), q = static_cast<std::uint8_t>(y);
            c.insert(c.end(), {0, p, q, p, 0, q, p, q, 0});
        }
    for (int m = 1; m < 256; ++m)
        for (int range = 1; range <= m; ++range) {
            const auto lo = static_cast<std::uint8_t>(m - range);
            c.insert(c.end(), {static_cast<std::uint8_t>(m), lo, lo});
        }
    return c;
}

// The hue's numerator over 6 range and the exact quotient's floor, with whether
// the quotient is a whole number.
struct Hue {
    std::uint32_t floor;
    bool whole;
};

Hue exact_hue(int r, int g, int b) noexcept {
    const int mx = std::max({r, g, b}), mn = std::min({r, g, b}), range = mx - mn;
    int num;
    if (r == mx) num = g - b < 0 ? 6 * range + g - b : g - b;
    else if (g == mx) num = 2 * range + b - r;
    else num = 4 * range + r - g;
    const auto n = static_cast<std::uint32_t>(255 * num), d = static_cast<std::uint32_t>(6 * range);
    return {n / d, n % d == 0};
}

// The CPU's bytes of the proving colours.
std::vector<std::uint8_t> cpu_bytes(const std::vector<std::uint8_t>& colours) {
    std::vector<std::uint8_t> out(colours.size());
    vellum::ops::convert_rows::hsv_rows(colours.data(), 3, out.data(), colours.size() / 3);
    return out;
}

bool holds_on(const HsvForm& form, const std::vector<std::uint8_t>& colours, const std::vector<std::uint8_t>& cpu) {
    for (std::size_t i = 0; i < colours.size(); i += 3) {
        const auto got = hsv_form_pixel(form, colours[i], colours[i + 1], colours[i + 2]);
        if (!std::equal(got.begin(), got.end(), cpu.begin() + static_cast<std::ptrdiff_t>(i))) return false;
    }
    return true;
}

std::optional<HsvForm> prove() {
    const auto colours = proving_colours();
    const auto cpu = cpu_bytes(colours);
    HsvForm form;
    for (std::size_t i = 0; i < colours.size(); i += 3) {
        const int r = colours[i], g = colours[i + 1], b = colours[i + 2];
        if (std::max({r, g, b}) == std::min({r, g, b})) continue;
        const Hue h = exact_hue(r, g, b);
        if (h.whole && h.floor > 0 && cpu[i] == h.floor - 1)
            form.down[h.floor / 8] |= static_cast<std::uint8_t>(1u << (h.floor % 8));
    }
    if (!holds_on(form, colours, cpu)) return std::nullopt;
    return form;
}

}  // namespace

std::array<std::uint8_t, 3> hsv_form_pixel(const HsvForm& form, std::uint8_t r, std::uint8_t g, std::uint8_t b) noexcept {
    const std::uint8_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
    if (mx == mn) return {0, 0, mx};
    const Hue h = exact_hue(r, g, b);
    const std::uint32_t hue = h.whole && form.lowers(h.floor) ? h.floor - 1 : h.floor;
    const std::uint32_t sat = 255u * static_cast<std::uint32_t>(mx - mn) / mx;
    return {static_cast<std::uint8_t>(hue), static_cast<std::uint8_t>(sat), mx};
}

bool hsv_form_holds(const HsvForm& form) {
    const auto colours = proving_colours();
    return holds_on(form, colours, cpu_bytes(colours));
}

const HsvForm* hsv_form() {
    static const std::optional<HsvForm> form = prove();
    return form ? &*form : nullptr;
}

}  // namespace vellum::compute::pool_simd::ops::kernels
