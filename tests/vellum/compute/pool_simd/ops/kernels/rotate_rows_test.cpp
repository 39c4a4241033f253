#include "vellum/compute/pool_simd/ops/kernels/rotate_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rotate_rows_avx512.hpp"

#include <gtest/gtest.h>

#include "tests/vellum/compute/pool_simd/quarter_turn_pixel.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "pictor/cpu_clones.hpp"
#include "../../page_end_bytes.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

struct RotateRowSet {
    std::string name;
    const RotateRows* rows;
};

std::vector<RotateRowSet> rotate_row_sets() {
    std::vector<RotateRowSet> s = {{"scalar", &scalar_rotate_rows()}};
#if VELLUM_HAS_VECTOR_ROTATE_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.push_back({"vector", &vector_rotate_rows()});
#else
    s.push_back({"vector", &vector_rotate_rows()});
#endif
#endif
    // The 512-bit bilinear rows where the processor has them.
    if (const RotateRows* wide = avx512_rotate_rows()) s.push_back({"avx512", wide});
    return s;
}

std::int64_t fix16(double v) { return static_cast<std::int64_t>(std::floor(std::fma(v, 65536.0, 0.5))); }

RotateRowJob job_of(double angle_deg, double cx, double cy, std::uint32_t w, std::uint32_t h, std::size_t p,
                    std::uint32_t ow, const std::vector<std::uint8_t>& src, const std::uint8_t* fill) {
    const double t = angle_deg * -0.017453292519943295;
    RotateRowJob j{};
    j.a = std::cos(t), j.b = std::sin(t), j.d = -std::sin(t), j.e = j.a;
    j.c = (j.a * -cx + j.b * -cy) + cx;
    j.f = (j.d * -cx + j.e * -cy) + cy;
    j.fa = fix16(j.a), j.fb = fix16(j.b), j.fd = fix16(j.d), j.fe = fix16(j.e);
    j.fx0 = fix16((j.a * 0.5 + j.c) + j.b * 0.5);
    j.fy0 = fix16((j.d * 0.5 + j.f) + j.e * 0.5);
    j.src = src.data(), j.width = w, j.height = h, j.pixel = p, j.out_w = ow, j.fill = fill;
    j.samples = RotateSamples::Bytes;
    return j;
}

// The nearest result from its definition: one 16.16 position per pixel.
std::vector<std::uint8_t> nearest_model(const RotateRowJob& j, std::uint32_t oh) {
    std::vector<std::uint8_t> out(std::size_t{j.out_w} * oh * j.pixel);
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < j.out_w; ++x) {
            const std::int64_t xx = j.fx0 + j.fb * y + j.fa * x, yy = j.fy0 + j.fe * y + j.fd * x;
            const std::uint8_t* from = j.fill;
            if (xx >= 0 && yy >= 0 && (xx >> 16) < j.width && (yy >> 16) < j.height)
                from = j.src + (static_cast<std::size_t>(yy >> 16) * j.width + static_cast<std::size_t>(xx >> 16)) * j.pixel;
            std::memcpy(&out[(std::size_t{y} * j.out_w + x) * j.pixel], from, j.pixel);
        }
    return out;
}

