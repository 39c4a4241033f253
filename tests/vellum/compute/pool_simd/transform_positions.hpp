// The input position of a result pixel under each map of the transform rows,
// written straight from the definitions in transform_rows.hpp, for the row
// tests to check every kernel set against.
#pragma once

#include <cmath>
#include <cstdint>

#include "vellum/compute/pool_simd/ops/kernels/transform_rows.hpp"

namespace vellum::test {

// The input position of result (x, y) (origin (ox, oy)); false where the map
// gives no source.
inline bool transform_position(const vellum::compute::pool_simd::ops::kernels::TransformRowJob& j, std::int64_t x,
                               std::int64_t y, std::int64_t ox, std::int64_t oy, double& X, double& Y) {
    using vellum::compute::pool_simd::ops::kernels::TransformMap;
    const double u = static_cast<double>(x - ox) + 0.5, v = static_cast<double>(y - oy) + 0.5;
    switch (j.map) {
        case TransformMap::Affine:
            X = j.a[2] + std::fma(j.a[0], u, j.a[1] * v);
            Y = j.a[5] + std::fma(j.a[3], u, j.a[4] * v);
            return true;
        case TransformMap::Perspective: {
            const double den = std::fma(j.a[6], u, j.a[7] * v) + 1.0;
            X = (j.a[2] + std::fma(j.a[0], u, j.a[1] * v)) / den;
            Y = (j.a[5] + std::fma(j.a[3], u, j.a[4] * v)) / den;
            return std::isfinite(den) && !(den == 0.0 && !std::signbit(den)) && std::isfinite(X) && std::isfinite(Y);
        }
        case TransformMap::Quad:
            X = ((j.qx[0] + j.qx[1] * u) + j.qx[2] * v) + (j.qx[3] * u) * v;
            Y = ((j.qy[0] + j.qy[1] * u) + j.qy[2] * v) + (j.qy[3] * u) * v;
            return true;
        case TransformMap::MeshQuad:
            X = std::fma(j.qx[3] * u, v, std::fma(j.qx[2], v, std::fma(j.qx[1], u, j.qx[0])));
            Y = std::fma(j.qy[3] * u, v, std::fma(j.qy[2], v, std::fma(j.qy[1], u, j.qy[0])));
            return true;
        case TransformMap::Luma16Affine:
            X = std::floor(((j.a[1] * double(y) + j.a[0] * double(x)) + j.a[2]) + 0.5);
            Y = std::floor(((j.a[4] * double(y) + j.a[3] * double(x)) + j.a[5]) + 0.5);
            return true;
    }
    return false;
}

// The pixel index a position falls in: -1 before the source, 0 for NaN, and
// positions past the int64 range held at its end.
inline std::int64_t position_index(double p) {
    if (p < 0) return -1;
    if (std::isnan(p)) return 0;
    return p >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(p);
}

}  // namespace vellum::test
