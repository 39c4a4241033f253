#include "vellum/compute/pool_simd/ops/kernels/transform_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

std::vector<std::pair<std::string, const TransformRows*>> transform_row_sets() {
    std::vector<std::pair<std::string, const TransformRows*>> s = {{"scalar", &scalar_transform_rows()}};
#if VELLUM_HAS_VECTOR_TRANSFORM_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.emplace_back("vector", &vector_transform_rows());
#else
    s.emplace_back("vector", &vector_transform_rows());
#endif
#endif
    return s;
}

// The input position of result (x, y) from the definitions in transform_rows.hpp.
bool position(const TransformRowJob& j, std::int64_t x, std::int64_t y, std::int64_t ox, std::int64_t oy, double& X,
              double& Y) {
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

std::int64_t index(double p) {
    if (p < 0) return -1;
    if (std::isnan(p)) return 0;
    return p >= 9.2e18 ? INT64_MAX : static_cast<std::int64_t>(p);
}

// Every map, pixel size and miss rule over a table of widths, written into the
// middle of a row of guard bytes (the range's outside stays untouched; "keep"
// pixels keep the guard byte).
TEST(SimdTransformRows, MapsEqualTheirDefinitions) {
    std::mt19937 g(207);
    std::uniform_real_distribution<double> coef(-1.5, 1.5);
    const std::uint8_t fill[4] = {3, 4, 5, 6};
    for (const auto& [name, rows] : transform_row_sets())
        for (const TransformMap map : {TransformMap::Affine, TransformMap::Perspective, TransformMap::Quad,
                                       TransformMap::MeshQuad, TransformMap::Luma16Affine})
            for (std::size_t p = 1; p <= 4; ++p)
                for (const TransformMiss miss : {TransformMiss::Fill, TransformMiss::Zero, TransformMiss::Keep})
                    for (const std::uint32_t w : {1u, 3u, 5u, 8u, 16u, 17u, 33u}) {
                        const std::uint32_t sw = 1 + g() % 20, sh = 1 + g() % 15;
                        std::vector<std::uint8_t> src(std::size_t{sw} * sh * p);
                        for (auto& b : src) b = static_cast<std::uint8_t>(g());
                        TransformRowJob j{};
                        j.map = map;
                        for (double& a : j.a) a = coef(g);
                        j.a[2] = coef(g) * sw, j.a[5] = coef(g) * sh, j.a[6] *= 0.05, j.a[7] *= 0.05;
                        for (int i = 0; i < 4; ++i) j.qx[i] = coef(g) * (i == 0 ? sw : 1), j.qy[i] = coef(g) * (i == 0 ? sh : 1);
                        j.src = src.data(), j.width = sw, j.height = sh, j.pixel = p, j.fill = fill, j.miss = miss;
                        const std::int64_t ox = map == TransformMap::MeshQuad ? 2 : 0, oy = ox;
                        const std::uint32_t y = 4, x0 = 3, x1 = x0 + w;
                        std::vector<std::uint8_t> row(std::size_t{x1 + 4} * p, 0xEE);
                        const auto c = rows->nearest(j, y, ox, oy, x0, x1, row.data() + std::size_t{x0} * p);
                        const std::string where = name + " map=" + std::to_string(int(map)) + " p=" + std::to_string(p) +
                                                  " w=" + std::to_string(w) + " miss=" + std::to_string(int(miss));
                        EXPECT_EQ(c.blocks * (16 / p) + c.tail, w) << where;
                        for (std::uint32_t x = 0; x < x1 + 4; ++x) {
                            const std::uint8_t* got = row.data() + std::size_t{x} * p;
                            std::vector<std::uint8_t> want(p, 0xEE);
                            if (x >= x0 && x < x1) {
                                double X = 0, Y = 0;
                                const bool ok = position(j, x, y, ox, oy, X, Y);
                                const std::int64_t i = map == TransformMap::Luma16Affine ? static_cast<std::int64_t>(X) : index(X);
                                const std::int64_t k = map == TransformMap::Luma16Affine ? static_cast<std::int64_t>(Y) : index(Y);
                                if (ok && i >= 0 && i < sw && k >= 0 && k < sh)
                                    std::memcpy(want.data(), &src[(std::size_t(k) * sw + std::size_t(i)) * p], p);
                                else if (miss == TransformMiss::Fill)
                                    std::memcpy(want.data(), fill, p);
                                else if (miss == TransformMiss::Zero)
                                    std::fill(want.begin(), want.end(), 0);
                            }
                            EXPECT_TRUE(std::equal(want.begin(), want.end(), got)) << where << " x=" << x;
                        }
                    }
}

}  // namespace