// The 8-bit bilinear result from its definition (half-pixel shift and clamp, or
// none for "PA"; three fused steps per channel; truncated bytes).
std::vector<std::uint8_t> bilinear_model(const RotateRowJob& j, std::uint32_t oh) {
    std::vector<std::uint8_t> out(std::size_t{j.out_w} * oh * j.pixel);
    const double w = j.width, h = j.height;
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < j.out_w; ++x) {
            const double u = x + 0.5, v = y + 0.5;
            double xs = j.c + std::fma(j.a, u, j.b * v), ys = j.f + std::fma(j.d, u, j.e * v);
            std::uint8_t* d = &out[(std::size_t{y} * j.out_w + x) * j.pixel];
            bool inside;
            if (j.pa) {
                inside = xs >= 0 && xs < w && ys >= 0 && ys < h;
            } else {
                xs -= 0.5, ys -= 0.5;
                inside = xs >= -0.5 && xs < w - 0.5 && ys >= -0.5 && ys < h - 0.5;
                xs = std::fmin(std::fmax(xs, 0.0), w - 1), ys = std::fmin(std::fmax(ys, 0.0), h - 1);
            }
            if (!inside) {
                std::memcpy(d, j.fill, j.pixel);
                continue;
            }
            const auto x0 = static_cast<std::uint32_t>(std::floor(xs)), y0 = static_cast<std::uint32_t>(std::floor(ys));
            const std::uint32_t x1 = std::min(x0 + 1, j.width - 1), y1 = std::min(y0 + 1, j.height - 1);
            const double dx = xs - std::floor(xs), dy = ys - std::floor(ys);
            for (std::size_t c = 0; c < j.pixel; ++c) {
                const auto at = [&](std::uint32_t px, std::uint32_t py) {
                    return static_cast<double>(j.src[(std::size_t{py} * j.width + px) * j.pixel + c]);
                };
                const double t = std::fma(at(x1, y0) - at(x0, y0), dx, at(x0, y0));
                const double s = std::fma(at(x1, y1) - at(x0, y1), dx, at(x0, y1));
                const double r = std::fma(s - t, dy, t);
                d[c] = !(r > 0) ? 0 : r > 255 ? 255 : static_cast<std::uint8_t>(r);
            }
        }
    return out;
}

// A table of angles, centres and sizes around the group sizes; the nearest
// kernel is also run in uneven spans of whole groups, which must not change a
// byte, and the result sits between guard bytes that must stay untouched.
TEST(SimdRotateRows, NearestAndBilinearEqualTheirDefinitions) {
    std::mt19937 g(102);
    const std::uint8_t fill[4] = {7, 8, 9, 10};
    const std::uint32_t sizes[] = {1, 2, 3, 5, 7, 8, 15, 16, 17, 33};
    const double angles[] = {30.0, 45.0, 359.9, 91.0, 200.0, -17.25};
    for (const auto& set : rotate_row_sets())
        for (std::size_t p = 1; p <= 4; ++p)
            for (const std::uint32_t w : sizes)
                for (const double angle : angles) {
                    const std::uint32_t h = 1 + (w * 7 + p) % 13;
                    std::vector<std::uint8_t> src(std::size_t{w} * h * p);
                    for (auto& b : src) b = static_cast<std::uint8_t>(g());
                    const std::uint32_t ow = w + 3, oh = h + 2;
                    RotateRowJob j = job_of(angle, w / 2.0 + 0.3, h / 2.0, w, h, p, ow, src, fill);
                    const std::size_t n = std::size_t{ow} * oh * p;
                    const std::uint64_t total = std::uint64_t{ow} * oh;
                    const std::size_t k = 16 / p;
                    std::vector<std::uint8_t> out(n + 32, 0xEE);
                    RotateCounts sum;
                    // Spans of 1, 2, 3 ... groups.
                    for (std::uint64_t i = 0, step = 1; i < total; i += step * k, ++step) {
                        const auto c = set.rows->nearest(j, i, std::min<std::uint64_t>(i + step * k, total), total,
                                                         out.data() + 16);
                        sum.blocks += c.blocks, sum.tail += c.tail;
                    }
                    const auto want = nearest_model(j, oh);
                    const std::string where = set.name + " p=" + std::to_string(p) + " w=" + std::to_string(w) +
                                              " angle=" + std::to_string(angle);
                    EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + 16)) << where;
                    EXPECT_EQ(sum.blocks, total / k) << where;
                    EXPECT_EQ(sum.tail, total % k) << where;
                    for (std::size_t b = 0; b < 16; ++b) EXPECT_EQ(out[b], 0xEE) << where;
                    for (std::size_t b = n + 16; b < out.size(); ++b) EXPECT_EQ(out[b], 0xEE) << where;

                    for (const bool pa : {false, true}) {
                        j.pa = pa;
                        std::vector<std::uint8_t> bil(n + 32, 0xEE);
                        // Each row in two ranges split at a whole group.
                        for (std::uint32_t y = 0; y < oh; ++y) {
                            std::uint8_t* row = bil.data() + 16 + std::size_t{y} * ow * p;
                            const std::uint32_t split = ow > 8 ? 8 : ow;
                            const auto c0 = set.rows->bilinear(j, y, 0, split, row);
                            const auto c1 = set.rows->bilinear(j, y, split, ow, row);
                            EXPECT_EQ(c0.blocks + c1.blocks, (ow + 7) / 8);
                        }
                        const auto bwant = bilinear_model(j, oh);
                        EXPECT_TRUE(std::equal(bwant.begin(), bwant.end(), bil.begin() + 16)) << where << " pa=" << pa;
                        for (std::size_t b = n + 16; b < bil.size(); ++b) EXPECT_EQ(bil[b], 0xEE) << where;
                    }
                }
}

