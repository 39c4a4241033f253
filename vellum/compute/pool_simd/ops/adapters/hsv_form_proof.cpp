/*
 * Builds a set of proving colours, runs the CPU HSV rows over it, and derives the `down` bits of
 * the whole-number form from the colours whose exact hue is whole but which the CPU wrote one
 * lower. It then checks that form against the CPU bytes on every colour of the set. hsv_form hands
 * `prove` to a fork-safe once cell and returns the held form, or nullptr when the check failed.
 * hsv_form_holds repeats only the check, for a form the caller supplies.
 */
#include "vellum/compute/pool_simd/ops/adapters/hsv_form_proof.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "pictor/fork_safe.hpp"
#include "vellum/ops/convert_rows.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

// The colours that reach every H (smallest channel 0) and every S
// ((max, max - range, max - range)), three bytes each.
std::vector<std::uint8_t> proving_colours() {
    std::vector<std::uint8_t> c;
    // The first loop adds 3 x 65,536 colours. The second adds 32,640, which fits within the 256 x
    // 128 = 32,768 reserved. Each colour is three bytes.
    c.reserve(3 * (3 * 256 * 256 + 256 * 128));
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const auto p = static_cast<std::uint8_t>(x), q = static_cast<std::uint8_t>(y);
            c.insert(c.end(), {0, p, q, p, 0, q, p, q, 0});
        }
    // Both m and range start at 1, so no grey enters here: for example m = 5, range = 2 gives (5,
    // 3, 3).
    for (int m = 1; m < 256; ++m)
        for (int range = 1; range <= m; ++range) {
            const auto lo = static_cast<std::uint8_t>(m - range);
            c.insert(c.end(), {static_cast<std::uint8_t>(m), lo, lo});
        }
    return c;
}

// The CPU's bytes of the proving colours.
std::vector<std::uint8_t> cpu_bytes(const std::vector<std::uint8_t>& colours) {
    std::vector<std::uint8_t> out(colours.size());
    vellum::ops::convert_rows::hsv_rows(colours.data(), 3, out.data(), colours.size() / 3);
    return out;
}

bool holds_on(const kernels::HsvForm& form, const std::vector<std::uint8_t>& colours,
              const std::vector<std::uint8_t>& cpu) {
    for (std::size_t i = 0; i < colours.size(); i += 3) {
        const auto got = kernels::hsv_form_pixel(form, colours[i], colours[i + 1], colours[i + 2]);
        if (!std::equal(got.begin(), got.end(), cpu.begin() + static_cast<std::ptrdiff_t>(i))) return false;
    }
    return true;
}

std::optional<kernels::HsvForm> prove() {
    const auto colours = proving_colours();
    const auto cpu = cpu_bytes(colours);
    kernels::HsvForm form;
    for (std::size_t i = 0; i < colours.size(); i += 3) {
        const int r = colours[i], g = colours[i + 1], b = colours[i + 2];
        if (std::max({r, g, b}) == std::min({r, g, b})) continue;
        const kernels::HsvExactHue h = kernels::hsv_exact_hue(r, g, b);
        // `down` is a bit set indexed by the floor: a floor of 13 sets bit 5 of byte 1. Only whole
        // hues the CPU wrote one lower mark a bit.
        if (h.whole && h.floor > 0 && cpu[i] == h.floor - 1)
            form.down[h.floor / 8] |= static_cast<std::uint8_t>(1u << (h.floor % 8));
    }
    // Every colour of the set, greys included, must match; one mismatch leaves no form.
    if (!holds_on(form, colours, cpu)) return std::nullopt;
    return form;
}

}  // namespace

bool hsv_form_holds(const kernels::HsvForm& form) {
    const auto colours = proving_colours();
    return holds_on(form, colours, cpu_bytes(colours));
}

const kernels::HsvForm* hsv_form() {
    static constinit pictor::fork_safe::OnceValue<std::optional<kernels::HsvForm>> cell;
    const std::optional<kernels::HsvForm>& form = cell.get(prove);
    return form ? &*form : nullptr;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
