// The resampling kernel functions and the filter table. Each kernel follows one
// fixed order of double operations so that every backend reproduces its weights.
#include <cmath>

#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::vlm_resize {

namespace {
// Maps a one-byte filter code to a ResampleFilter, and each filter to a kernel function with its
// support radius. Each kernel takes a signed distance in double and fixes its order of operations,
// using fma, sin and sincos, so every backend rebuilds identical weights.
constexpr double PI = 3.141592653589793;
}

std::optional<ResampleFilter> resample_filter_from_code(std::uint8_t code) noexcept {
    // Codes above 5 give no filter; codes 0 to 5 are cast straight to the enum.
    if (code > 5) return std::nullopt;
    return static_cast<ResampleFilter>(code);
}

// The interval is half-open so a point exactly between two windows counts once: x = 0.5 gives 1, x
// = -0.5 gives 0.
double kernel_box(double x) noexcept { return (x > -0.5 && x <= 0.5) ? 1.0 : 0.0; }

double kernel_triangle(double x) noexcept {
    const double a = std::fabs(x);
    return a < 1.0 ? 1.0 - a : 0.0;
}

double kernel_catrom(double x) noexcept {
    const double a = std::fabs(x);
    if (a < 1.0) {
        // For a < 1 this is 1 + a²(1.5a - 2.5); a = 0.5 gives p = -1.75, q = -0.875, result
        // 0.5625.
        const double p = std::fma(a, 1.5, -2.5);
        const double q = a * p;
        return std::fma(a, q, 1.0);
    }
    if (a < 2.0) {
        // For 1 <= a < 2 this is -0.5(((a - 5)a + 8)a - 4); a = 1.5 gives r = -3.5, s = 2.75, t =
        // 0.125, result -0.0625.
        const double r = a + (-5.0);
        const double s = std::fma(r, a, 8.0);
        const double t = std::fma(a, s, -4.0);
        return t * (-0.5);
    }
    return 0.0;
}

double kernel_lanczos3(double x) noexcept {
    const double a = std::fabs(x);
    if (a >= 3.0) return 0.0;
    // Near zero, sin(t)/t would divide by a tiny t, so the limit 1 is returned instead.
    if (a < 1e-10) return 1.0;
    const double t1 = x * PI;
    const double s1 = std::sin(t1) / t1;
    const double u = x / 3.0;
    const double t2 = u * PI;
    const double s2 = std::sin(t2) / t2;
    return s1 * s2;
}

double kernel_hamming(double x) noexcept {
    if (x == 0.0) return 1.0;
    const double a = std::fabs(x);
    if (a >= 1.0) return 0.0;
    const double t = a * PI;
    double sn = 0.0;
    double cs = 0.0;
    ::sincos(t, &sn, &cs);
    const double s = sn / t;
    // The coefficients are float literals widened to double, so they are not exactly the doubles
    // 0.46 and 0.54.
    const double h = std::fma(cs, static_cast<double>(0.46f), static_cast<double>(0.54f));
    return s * h;
}

FilterKernel filter_from_resample(ResampleFilter filter) noexcept {
    switch (filter) {
        case ResampleFilter::Nearest: return {kernel_box, 0.5};
        case ResampleFilter::Bilinear: return {kernel_triangle, 1.0};
        case ResampleFilter::Bicubic: return {kernel_catrom, 2.0};
        case ResampleFilter::Lanczos: return {kernel_lanczos3, 3.0};
        case ResampleFilter::Box: return {kernel_box, 0.5};
        case ResampleFilter::Hamming: return {kernel_hamming, 1.0};
    }
    // Reached only for a value matching no listed enumerator; it falls back to the box kernel.
    return {kernel_box, 0.5};
}

}  // namespace vellum::ops::vlm_resize