// The 8-bit bilinear neighbours are read as pairs of pixels: every width from 1
// to 40 and odd heights, with turns that sample every edge (the right column's
// clamped pair, the buffer's last pixels, read from a source of exactly its own
// size), clamped and unclamped ("PA"), the whole image covered by a larger result.
TEST(SimdRotateRows, BilinearPairsAtEveryWidth) {
    std::mt19937 g(103);
    const std::uint8_t fill[4] = {1, 2, 3, 4};
    for (const auto& set : rotate_row_sets())
        for (std::size_t p = 1; p <= 4; ++p)
            for (std::uint32_t w = 1; w <= 40; ++w)
                for (const std::uint32_t h : {1u, 5u})
                    for (const double angle : {0.5, 30.0, 183.0})
                        for (const bool pa : {false, true}) {
                            std::vector<std::uint8_t> src(std::size_t{w} * h * p);
                            for (auto& b : src) b = static_cast<std::uint8_t>(g());
                            const std::uint32_t ow = w + 4, oh = h + 4;
                            RotateRowJob j = job_of(angle, w / 2.0, h / 2.0 + 0.25, w, h, p, ow, src, fill);
                            // "PA" samples unclamped: the right column meets its repeated pair.
                            j.pa = pa;
                            std::vector<std::uint8_t> out(std::size_t{ow} * oh * p + 1, 0xEE);
                            for (std::uint32_t y = 0; y < oh; ++y)
                                set.rows->bilinear(j, y, 0, ow, out.data() + std::size_t{y} * ow * p);
                            const auto want = bilinear_model(j, oh);
                            ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin()))
                                << set.name << " p=" << p << " w=" << w << " h=" << h << " angle=" << angle
                                << " pa=" << pa;
                            ASSERT_EQ(out.back(), 0xEE);
                        }
}

// The nearest path walked in tiles of random sizes, in random order: every
// width from 1 to 40 (groups of k running across row ends, images of fewer
// than k pixels), odd heights, turns whose rows leave the source on every side.
// Each tile writes only its own groups (a poisoned result checked after the
// first), the whole walk equals the model, and the groups counted are those
// of the row-major walk.
TEST(SimdRotateRows, NearestTilesEqualTheRowMajorWalk) {
    std::mt19937 g(105);
    for (const auto& set : rotate_row_sets())
        for (std::size_t p = 1; p <= 4; ++p)
            for (std::uint32_t w = 1; w <= 40; ++w)
                for (const double angle : {30.0, -117.0, 2.5}) {
                    const std::uint32_t h = 1 + 2 * ((w * 3 + p) % 7);
                    std::vector<std::uint8_t> src(std::size_t{w} * h * p);
                    for (auto& b : src) b = static_cast<std::uint8_t>(g());
                    std::uint8_t fill[4];
                    for (auto& b : fill) b = static_cast<std::uint8_t>(g());
                    const std::uint32_t ow = w + g() % 5, oh = h + g() % 4;
                    const RotateRowJob j = job_of(angle, w / 2.0 + 0.25, h / 2.0, w, h, p, ow, src, fill);
                    const std::uint64_t total = std::uint64_t{ow} * oh;
                    const std::size_t n = total * p, k = 16 / p;
                    std::vector<std::uint32_t> ys{0}, xs{0};
                    while (ys.back() < oh) ys.push_back(std::min<std::uint32_t>(oh, ys.back() + 1 + g() % 5));
                    while (xs.back() < ow) xs.push_back(std::min<std::uint32_t>(ow, xs.back() + 1 + g() % 23));
                    std::vector<std::pair<std::size_t, std::size_t>> tiles;
                    for (std::size_t b = 0; b + 1 < ys.size(); ++b)
                        for (std::size_t s = 0; s + 1 < xs.size(); ++s) tiles.push_back({b, s});
                    std::shuffle(tiles.begin(), tiles.end(), g);
                    std::vector<std::uint8_t> out(n + 16, 0xEE);
                    RotateCounts sum;
                    for (std::size_t t = 0; t < tiles.size(); ++t) {
                        const auto [b, s] = tiles[t];
                        const std::uint32_t y0 = ys[b], y1 = ys[b + 1], x0 = xs[s], x1 = xs[s + 1];
                        const auto c = set.rows->nearest_tile(j, y0, y1, x0, x1, total, out.data());
                        sum.blocks += c.blocks, sum.tail += c.tail;
                        if (t != 0) continue;
                        // Bytes of groups starting elsewhere stay poisoned.
                        for (std::uint64_t i = 0; i < total; ++i) {
                            const std::uint64_t first = i < total - total % k ? i - i % k : total - total % k;
                            const std::uint64_t fy = first / ow, fx = first % ow;
                            if (fy >= y0 && fy < y1 && fx >= x0 && fx < x1) continue;
                            for (std::size_t q = 0; q < p; ++q)
                                ASSERT_EQ(out[i * p + q], 0xEE) << set.name << " first tile wrote pixel " << i;
                        }
                    }
                    const auto want = nearest_model(j, oh);
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin()))
                        << set.name << " p=" << p << " w=" << w << " angle=" << angle;
                    for (std::size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
                    EXPECT_EQ(sum.blocks, total / k);
                    EXPECT_EQ(sum.tail, total % k);
                }
}

