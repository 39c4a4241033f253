// The ImageOps geometry sizes: see imageops_size.hpp.
#include "vellum/ops/imageops_size.hpp"

#include <algorithm>
#include <cmath>

#include "vellum/checked_dims.hpp"
#include "vellum/numeric.hpp"

namespace vellum::ops::imageops_size {

namespace {

// 2^32 - 1, which a double holds exactly.
constexpr double U32_MAX_D = 4294967295.0;

VlmError zero_division() { return VlmError::zero_division_error("division by zero"); }
VlmError float_zero_division() { return VlmError::zero_division_error("float division by zero"); }
VlmError non_positive() { return VlmError::value_error("height and width must be > 0"); }

std::uint32_t round_by(double x, Rounding r) noexcept {
    return r == Rounding::Kernel ? round_kernel(x) : round_half_even(x);
}

double ratio(std::uint32_t a, std::uint32_t b) noexcept { return static_cast<double>(a) / static_cast<double>(b); }

// The side derived from the box width, (H / W) * tw, and from the box height, (W / H) * th.
std::uint32_t from_width(std::uint32_t w, std::uint32_t h, std::uint32_t tw, Rounding r) noexcept {
    return round_by(ratio(h, w) * static_cast<double>(tw), r);
}
std::uint32_t from_height(std::uint32_t w, std::uint32_t h, std::uint32_t th, Rounding r) noexcept {
    return round_by(ratio(w, h) * static_cast<double>(th), r);
}

// The size check shared by Contain and Cover.
VlmResult<Dims> checked_size(std::uint32_t w, std::uint32_t h, Dims d) {
    const auto [nw, nh] = d;
    if (w == 0 && nw == 0) {
        if (nh != h) return std::unexpected(non_positive());
    } else if (nw == 0 || nh == 0) {
        return std::unexpected(non_positive());
    }
    return d;
}

}  // namespace

// e.g. 2.5 → 2, 3.5 → 4, 2.6 → 3. NaN and results at or below 0 give 0, and anything at or above
// 2^32 - 1 saturates.
std::uint32_t round_half_even(double x) noexcept {
    if (std::isnan(x)) return 0;
    const double r = std::floor(x);
    const double d = x - r;
    double v = r;
    if (d > 0.5 || (d == 0.5 && std::fmod(r, 2.0) != 0.0)) v = r + 1.0;
    if (!(v > 0.0)) return 0;
    if (v >= U32_MAX_D) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

// Ties go to the even neighbour (2.5 → 2, 3.5 → 4). Other values take floor(x + 0.5), and
// numeric::saturating_cast brings the result into uint32.
std::uint32_t round_kernel(double x) noexcept {
    if (std::isnan(x)) return 0;
    const double fl = std::floor(x);
    double v;
    if (x - fl == 0.5)
        v = std::fmod(fl, 2.0) == 0.0 ? fl : fl + 1.0;
    else
        v = std::floor(x + 0.5);
    return numeric::saturating_cast<std::uint32_t>(v);
}

// Ratios closer than RATIO_EPSILON count as equal and return the box itself. Otherwise the side
// matching the box is kept and the other is derived: e.g. 400x200 into 100x100 gives 100x50.
Dims contained(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, Rounding r) noexcept {
    const double r_im = ratio(w, h);
    const double r_box = ratio(tw, th);
    if (std::fabs(r_im - r_box) < RATIO_EPSILON) return {tw, th};
    if (r_im > r_box) return {tw, from_width(w, h, tw, r)};
    return {from_height(w, h, th, r), th};
}

// The mirror of contained: the side that overflows the box is derived. e.g. 400x200 over 100x100
// gives 200x100.
Dims covering(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, Rounding r) noexcept {
    const double r_im = ratio(w, h);
    const double r_box = ratio(tw, th);
    if (std::fabs(r_im - r_box) < RATIO_EPSILON) return {tw, th};
    if (r_im < r_box) return {tw, from_width(w, h, tw, r)};
    return {from_height(w, h, th, r), th};
}

VlmResult<Dims> contain_size(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
    if (th == 0 || h == 0) return std::unexpected(zero_division());
    return checked_size(w, h, contained(w, h, tw, th, Rounding::Kernel));
}

VlmResult<Dims> cover_size(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
    if (th == 0 || h == 0) return std::unexpected(zero_division());
    const double r_im = ratio(w, h);
    const double r_box = ratio(tw, th);
    if (!(std::fabs(r_im - r_box) < RATIO_EPSILON) && r_im < r_box && w == 0)
        return std::unexpected(zero_division());
    return checked_size(w, h, covering(w, h, tw, th, Rounding::Kernel));
}

// Each side is kept at least 1, e.g. 0.1 * 4 = 0.4 rounds to 0 and becomes 1.
Dims scale_size(std::uint32_t w, std::uint32_t h, double factor) noexcept {
    const std::uint32_t nw = round_kernel(factor * static_cast<double>(w));
    const std::uint32_t nh = round_kernel(factor * static_cast<double>(h));
    return {std::max(nw, 1u), std::max(nh, 1u)};
}

// e.g. 200x100 to 50x50 with bleed 0.1 and centering 0.5: bw 20, bh 10, live area 160x80 with
// r_live 2 > 1, so cw = ch = 80. left = 20 + 0.5 * 80 = 60 and top = 10, giving the box (60,
// 10)-(140, 90).
VlmResult<FitPlan> fit_plan(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th, double bleed,
                            double cx, double cy) {
    if (h == 0) return std::unexpected(float_zero_division());
    if (th == 0) return std::unexpected(zero_division());
    // The only case returned as a plain copy is a zero-width source with a zero target width.
    if (w == 0 && tw == 0) {
        if (bleed == 0.0 && th == h) return FitPlan{.copy = true};
        return std::unexpected(non_positive());
    }
    if ((w == 0 && th < h) || (w != 0 && tw == 0)) return std::unexpected(non_positive());

    const double bw = bleed * static_cast<double>(w);
    const double bh = bleed * static_cast<double>(h);
    const double lw = static_cast<double>(w) - (bw + bw);
    const double lh = static_cast<double>(h) - (bh + bh);
    // The front end keeps the bleed below a half, so a live height of 0 means the
    // payload was not made by it; refuse it as the ratio would.
    if (!(lh > 0.0) || !std::isfinite(lw)) return std::unexpected(float_zero_division());
    const double r_live = lw / lh;
    const double r_out = ratio(tw, th);
    double cw = lw, ch = lh;
    if (std::fabs(r_live - r_out) < RATIO_EPSILON) {
        // the live area as it is
    } else if (r_live >= r_out) {
        cw = r_out * lh;
    } else {
        ch = lw / r_out;
    }
    const double left = bw + cx * (lw - cw);
    const double top = bh + cy * (lh - ch);
    return FitPlan{.copy = false, .x0 = left, .y0 = top, .x1 = cw + left, .y1 = ch + top};
}

VlmResult<Dims> pad_contained(std::uint32_t w, std::uint32_t h, std::uint32_t tw, std::uint32_t th) {
    const Dims d = contained(w, h, tw, th, Rounding::Kernel);
    const auto [v, u] = d;
    // A non-empty source needs both fitted sides non-zero; an empty one only needs its height
    // kept, or a source height of 0.
    const bool ok = (w != 0 && h != 0) ? (v != 0 && u != 0) : (h == 0 || u == h);
    if (!ok) return std::unexpected(non_positive());
    return d;
}

// The offset is the free space on the padded axis times the centering; e.g. box 100x100 with
// fitted 100x50 and cy 0.5 gives a top offset of round(50 * 0.5) = 25. A fitted width equal to tw
// selects the vertical axis.
Dims pad_offsets(std::uint32_t tw, std::uint32_t th, Dims d, double cx, double cy) noexcept {
    // std::clamp keeps a NaN, which kernel rounding then makes 0.
    cx = std::isnan(cx) ? cx : std::clamp(cx, 0.0, 1.0);
    cy = std::isnan(cy) ? cy : std::clamp(cy, 0.0, 1.0);
    const auto [v, u] = d;
    if (v == tw) {
        const double free = static_cast<double>(th) - static_cast<double>(u);
        return {0u, round_kernel(free * cy)};
    }
    const double free = static_cast<double>(tw) - static_cast<double>(v);
    return {round_kernel(free * cx), 0u};
}

VlmResult<Dims> check_canvas(std::uint64_t w, std::uint64_t h) {
    auto u32 = [](std::uint64_t v) { return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 0xFFFFFFFFu)); };
    if (w == 0 || h == 0) return std::unexpected(checked_dims::zero_dimensions_error(u32(w), u32(h)));
    // The 128-bit product keeps w * h from wrapping before it is compared with MAX_PIXELS; the
    // values in the error reports are capped at 32 or 64 bits.
    unsigned __int128 pixels = static_cast<unsigned __int128>(w) * h;
    if (pixels > checked_dims::MAX_PIXELS)
        return std::unexpected(checked_dims::max_pixels_error(
            pixels > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(pixels)));
    return Dims{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

// Computed in 64 bits so that side + 2 * border, at most about 3 * 2^32, cannot wrap.
std::uint64_t expanded_side(std::uint32_t side, std::uint32_t border) noexcept {
    return std::uint64_t{side} + 2 * std::uint64_t{border};
}

}  // namespace vellum::ops::imageops_size
