#include "vellum/compute/pool_simd/ops/kernels/quarter_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../../page_end_bytes.hpp"
#include "vellum/compute/pool_simd/ops/kernels/geometry_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/quarter_rows_avx2.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;
using PageEndBytes = vellum::test::PageEndBytes;

constexpr std::uint8_t POISON = 0xA5;

// A source of random bytes that ends where an unreadable page begins.
struct Source {
    PageEndBytes bytes;
    explicit Source(std::size_t n, std::mt19937& g) : bytes(n) {
        for (std::size_t i = 0; i < n; ++i) bytes.data()[i] = static_cast<std::uint8_t>(g());
    }
};

struct SwapSet {
    std::string name;
    SwapBlockFn fn;
};

// The portable walk everywhere, the 256-bit and 512-bit tiles where the processor
// has them.
std::vector<SwapSet> swap_sets() {
    std::vector<SwapSet> s = {{"scalar", scalar_swap_block()}};
    if (const SwapBlockFn avx2 = avx2_swap_block()) s.push_back({"avx2", avx2});
    if (const SwapBlockFn wide = avx512_swap_block()) s.push_back({"avx512", wide});
    return s;
}

// The four axis-swapping transpose methods as (flip_x, flip_y): transpose,
// 90 degrees, 270 degrees, transverse.
constexpr bool SWAPS[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};

// Whole swaps against the scalar row kernel at every width 1 to 70, widths
// 127 to 130 (two whole bands of 64 T rows and their edges) and odd heights
// around the tile sizes (16, 32 and 64 source rows a tile), with the
// source and the result each ending at an unreadable page: a load or a store
// past either stops the test.
void whole_swaps(const SwapSet& set) {
    const SwapBlockFn swap = set.fn;
    std::mt19937 g(75);
    const std::uint32_t heights[] = {1, 3, 15, 17, 31, 33, 63, 65, 129};
    for (std::size_t p = 1; p <= 4; ++p)
        for (std::uint32_t w = 1; w <= 130; w = w == 70 ? 127 : w + 1)
            for (const std::uint32_t h : heights) {
                const std::size_t n = std::size_t{w} * h * p;
                Source src(n, g);
                for (const auto& f : SWAPS) {
                    std::vector<std::uint8_t> want(n);
                    scalar_geometry_rows().swap(src.bytes.data(), want.data(), w, h, p, f[0], f[1], 0, w);
                    PageEndBytes out(n);
                    std::memset(out.data(), POISON, n);
                    const SwapBlockJob job{src.bytes.data(), w, h, p, f[0], f[1], out.data(), std::size_t{h} * p, 0, 0};
                    // Split into uneven row ranges, as the pool's bands are.
                    for (std::uint32_t y = 0; y < w;) {
                        const std::uint32_t y1 = std::min(w, y + 1 + static_cast<std::uint32_t>(g() % 150));
                        swap(job, y, y1, 0, h);
                        y = y1;
                    }
                    ASSERT_TRUE(std::equal(want.begin(), want.end(), out.data()))
                        << set.name << " p " << p << " " << w << "x" << h << " flips " << f[0] << f[1];
                }
            }
}

TEST(SimdQuarterRows, WholeSwapsEqualTheScalarRows) {
    for (const auto& set : swap_sets()) whole_swaps(set);
}

// A range of T placed at an offset inside a larger result (the quarter turn
// that keeps the size): exactly the range's pixels are written, each with its
// source pixel; the bytes around it keep their poison.
void ranges_at_offsets(const SwapSet& set) {
    const SwapBlockFn swap = set.fn;
    std::mt19937 g(7);
    struct Case {
        std::uint32_t w, h, ty0, ty1, tx0, tx1;
        std::int64_t dx, dy;
        std::uint32_t ow, oh;
    };
    const Case cases[] = {
        {70, 67, 0, 70, 0, 67, 0, 0, 67, 70},      // whole
        {70, 67, 5, 61, 9, 66, -9, -5, 57, 56},    // cut on every side, shifted up-left
        {33, 129, 1, 32, 3, 128, 4, 0, 140, 40},   // shifted right, tall tiles
        {5, 200, 0, 5, 64, 200, -64, 3, 150, 9},   // narrow source, a column range from 64
        {65, 1, 0, 65, 0, 1, 2, 2, 4, 70},         // one source row
    };
    for (std::size_t p = 1; p <= 4; ++p)
        for (const Case& c : cases)
            for (const auto& f : SWAPS) {
                Source src(std::size_t{c.w} * c.h * p, g);
                const std::size_t row_bytes = std::size_t{c.ow} * p, n = row_bytes * c.oh;
                PageEndBytes out(n);
                std::memset(out.data(), POISON, n);
                const SwapBlockJob job{src.bytes.data(), c.w, c.h, p, f[0], f[1], out.data(), row_bytes, c.dx, c.dy};
                swap(job, c.ty0, c.ty1, c.tx0, c.tx1);
                std::vector<std::uint8_t> want(n, POISON);
                for (std::uint32_t ty = c.ty0; ty < c.ty1; ++ty)
                    for (std::uint32_t tx = c.tx0; tx < c.tx1; ++tx) {
                        const std::uint32_t sx = f[0] ? c.w - 1 - ty : ty, sy = f[1] ? c.h - 1 - tx : tx;
                        std::memcpy(want.data() + (ty + c.dy) * row_bytes + (tx + c.dx) * p,
                                    src.bytes.data() + (std::size_t{sy} * c.w + sx) * p, p);
                    }
                ASSERT_TRUE(std::equal(want.begin(), want.end(), out.data()))
                    << set.name << " p " << p << " " << c.w << "x" << c.h << " flips " << f[0] << f[1]
                    << " range " << c.ty0 << ".." << c.ty1 << " x " << c.tx0 << ".." << c.tx1;
            }
}

TEST(SimdQuarterRows, RangesLandAtTheirOffsetAndNowhereElse) {
    for (const auto& set : swap_sets()) ranges_at_offsets(set);
}

// Reversed rows against the scalar mirror at every row length 0 to 200 pixels
// (the 64-byte and 63-byte steps and every tail), between unreadable pages.
TEST(SimdQuarterRowsAvx512, ReversedRowsEqualTheScalarMirror) {
    const ReverseRowFn reverse = avx512_reverse_row();
    if (!reverse) GTEST_SKIP() << "no AVX-512 VBMI";
    std::mt19937 g(11);
    for (std::size_t p = 1; p <= 4; ++p)
        for (std::uint32_t w = 0; w <= 200; ++w) {
            const std::size_t n = std::size_t{w} * p;
            Source src(n, g);
            std::vector<std::uint8_t> want(n);
            if (n) scalar_geometry_rows().flip(src.bytes.data(), want.data(), w, 1, p, true, false, 0, 1);
            PageEndBytes out(n);
            std::memset(out.data(), POISON, n);
            reverse(src.bytes.data(), out.data(), n, p);
            ASSERT_TRUE(std::equal(want.begin(), want.end(), out.data())) << "p " << p << " w " << w;
        }
}

}  // namespace
