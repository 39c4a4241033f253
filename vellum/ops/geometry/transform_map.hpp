// Coordinate maps of the transform kernel (vellum::ops::geometry::transform_map):
// from an output position (u, v) to an input position (X, Y) for the affine,
// perspective and quadrilateral methods. Each formula is fixed operation by
// operation, fused multiply-adds included.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

#include "vellum/numeric.hpp"

namespace vellum::ops::geometry::transform_map {

enum class Method : std::uint8_t { Affine = 0, Perspective = 1, Quad = 2, Mesh = 3 };

// The bilinear quadrilateral map's coefficients per coordinate, for a box of
// box_w x box_h output pixels and corners NW, SW, SE, NE (x, y pairs).
struct QuadCoeffs {
    double x[4];
    double y[4];
};

inline QuadCoeffs quad_coeffs(std::span<const double> corners, double box_w, double box_h) noexcept {
    const double as = 1.0 / box_w, at = 1.0 / box_h;
    QuadCoeffs q{};
    for (int k = 0; k < 2; ++k) {
        const double nw = corners[0 + k], sw = corners[2 + k], se = corners[4 + k], ne = corners[6 + k];
        double* c = k == 0 ? q.x : q.y;
        c[0] = nw;
        c[1] = (ne - nw) * as;
        c[2] = (sw - nw) * at;
        c[3] = ((nw + ((se - sw) - ne)) * as) * at;
    }
    return q;
}

// One mesh entry (box x0, y0, x1, y1, then the eight corner values) clipped to
// a width x height output: the columns and rows it covers and its quad map over
// the whole box. Empty, inverted or fully clipped boxes give nothing; huge
// coordinates saturate instead of overflowing.
struct MeshBox {
    std::int64_t x0, x1, y0, y1;
    QuadCoeffs q;
};

inline std::optional<MeshBox> mesh_box(std::span<const double> entry, std::uint32_t width,
                                       std::uint32_t height) noexcept {
    const auto x0 = numeric::saturating_cast<std::int64_t>(entry[0]);
    const auto y0 = numeric::saturating_cast<std::int64_t>(entry[1]);
    const auto x1 = numeric::saturating_cast<std::int64_t>(entry[2]);
    const auto y1 = numeric::saturating_cast<std::int64_t>(entry[3]);
    if (!(x1 > x0 && y1 > y0)) return std::nullopt;
    const std::int64_t box_w = numeric::checked_sub(x1, x0).value_or(INT64_MAX);
    const std::int64_t box_h = numeric::checked_sub(y1, y0).value_or(INT64_MAX);
    MeshBox b{std::clamp<std::int64_t>(x0, 0, width), std::clamp<std::int64_t>(x1, 0, width),
              std::clamp<std::int64_t>(y0, 0, height), std::clamp<std::int64_t>(y1, 0, height), {}};
    if (b.x0 >= b.x1 || b.y0 >= b.y1) return std::nullopt;
    b.q = quad_coeffs(entry.subspan(4, 8), static_cast<double>(box_w), static_cast<double>(box_h));
    return b;
}

// The quad map with every operation rounded separately (8-bit quad method).
inline double quad_separate(const double* q, double u, double v) noexcept {
    return ((q[0] + q[1] * u) + q[2] * v) + (q[3] * u) * v;
}

// The fused quad map (meshes and the float paths).
inline double quad_fused(const double* q, double u, double v) noexcept {
    return std::fma(q[3] * u, v, std::fma(q[2], v, std::fma(q[1], u, q[0])));
}

// One map over the whole output. `map` returns false when the position has no
// source regardless of the image (a perspective denominator that is +0.0 or not
// finite); X and Y may still be non-finite otherwise.
struct CoordMap {
    Method method = Method::Affine;
    bool fused_quad = false;
    double a[8] = {};
    QuadCoeffs q{};

    bool map(double u, double v, double& x, double& y) const noexcept {
        switch (method) {
            case Method::Affine:
                x = a[2] + std::fma(a[0], u, a[1] * v);
                y = a[5] + std::fma(a[3], u, a[4] * v);
                return true;
            case Method::Perspective: {
                const double den = std::fma(a[6], u, a[7] * v) + 1.0;
                x = (a[2] + std::fma(a[0], u, a[1] * v)) / den;
                y = (a[5] + std::fma(a[3], u, a[4] * v)) / den;
                return std::isfinite(den) && !(den == 0.0 && !std::signbit(den));
            }
            default:
                if (fused_quad) {
                    x = quad_fused(q.x, u, v);
                    y = quad_fused(q.y, u, v);
                } else {
                    x = quad_separate(q.x, u, v);
                    y = quad_separate(q.y, u, v);
                }
                return true;
        }
    }
};

}  // namespace vellum::ops::geometry::transform_map
