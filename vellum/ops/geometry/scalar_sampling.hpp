// Interpolation of "F" (32-bit float) and "I" (32-bit integer) images carried in
// four-byte storage, one value per pixel (vellum::ops::geometry::scalar_sampling).
// Shared by the rotate and transform kernels; integer differences wrap as 32-bit
// values and every float-to-integer step saturates.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "vellum/numeric.hpp"
#include "vellum/ops/geometry/sampling.hpp"

namespace vellum::ops::geometry::scalar_sampling {

using sampling::Filter;

// The values of an image, row-major, W x H, read from little-endian byte groups.
template <typename T>
struct ScalarImage {
    const std::uint8_t* bytes;
    std::uint32_t width;
    std::uint32_t height;

    T at(std::int64_t x, std::int64_t y) const noexcept {
        x = x < 0 ? 0 : (x >= width ? std::int64_t{width} - 1 : x);
        y = y < 0 ? 0 : (y >= height ? std::int64_t{height} - 1 : y);
        T v;
        std::memcpy(&v, bytes + (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4, 4);
        return v;
    }
};

// The float cubic of one row: coefficients in single precision, then evaluated
// in double.
inline double cubic_f32_row(float q1, float q2, float q3, float q4, double w) noexcept {
    const double p1 = q2;
    const double p2 = q3 - q1;
    const double p3 = std::fmaf(q1 - q2, 2.0f, q3) - q4;
    const double p4 = ((q2 - q1) - q3) + q4;
    return std::fma(w, std::fma(w, std::fma(w, p4, p3), p2), p1);
}

// Bilinear or bicubic "F" sample at (x, y), already shifted by the half pixel
// (width and height at least 1).
inline float sample_f32(const ScalarImage<float>& src, Filter filter, double x, double y) noexcept {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
    const double dx = x - fx, dy = y - fy;
    if (filter == Filter::Bilinear) {
        const float p00 = src.at(x0, y0), p10 = src.at(x0 + 1, y0);
        const float p01 = src.at(x0, y0 + 1), p11 = src.at(x0 + 1, y0 + 1);
        const double t = std::fma(static_cast<double>(p10 - p00), dx, static_cast<double>(p00));
        const double s = std::fma(static_cast<double>(p11 - p01), dx, static_cast<double>(p01));
        return static_cast<float>(std::fma(s - t, dy, t));
    }
    double r[4];
    for (int j = 0; j < 4; ++j) {
        const std::int64_t yy = y0 - 1 + j;
        r[j] = cubic_f32_row(src.at(x0 - 1, yy), src.at(x0, yy), src.at(x0 + 1, yy), src.at(x0 + 2, yy), dx);
    }
    return static_cast<float>(sampling::cubic(r[0], r[1], r[2], r[3], dy));
}

// Bilinear or bicubic "I" sample at (x, y), already shifted by the half pixel.
inline std::int32_t sample_i32(const ScalarImage<std::int32_t>& src, Filter filter, double x, double y) noexcept {
    using numeric::wrapping_add;
    using numeric::wrapping_sub;
    const double fx = std::floor(x), fy = std::floor(y);
    const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
    const double dx = x - fx, dy = y - fy;
    double r;
    if (filter == Filter::Bilinear) {
        const std::int32_t p00 = src.at(x0, y0), p10 = src.at(x0 + 1, y0);
        const std::int32_t p01 = src.at(x0, y0 + 1), p11 = src.at(x0 + 1, y0 + 1);
        const double t = dx * static_cast<double>(wrapping_sub(p10, p00)) + p00;
        const double s = dx * static_cast<double>(wrapping_sub(p11, p01)) + p01;
        r = t + dy * (s - t);
    } else {
        double rows[4];
        for (int j = 0; j < 4; ++j) {
            const std::int64_t yy = y0 - 1 + j;
            const std::int32_t q1 = src.at(x0 - 1, yy), q2 = src.at(x0, yy), q3 = src.at(x0 + 1, yy),
                               q4 = src.at(x0 + 2, yy);
            const double p1 = q2;
            const double p2 = wrapping_sub(q3, q1);
            const std::int32_t d12 = wrapping_sub(q1, q2);
            const double p3 = wrapping_sub(wrapping_add(q3, wrapping_add(d12, d12)), q4);
            const double p4 = wrapping_add(wrapping_sub(q2, wrapping_add(q1, q3)), q4);
            rows[j] = std::fma(dx, std::fma(dx, std::fma(dx, p4, p3), p2), p1);
        }
        r = sampling::cubic(rows[0], rows[1], rows[2], rows[3], dy);
    }
    return numeric::saturating_cast<std::int32_t>(r);
}

}  // namespace vellum::ops::geometry::scalar_sampling
