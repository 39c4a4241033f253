/*
 * Checks each transform row set's nearest-neighbour `nearest` against a reference built from
 * `transform_position` and `position_index`. It covers every map kind, pixel sizes 1 to 4, every
 * miss rule and a spread of widths. Each case draws a new source image of random size and random
 * coefficients. The row is written from `x0` to `x1` into a buffer padded with 0xEE on both sides.
 * Each output pixel must equal the source pixel at the rounded position, or else the fill pixel,
 * zeros or the untouched guard, as the miss rule requires.
 */
#include "vellum/compute/pool_simd/ops/kernels/transform_rows.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

#include "../../transform_positions.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
using vellum::test::position_index;
using vellum::test::transform_position;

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

// Every map, pixel size and miss rule over a table of widths, written into the
// middle of a row of guard bytes (the range's outside stays untouched; "keep"
// pixels keep the guard byte).
TEST(SimdTransformRows, MapsEqualTheirDefinitions) {
    std::mt19937 g(207);
    // Coefficients fall in [-1.5, 1.5), so mapped positions land both inside and outside the
    // source.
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
                        // Entries 2 and 5 are scaled by the source width and height, and entries 6
                        // and 7 are cut to a twentieth of their draw.
                        j.a[2] = coef(g) * sw, j.a[5] = coef(g) * sh, j.a[6] *= 0.05, j.a[7] *= 0.05;
                        // Only the first `qx` and `qy` values are scaled by the source size; the
                        // other three stay in [-1.5, 1.5).
                        for (int i = 0; i < 4; ++i) j.qx[i] = coef(g) * (i == 0 ? sw : 1), j.qy[i] = coef(g) * (i == 0 ? sh : 1);
                        j.src = src.data(), j.width = sw, j.height = sh, j.pixel = p, j.fill = fill, j.miss = miss;
                        // Only MeshQuad is given a nonzero origin, which the reference also
                        // receives.
                        const std::int64_t ox = map == TransformMap::MeshQuad ? 2 : 0, oy = ox;
                        // Three guard pixels lie before `x0` and four after `x1`.
                        const std::uint32_t y = 4, x0 = 3, x1 = x0 + w;
                        std::vector<std::uint8_t> row(std::size_t{x1 + 4} * p, 0xEE);
                        // The output pointer starts at pixel `x0`, while `x0` and `x1` themselves
                        // are passed as absolute columns.
                        const auto c = rows->nearest(j, y, ox, oy, x0, x1, row.data() + std::size_t{x0} * p);
                        const std::string where = name + " map=" + std::to_string(int(map)) + " p=" + std::to_string(p) +
                                                  " w=" + std::to_string(w) + " miss=" + std::to_string(int(miss));
                        // A block is `16 / p` pixels. With p=3 and w=17, for example, 3 blocks and
                        // a tail of 2 would satisfy the check.
                        EXPECT_EQ(c.blocks * (16 / p) + c.tail, w) << where;
                        // The loop also covers the guard pixels, so any stray write fails.
                        for (std::uint32_t x = 0; x < x1 + 4; ++x) {
                            const std::uint8_t* got = row.data() + std::size_t{x} * p;
                            std::vector<std::uint8_t> want(p, 0xEE);
                            if (x >= x0 && x < x1) {
                                double X = 0, Y = 0;
                                const bool ok = transform_position(j, x, y, ox, oy, X, Y);
                                // Luma16Affine takes its indices by truncating the position toward
                                // zero with a cast, while the other maps use `position_index`.
                                const std::int64_t i = map == TransformMap::Luma16Affine ? static_cast<std::int64_t>(X) : position_index(X);
                                const std::int64_t k = map == TransformMap::Luma16Affine ? static_cast<std::int64_t>(Y) : position_index(Y);
                                // A failed position or an index outside the source falls to the
                                // miss rule. Under Keep, `want` stays at the 0xEE guard.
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
