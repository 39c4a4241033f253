#include "vellum/compute/pool_simd/ops/kernels/nearest_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../affine_maps.hpp"
#include "../../page_end_bytes.hpp"
#include "../../transform_positions.hpp"
#include "vellum/ops/geometry/sampling.hpp"

// The helpers have names of their own: the test files of a folder are compiled
// together.
namespace nearest_rows_avx512_test {
namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
using vellum::test::position_index;
using vellum::test::transform_position;

using PageEndBytes = vellum::test::PageEndBytes;

using Map = vellum::test::AffineMap;

std::vector<std::uint8_t> random_bytes(std::mt19937& g, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(g() >> 7);
    return v;
}

// Sources of every pixel size, odd sizes, ending at an unreadable page (those
// under four bytes run the 128-bit rows).
const std::array<std::pair<std::uint32_t, std::uint32_t>, 6> SOURCES = {
    {{151, 37}, {64, 9}, {9, 3}, {1, 1}, {3, 1}, {2, 3}}};

// The rotation's nearest tiles against the CPU's per-pixel 16.16 form: result
// pixel (x, y) copies source pixel ((fx0 + fb*y + fa*x) >> 16, (fy0 + fe*y +
// fd*x) >> 16) (wrapping sums) when inside, else the fill. The tiles are
// walked from the last to the first, over a result of odd width with guard
// bytes after it: the pixel set of each tile (groups running on past a row's
// end, the image's last pixels) must match the 128-bit walk's, and so must the
// counts.
TEST(SimdNearestRowsAvx512, RotateTilesEqualThePerPixelWalk) {
    const RotateNearestTileFn wide = avx512_rotate_nearest_tile();
    if (wide == nullptr) GTEST_SKIP() << "no AVX-512 with byte permutes";
    std::mt19937 g(75);
    namespace sampling = vellum::ops::geometry::sampling;
    for (std::size_t p = 1; p <= 4; ++p)
        for (const auto& [w, h] : SOURCES) {
            const std::vector<std::uint8_t> src = random_bytes(g, std::size_t{w} * h * p);
            const PageEndBytes guarded(src.size());
            std::memcpy(guarded.data(), src.data(), src.size());
            const std::uint8_t fill[4] = {11, 22, 33, 44};
            for (const Map& m : vellum::test::affine_maps(w, h, true))
                for (const auto& [ow, oh] : {std::pair{w + 47, h + 8}, {3u, 11u}, {1u, 5u}, {17u, 3u}}) {
                    RotateRowJob j{};
                    j.a = m.a, j.b = m.b, j.c = m.c, j.d = m.d, j.e = m.e, j.f = m.f;
                    j.fa = sampling::fix16(m.a), j.fb = sampling::fix16(m.b);
                    j.fd = sampling::fix16(m.d), j.fe = sampling::fix16(m.e);
                    j.fx0 = sampling::fix16((m.a * 0.5 + m.c) + m.b * 0.5);
                    j.fy0 = sampling::fix16((m.d * 0.5 + m.f) + m.e * 0.5);
                    j.src = guarded.data(), j.width = w, j.height = h, j.pixel = p, j.fill = fill, j.out_w = ow;
                    j.samples = RotateSamples::Bytes;
                    const std::uint64_t total = std::uint64_t{ow} * oh;
                    const std::size_t n = total * p;
                    std::vector<std::uint8_t> want(n + 64, 0xEE);
                    for (std::uint64_t i = 0; i < total; ++i) {
                        const auto x = static_cast<std::int64_t>(i % ow), y = static_cast<std::int64_t>(i / ow);
                        const auto xx = static_cast<std::int64_t>(static_cast<std::uint64_t>(j.fx0) +
                                                                  static_cast<std::uint64_t>(j.fb) * y +
                                                                  static_cast<std::uint64_t>(j.fa) * x);
                        const auto yy = static_cast<std::int64_t>(static_cast<std::uint64_t>(j.fy0) +
                                                                  static_cast<std::uint64_t>(j.fe) * y +
                                                                  static_cast<std::uint64_t>(j.fd) * x);
                        const std::int64_t sx = xx >> 16, sy = yy >> 16;
                        const std::uint8_t* from = fill;
                        if (sx >= 0 && sx < std::int64_t{w} && sy >= 0 && sy < std::int64_t{h})
                            from = src.data() + (static_cast<std::size_t>(sy) * w + static_cast<std::size_t>(sx)) * p;
                        std::memcpy(want.data() + i * p, from, p);
                    }
                    for (const auto& [th, tw] : {std::pair{5u, 37u}, {2u, 3u}, {32u, 256u}}) {
                        std::vector<std::array<std::uint32_t, 4>> tiles;
                        for (std::uint32_t y0 = 0; y0 < oh; y0 += th)
                            for (std::uint32_t x0 = 0; x0 < ow; x0 += tw)
                                tiles.push_back({y0, std::min(oh, y0 + th), x0, std::min(ow, x0 + tw)});
                        std::vector<std::uint8_t> got(n + 64, 0xEE), base(n + 64, 0xEE);
                        RotateCounts cg, cb;
                        for (auto t = tiles.rbegin(); t != tiles.rend(); ++t) {
                            const auto [y0, y1, x0, x1] = *t;
                            const RotateCounts r = wide(j, y0, y1, x0, x1, total, got.data());
                            const RotateCounts s = rotate_rows().nearest_tile(j, y0, y1, x0, x1, total, base.data());
                            ASSERT_EQ(r.blocks, s.blocks) << m.name << " tile " << y0 << "," << x0;
                            ASSERT_EQ(r.tail, s.tail) << m.name << " tile " << y0 << "," << x0;
                            cg.blocks += r.blocks, cb.blocks += s.blocks;
                        }
                        const std::string where = std::string(m.name) + " p=" + std::to_string(p) + " src " +
                                                  std::to_string(w) + "x" + std::to_string(h) + " out " +
                                                  std::to_string(ow) + "x" + std::to_string(oh) + " tiles " +
                                                  std::to_string(th) + "x" + std::to_string(tw);
                        for (std::size_t i = 0; i < want.size(); ++i)
                            ASSERT_EQ(got[i], want[i]) << where << " byte " << i << " (pixel " << i / p << ")";
                        ASSERT_TRUE(base == want) << where;
                    }
                }
        }
}

struct Coefficients {
    const char* name;
    TransformMap map;
    double a[8];
    double qx[4], qy[4];
};

// Affine zooms, turns, shears and mirrors; perspectives whose denominator
// crosses zero inside the row (the horizon: +0, -0, signs flipping, huge
// quotients, quotients that are whole numbers); quads and mesh quads; coefficients so large that positions are
// infinite or NaN (NaN positions take source pixel 0, as the CPU converts them).
std::vector<Coefficients> transform_maps(double w, double h) {
    const double inf = INFINITY;
    return {
        {"affine zoom", TransformMap::Affine, {0.23, 0.01, 1.2, -0.005, 0.31, 0.7}, {}, {}},
        {"affine turn", TransformMap::Affine, {0.866, 0.5, -3.0, -0.5, 0.866, 4.0}, {}, {}},
        {"affine mirror", TransformMap::Affine, {-0.8, 0.0, w + 3.0, 0.0, 0.9, 0.25}, {}, {}},
        {"affine shear", TransformMap::Affine, {1.7, 0.4, -9.0, -0.15, 1.05, -2.5}, {}, {}},
        {"affine huge", TransformMap::Affine, {1e307, 1e307, 0.0, -1e308, 3e307, 0.0}, {}, {}},
        {"affine nan", TransformMap::Affine, {inf, 0.0, -inf, 0.0, 0.0, 1.0}, {}, {}},
        {"perspective mild", TransformMap::Perspective, {0.9, 0.1, 1.0, -0.05, 1.1, 0.5, 0.002, -0.001}, {}, {}},
        {"perspective horizon", TransformMap::Perspective, {1.0, 0.2, -2.0, 0.1, 0.9, 1.0, -0.1, 0.0}, {}, {}},
        {"perspective plus zero", TransformMap::Perspective, {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, -2.0}, {}, {}},
        {"perspective steep", TransformMap::Perspective, {3.0, -1.0, 5.0, 0.5, 2.0, -1.0, -0.4, 0.3}, {}, {}},
        // Numerators exact multiples of the denominator: quotients exactly 3
        // and 1, exactly the source's width (outside), where
        // an approximate quotient would fall on either side of the integer.
        {"perspective whole", TransformMap::Perspective, {0.75, 0.375, 3.0, 0.25, 0.125, 1.0, 0.25, 0.125}, {}, {}},
        {"perspective width", TransformMap::Perspective, {0.25 * w, 0.125 * w, w, 0.0, 0.0, 0.0, 0.25, 0.125}, {}, {}},
        // Denominators through zero, X = 0 / den (+0 or -0, both pixel 0), Y
        // exactly the last row.
        {"perspective last row", TransformMap::Perspective,
         {0.0, 0.0, 0.0, -0.25 * (h - 1), -0.125 * (h - 1), h - 1, -0.25, -0.125}, {}, {}},
        // The smallest negative numerator over denominators of 2.5 and more:
        // X underflows to -0, pixel 0.
        {"perspective underflow", TransformMap::Perspective, {0.0, 0.0, -5e-324, 0.0, 0.0, 0.0, 0.0, 3.0}, {}, {}},
        {"perspective huge", TransformMap::Perspective, {1e308, 1e308, 0.0, 1e300, -1e308, 0.0, 1e-300, 1e-300}, {}, {}},
        {"quad", TransformMap::Quad, {}, {0.5, 0.9, 0.1, 0.003}, {-1.0, -0.05, 1.1, 0.002}},
        {"quad mirror", TransformMap::Quad, {}, {w, -1.1, 0.0, 0.01}, {h, 0.0, -0.9, -0.01}},
        {"mesh quad", TransformMap::MeshQuad, {}, {0.5, 0.9, 0.1, 0.003}, {-1.0, -0.05, 1.1, 0.002}},
    };
}

// The transform rows against their per-pixel definitions: every map, pixel size
// and miss rule, ranges of many widths written into the middle of a row of
// guard bytes (nothing outside the range changes; "keep" pixels keep the guard
// byte), and the 128-bit rows' counts.
TEST(SimdNearestRowsAvx512, TransformRowsEqualTheirDefinitions) {
    const TransformRows* wide = avx512_transform_rows();
    if (wide == nullptr) GTEST_SKIP() << "no AVX-512 with byte permutes";
    std::mt19937 g(207);
    const std::uint8_t fill[4] = {3, 4, 5, 6};
    const std::uint8_t zero[4] = {0, 0, 0, 0};
    for (std::size_t p = 1; p <= 4; ++p)
        for (const auto& [w, h] : SOURCES) {
            const std::vector<std::uint8_t> src = random_bytes(g, std::size_t{w} * h * p);
            const PageEndBytes guarded(src.size());
            std::memcpy(guarded.data(), src.data(), src.size());
            for (const Coefficients& c : transform_maps(w, h))
                for (const TransformMiss miss : {TransformMiss::Fill, TransformMiss::Zero, TransformMiss::Keep})
                    for (const std::uint32_t n : {1u, 5u, 7u, 15u, 16u, 17u, 33u, 70u}) {
                        TransformRowJob j{};
                        j.map = c.map;
                        std::memcpy(j.a, c.a, sizeof j.a);
                        std::memcpy(j.qx, c.qx, sizeof j.qx);
                        std::memcpy(j.qy, c.qy, sizeof j.qy);
                        j.src = guarded.data(), j.width = w, j.height = h, j.pixel = p, j.fill = fill, j.miss = miss;
                        const std::int64_t ox = c.map == TransformMap::MeshQuad ? 4 : 0;
                        const std::int64_t oy = c.map == TransformMap::MeshQuad ? 2 : 0;
                        for (std::uint32_t y = 0; y < 9; y += 2) {
                            const std::uint32_t x0 = 5 + y;
                            std::vector<std::uint8_t> got((x0 + n + 8) * p, 0xEE);
                            std::vector<std::uint8_t> want = got, base = got;
                            for (std::uint32_t x = x0; x < x0 + n; ++x) {
                                double X, Y;
                                const bool ok = transform_position(j, x, y, ox, oy, X, Y);
                                const std::int64_t i = position_index(X), k = position_index(Y);
                                const std::uint8_t* from = miss == TransformMiss::Fill   ? fill
                                                           : miss == TransformMiss::Zero ? zero
                                                                                         : nullptr;
                                if (ok && i >= 0 && i < std::int64_t{w} && k >= 0 && k < std::int64_t{h})
                                    from = src.data() + (static_cast<std::size_t>(k) * w + static_cast<std::size_t>(i)) * p;
                                if (from != nullptr) std::memcpy(want.data() + std::size_t{x} * p, from, p);
                            }
                            const TransformCounts r = wide->nearest(j, y, ox, oy, x0, x0 + n, got.data() + x0 * p);
                            const TransformCounts s =
                                transform_rows().nearest(j, y, ox, oy, x0, x0 + n, base.data() + x0 * p);
                            const std::string where = std::string(c.name) + " p=" + std::to_string(p) + " src " +
                                                      std::to_string(w) + "x" + std::to_string(h) + " n=" +
                                                      std::to_string(n) + " y=" + std::to_string(y) +
                                                      " miss=" + std::to_string(static_cast<int>(miss));
                            ASSERT_EQ(r.blocks, s.blocks) << where;
                            ASSERT_EQ(r.tail, s.tail) << where;
                            for (std::size_t b = 0; b < want.size(); ++b)
                                ASSERT_EQ(got[b], want[b]) << where << " byte " << b << " (pixel " << b / p << ")";
                            ASSERT_TRUE(base == want) << where;
                        }
                    }
        }
}

}  // namespace
}  // namespace nearest_rows_avx512_test
