// Pixel samplers shared by the rotate and transform kernels
// (vellum::ops::geometry::sampling): the fill pixel, the premultiplication rule,
// the 16.16 fixed-point conversion and the bilinear and bicubic interpolation of
// interleaved samples. The arithmetic is fixed operation by operation (fused
// multiply-adds where written) so that every backend can match it bit for bit.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "vellum/numeric.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::geometry::sampling {

using raster::dynamic::DynamicImage;
using raster::dynamic::DynamicTag;

enum class Filter : std::uint8_t { Nearest = 0, Bilinear = 1, Bicubic = 2 };

// Codes 1 and 2 are the interpolating filters; every other code samples the
// nearest neighbour.
inline Filter filter_from_code(std::uint8_t code) noexcept {
    return code == 1 ? Filter::Bilinear : code == 2 ? Filter::Bicubic : Filter::Nearest;
}

// Fill colour as five bytes: a present flag, then c0..c3.
struct FillBytes {
    bool present = false;
    std::uint8_t c[4] = {0, 0, 0, 0};
};

// The packed colour of an operation (c0 in the least significant byte).
inline FillBytes fill_from_packed(bool present, std::uint32_t packed) noexcept {
    FillBytes f;
    f.present = present;
    if (present)
        for (int k = 0; k < 4; ++k) f.c[k] = static_cast<std::uint8_t>(packed >> (8 * k));
    return f;
}

// The bytes of one fill pixel of `image`'s layout. 8-bit layouts: c0 / (c0, c3)
// for grey+alpha unless `la_from_c1` / (c0, c1, c2) / (c0, c1, c2, c3).
// ImageLuma16 (the 16-bit grey modes) holds c0 + 256 * c1; the other 16-bit
// layouts scale each channel's byte by 257 and the float layouts divide it by
// 255, taking channels from (c0, c1, c2, c3) and grey+alpha from (c0, c3).
// An absent fill is all zero bytes.
std::vector<std::uint8_t> fill_pixel(const DynamicImage& image, const FillBytes& fill, bool la_from_c1);

// The modes whose four-byte or two-byte storage is not straight colour plus
// alpha, so interpolation must not premultiply.
inline bool premultiplies(const DynamicImage& image, const std::optional<std::string>& mode, Filter filter) {
    if (filter == Filter::Nearest) return false;
    if (image.tag() != DynamicTag::ImageLumaA8 && image.tag() != DynamicTag::ImageRgba8) return false;
    if (!mode) return true;
    for (const char* m : {"F", "I", "RGBa", "RGBX", "CMYK", "PA"})
        if (*mode == m) return false;
    return true;
}

// floor(fma(v, 65536, 0.5)) as a saturating 16.16 fixed-point value.
inline std::int64_t fix16(double v) noexcept {
    return numeric::saturating_cast<std::int64_t>(std::floor(std::fma(v, 65536.0, 0.5)));
}

// The cubic through four samples at offset w in [0, 1).
inline double cubic(double q1, double q2, double q3, double q4, double w) noexcept {
    const double p1 = q2;
    const double p2 = q3 - q1;
    const double p3 = std::fma(q1 - q2, 2.0, q3) - q4;
    const double p4 = ((q2 - q1) - q3) + q4;
    return std::fma(w, std::fma(w, std::fma(w, p4, p3), p2), p1);
}

// An interpolated value back to a sample: integer samples are limited to their
// range and truncated toward zero; float samples are narrowed unclipped.
template <typename S>
inline S store_sample(double r) noexcept {
    if constexpr (std::is_floating_point_v<S>) {
        return static_cast<S>(r);
    } else {
        constexpr double hi = static_cast<double>(std::numeric_limits<S>::max());
        if (!(r > 0.0)) return S{0};  // negative and NaN
        if (r > hi) return static_cast<S>(hi);
        return static_cast<S>(r);
    }
}

// Interleaved samples of one image, n to a pixel.
template <typename S>
struct Samples {
    const S* data;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t n;

    std::int64_t cx(std::int64_t x) const noexcept { return std::clamp<std::int64_t>(x, 0, std::int64_t{width} - 1); }
    std::int64_t cy(std::int64_t y) const noexcept { return std::clamp<std::int64_t>(y, 0, std::int64_t{height} - 1); }
    double at(std::int64_t x, std::int64_t y, std::size_t c) const noexcept {
        return static_cast<double>(data[(static_cast<std::size_t>(cy(y)) * width + static_cast<std::size_t>(cx(x))) * n + c]);
    }
};

// Samples the pixel at (x, y) (already shifted by the half-pixel offset the
// caller uses; the caller has checked that it lies inside the image, so the
// floor fits 64 bits) with the bilinear or bicubic filter into `out`.
template <typename S>
inline void interpolate(const Samples<S>& src, Filter filter, double x, double y, S* out) noexcept {
    const double fx = std::floor(x), fy = std::floor(y);
    const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
    const double dx = x - fx, dy = y - fy;
    // Sample offsets of columns x0-1 .. x0+2 and rows y0-1 .. y0+2, clamped once.
    std::size_t col[4], row[4];
    for (int k = 0; k < 4; ++k) {
        col[k] = static_cast<std::size_t>(src.cx(x0 - 1 + k)) * src.n;
        row[k] = static_cast<std::size_t>(src.cy(y0 - 1 + k)) * src.width * src.n;
    }
    auto p = [&](int i, int j, std::size_t c) { return static_cast<double>(src.data[row[j] + col[i] + c]); };
    for (std::size_t c = 0; c < src.n; ++c) {
        double r;
        if (filter == Filter::Bilinear) {
            const double p00 = p(1, 1, c), p10 = p(2, 1, c);
            const double p01 = p(1, 2, c), p11 = p(2, 2, c);
            const double t = std::fma(p10 - p00, dx, p00);
            const double s = std::fma(p11 - p01, dx, p01);
            r = std::fma(s - t, dy, t);
        } else {
            double rows[4];
            for (int j = 0; j < 4; ++j) rows[j] = cubic(p(0, j, c), p(1, j, c), p(2, j, c), p(3, j, c), dx);
            r = cubic(rows[0], rows[1], rows[2], rows[3], dy);
        }
        out[c] = store_sample<S>(r);
    }
}

}  // namespace vellum::ops::geometry::sampling