// The 8-bit bilinear result of any output-to-input matrix from its definition,
// under each of the three position rules: the rotation's (shifted position
// tested against [-0.5, size - 0.5), then clamped), "PA"'s (the unshifted
// position tested against [0, size) and sampled unclamped) and the affine
// transform's (the unshifted position tested, the shifted one sampled
// unclamped); neighbours clamped to the source.
std::vector<std::uint8_t> matrix_bilinear_model(const RotateRowJob& j, std::uint32_t oh) {
    std::vector<std::uint8_t> out(std::size_t{j.out_w} * oh * j.pixel);
    const double w = j.width, h = j.height;
    const auto clamp = [](std::int64_t i, std::uint32_t n) {
        return static_cast<std::size_t>(i < 0 ? 0 : i >= std::int64_t{n} ? std::int64_t{n} - 1 : i);
    };
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < j.out_w; ++x) {
            const double u = x + 0.5, v = y + 0.5;
            const double xin = j.c + std::fma(j.a, u, j.b * v), yin = j.f + std::fma(j.d, u, j.e * v);
            double xs = xin - 0.5, ys = yin - 0.5;
            bool inside;
            if (j.pa || j.transform) {
                inside = xin >= 0 && xin < w && yin >= 0 && yin < h;
                if (j.pa) xs = xin, ys = yin;
            } else {
                inside = xs >= -0.5 && xs < w - 0.5 && ys >= -0.5 && ys < h - 0.5;
                xs = std::fmin(std::fmax(xs, 0.0), w - 1), ys = std::fmin(std::fmax(ys, 0.0), h - 1);
            }
            std::uint8_t* d = &out[(std::size_t{y} * j.out_w + x) * j.pixel];
            if (!inside) {
                std::memcpy(d, j.fill, j.pixel);
                continue;
            }
            const double fx = std::floor(xs), fy = std::floor(ys);
            const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
            const std::size_t c0 = clamp(x0, j.width), c1 = clamp(x0 + 1, j.width);
            const std::size_t r0 = clamp(y0, j.height), r1 = clamp(y0 + 1, j.height);
            const double dx = xs - fx, dy = ys - fy;
            for (std::size_t c = 0; c < j.pixel; ++c) {
                const auto at = [&](std::size_t px, std::size_t py) {
                    return static_cast<double>(j.src[(py * j.width + px) * j.pixel + c]);
                };
                const double t = std::fma(at(c1, r0) - at(c0, r0), dx, at(c0, r0));
                const double s = std::fma(at(c1, r1) - at(c0, r1), dx, at(c0, r1));
                const double r = std::fma(s - t, dy, t);
                d[c] = !(r > 0) ? 0 : r > 255 ? 255 : static_cast<std::uint8_t>(r);
            }
        }
    return out;
}

