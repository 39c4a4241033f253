#include "vellum/compute/pool_simd/ops/kernels/rotate_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "../../affine_maps.hpp"
#include "../../page_end_bytes.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

using PageEndBytes = vellum::test::PageEndBytes;

using Map = vellum::test::AffineMap;

// The 512-bit bilinear rows against the 128-bit ones (which equal the CPU's
// scalar form, rotate_rows_test.cpp): 8-bit pixels of 1 to 4 bytes, each
// position rule, sources of odd sizes whose last byte ends at an unreadable
// page, every row walked in consecutive ranges of 1 to 70 pixels (partial
// groups of sixteen, spans cut anywhere), guard bytes after the result, and
// the tile walk's counts.
TEST(SimdRotateRowsAvx512, BilinearRowsEqualThe128BitRows) {
    const RotateRows* wide = avx512_rotate_rows();
    if (wide == nullptr) GTEST_SKIP() << "no AVX-512 with byte permutes";
    const RotateRows& base = rotate_rows();
    std::mt19937 g(512);
    for (std::size_t p = 1; p <= 4; ++p)
        for (const auto& [w, h] : {std::pair{151u, 37u}, {64u, 9u}, {9u, 3u}}) {
            std::vector<std::uint8_t> src(std::size_t{w} * h * p);
            for (auto& v : src) {
                const auto r = g();
                v = r % 4 == 0 ? 0 : r % 4 == 1 ? 255 : static_cast<std::uint8_t>(r >> 8);
            }
            const PageEndBytes guarded(src.size());
            std::memcpy(guarded.data(), src.data(), src.size());
            const std::uint8_t fill[4] = {11, 22, 33, 44};
            for (const Map& m : vellum::test::affine_maps(w, h, false))
                for (int rule = 0; rule < 3; ++rule) {
                    RotateRowJob j{};
                    j.a = m.a, j.b = m.b, j.c = m.c, j.d = m.d, j.e = m.e, j.f = m.f;
                    j.src = guarded.data(), j.width = w, j.height = h, j.pixel = p, j.fill = fill;
                    j.samples = RotateSamples::Bytes;
                    j.pa = rule == 1;
                    j.transform = rule == 2;
                    const std::uint32_t ow = w + 47, oh = h + 8;
                    j.out_w = ow;
                    const std::size_t row_bytes = std::size_t{ow} * p, n = row_bytes * oh;
                    std::vector<std::uint8_t> want(n + 64, 0xEE), got(n + 64, 0xEE);
                    // The ranges walked from the last to the first: a write past
                    // a range's end lands on pixels already written.
                    std::vector<std::array<std::uint32_t, 3>> ranges;
                    std::uint32_t len = 1 + static_cast<std::uint32_t>(p);
                    for (std::uint32_t y = 0; y < oh; ++y)
                        for (std::uint32_t x = 0; x < ow; len = len % 70 + 1) {
                            const std::uint32_t x1 = ow - x < len ? ow : x + len;
                            ranges.push_back({y, x, x1});
                            x = x1;
                        }
                    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
                        const auto [y, x, x1] = *r;
                        const auto cw = base.bilinear(j, y, x, x1, want.data() + y * row_bytes);
                        const auto cg = wide->bilinear(j, y, x, x1, got.data() + y * row_bytes);
                        ASSERT_EQ(cg.blocks, cw.blocks);
                        ASSERT_EQ(cg.tail, cw.tail);
                    }
                    const std::string where = std::string(m.name) + " p=" + std::to_string(p) + " " +
                                              std::to_string(w) + "x" + std::to_string(h) +
                                              " rule=" + std::to_string(rule);
                    for (std::size_t i = 0; i < want.size(); ++i)
                        ASSERT_EQ(got[i], want[i]) << where << " byte " << i << " (row " << i / row_bytes
                                                   << ", pixel " << i % row_bytes / p << ")";
                    // The tile walk: same bytes and counts.
                    std::vector<std::uint8_t> tiled(n + 64, 0xEE);
                    std::uint64_t blocks = 0, want_blocks = 0;
                    for (std::uint32_t y0 = 0; y0 < oh; y0 += 5)
                        for (std::uint32_t x0 = 0; x0 < ow; x0 += 37) {
                            const std::uint32_t y1 = std::min(oh, y0 + 5), x1 = std::min(ow, x0 + 37);
                            blocks += wide->bilinear_tile(j, y0, y1, x0, x1, tiled.data(), row_bytes).blocks;
                            want_blocks += base.bilinear_tile(j, y0, y1, x0, x1, want.data(), row_bytes).blocks;
                        }
                    EXPECT_EQ(blocks, want_blocks) << where;
                    EXPECT_TRUE(tiled == want) << where;
                }
        }
}

// "I" and "F" samples are not the 512-bit rows' work: they run the 128-bit rows
// unchanged.
TEST(SimdRotateRowsAvx512, NumberSamplesRunThe128BitRows) {
    const RotateRows* wide = avx512_rotate_rows();
    if (wide == nullptr) GTEST_SKIP() << "no AVX-512 with byte permutes";
    std::vector<float> src(40 * 11);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<float>(i) * 0.37f - 20.0f;
    const float fill = -1.5f;
    RotateRowJob j{};
    j.a = 0.8, j.b = 0.3, j.c = 1.0, j.d = -0.3, j.e = 0.8, j.f = 4.0;
    j.src = reinterpret_cast<const std::uint8_t*>(src.data()), j.width = 40, j.height = 11, j.pixel = 4;
    j.fill = reinterpret_cast<const std::uint8_t*>(&fill), j.out_w = 50;
    j.samples = RotateSamples::Float;
    std::vector<std::uint8_t> want(50 * 4), got(50 * 4);
    for (std::uint32_t y = 0; y < 13; ++y) {
        rotate_rows().bilinear(j, y, 0, 50, want.data());
        wide->bilinear(j, y, 0, 50, got.data());
        ASSERT_TRUE(got == want) << "row " << y;
    }
}

}  // namespace