enum class PositionRule { Rotate, PA, Transform };

using GuardedBytes = vellum::test::PageEndBytes;

// The tiled walk of the 8-bit bilinear path against the model: sources of every
// width from 1 to 40 and odd heights, turns and zooming affine maps whose rows
// run from the fill across the source edges into the interior and out again
// (long interior spans of one source pixel, spans ending on the last column and
// row, maps leaving the image on every side), each position rule, the result
// walked in tiles of random sizes and order, the source ending at an unreadable
// page. Each tile must write exactly its
// own pixels (checked on a poisoned result after the first tile), and the whole
// walk must equal the model: a span called interior whose pixels need a clamp,
// a fill, or an edge load gives other bytes or reads past the source.
TEST(SimdRotateRows, BilinearTilesEqualTheModelUnderEveryRule) {
    std::mt19937 g(104);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(g); };
    for (const auto& set : rotate_row_sets())
        for (std::size_t p = 1; p <= 4; ++p)
            for (std::uint32_t w = 1; w <= 40; w += (w < 12 ? 1 : 3))
                for (const PositionRule rule : {PositionRule::Rotate, PositionRule::PA, PositionRule::Transform})
                    for (int map = 0; map < 4; ++map) {
                        const std::uint32_t h = 1 + 2 * ((w * 5 + p + static_cast<std::uint32_t>(map)) % 9);
                        // Many samples at the ends of the byte range, where the
                        // interpolated values meet 0 and 255.
                        std::vector<std::uint8_t> src(std::size_t{w} * h * p);
                        for (auto& b : src) {
                            const auto r = g();
                            b = r % 4 == 0 ? 0 : r % 4 == 1 ? 255 : static_cast<std::uint8_t>(r >> 8);
                        }
                        std::uint8_t fill[4];
                        for (auto& b : fill) b = static_cast<std::uint8_t>(g());
                        const GuardedBytes guarded(src.size());
                        std::memcpy(guarded.data(), src.data(), src.size());
                        RotateRowJob j{};
                        std::uint32_t ow, oh;
                        if (map < 2) {
                            // A turn about a point near the centre (the second one
                            // small, so rows stay within the source for long).
                            const double angle = map == 0 ? uniform(-180.0, 180.0) : uniform(-3.0, 3.0);
                            ow = w + 9, oh = h + 6;
                            j = job_of(angle, w / 2.0 + uniform(-1, 1), h / 2.0 + uniform(-1, 1), w, h, p, ow, src,
                                       fill);
                        } else {
                            // A zoom: many result pixels per source pixel, shifted
                            // so that the result overlaps every edge.
                            const double s = map == 2 ? uniform(0.1, 0.4) : uniform(0.4, 1.2);
                            j.src = src.data(), j.width = w, j.height = h, j.pixel = p, j.fill = fill;
                            j.samples = RotateSamples::Bytes;
                            j.a = s, j.b = uniform(-0.02, 0.02), j.c = uniform(-2.0, 1.0);
                            j.d = uniform(-0.02, 0.02), j.e = s * uniform(0.8, 1.25), j.f = uniform(-2.0, 1.0);
                            ow = std::min<std::uint32_t>(static_cast<std::uint32_t>((w + 3) / s) + 1, 240);
                            oh = std::min<std::uint32_t>(static_cast<std::uint32_t>((h + 3) / j.e) + 1, 40);
                            j.out_w = ow;
                        }
                        j.pa = rule == PositionRule::PA;
                        j.transform = rule == PositionRule::Transform;
                        // The walk reads the guarded copy, the model the vector.
                        RotateRowJob walked = j;
                        walked.src = guarded.data();
                        const std::size_t row_bytes = std::size_t{ow} * p, n = row_bytes * oh;
                        // Tile edges: rows in bands of 1 to 7, columns cut at random
                        // places (not only whole groups).
                        std::vector<std::uint32_t> ys{0}, xs{0};
                        while (ys.back() < oh) ys.push_back(std::min<std::uint32_t>(oh, ys.back() + 1 + g() % 7));
                        while (xs.back() < ow) xs.push_back(std::min<std::uint32_t>(ow, xs.back() + 1 + g() % 90));
                        std::vector<std::pair<std::size_t, std::size_t>> tiles;
                        for (std::size_t b = 0; b + 1 < ys.size(); ++b)
                            for (std::size_t s = 0; s + 1 < xs.size(); ++s) tiles.push_back({b, s});
                        std::shuffle(tiles.begin(), tiles.end(), g);
                        std::vector<std::uint8_t> out(n + 16, 0xEE);
                        std::uint64_t blocks = 0, want_blocks = 0;
                        for (std::size_t t = 0; t < tiles.size(); ++t) {
                            const auto [b, s] = tiles[t];
                            const std::uint32_t y0 = ys[b], y1 = ys[b + 1], x0 = xs[s], x1 = xs[s + 1];
                            blocks += set.rows->bilinear_tile(walked, y0, y1, x0, x1, out.data(), row_bytes).blocks;
                            want_blocks += std::uint64_t{y1 - y0} * ((x1 - x0 + 7) / 8);
                            if (t != 0) continue;
                            for (std::size_t i = 0; i < n; ++i) {
                                const std::size_t y = i / row_bytes, x = i % row_bytes / p;
                                if (y < y0 || y >= y1 || x < x0 || x >= x1) {
                                    ASSERT_EQ(out[i], 0xEE) << set.name << " first tile wrote outside, byte " << i;
                                }
                            }
                        }
                        const auto want = matrix_bilinear_model(j, oh);
                        ASSERT_TRUE(std::equal(want.begin(), want.end(), out.begin()))
                            << set.name << " p=" << p << " w=" << w << " h=" << h << " rule=" << int(rule)
                            << " map=" << map;
                        for (std::size_t i = n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
                        EXPECT_EQ(blocks, want_blocks);
                    }
}

// Quarter turns that keep the size: result (x, y) = source (W + v - 1 - y, x - u)
// at 90 degrees, (y - v, u + H - 1 - x) at 270, the fill outside; groups of
// floor(16 / p) pixels per row, the rest one by one.
TEST(SimdRotateRows, RightAnglesTakeSourceColumns) {
    const std::uint8_t fill[4] = {1, 2, 3, 4};
    for (const auto& set : rotate_row_sets())
        for (std::size_t p = 1; p <= 4; ++p)
            for (const auto& [w, h] : {std::pair{3u, 2u}, {2u, 3u}, {17u, 5u}, {5u, 17u}, {16u, 16u}, {1u, 9u}})
                for (const bool q90 : {true, false}) {
                    std::vector<std::uint8_t> src(std::size_t{w} * h * p);
                    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 13 + 5);
                    RotateRowJob j{};
                    j.src = src.data(), j.width = w, j.height = h, j.pixel = p, j.out_w = w, j.fill = fill;
                    j.quarter_90 = q90;
                    const double half_wh = (double(w) - h) * 0.5, half_hw = (double(h) - w) * 0.5;
                    j.right_u = static_cast<std::int64_t>(q90 ? std::floor(half_wh) : std::ceil(half_wh));
                    j.right_v = static_cast<std::int64_t>(q90 ? std::ceil(half_hw) : std::floor(half_hw));
                    std::vector<std::uint8_t> out(std::size_t{w} * h * p + 16, 0xEE);
                    for (std::uint32_t y = 0; y < h; ++y) {
                        const auto c = set.rows->right_angle(j, y, 0, w, out.data() + std::size_t{y} * w * p);
                        EXPECT_EQ(c.blocks, w / (16 / p));
                        EXPECT_EQ(c.tail, w % (16 / p));
                        for (std::uint32_t x = 0; x < w; ++x) {
                            for (std::size_t b = 0; b < p; ++b)
                                EXPECT_EQ(out[(std::size_t{y} * w + x) * p + b],
                                          vellum_test::quarter_turn_byte(src, fill, w, h, p, q90, j.right_u, j.right_v, x, y, b))
                                    << set.name << " " << w << "x" << h << " q90=" << q90;
                        }
                    }
                    for (std::size_t b = std::size_t{w} * h * p; b < out.size(); ++b) EXPECT_EQ(out[b], 0xEE);
                }
}

}  // namespace
