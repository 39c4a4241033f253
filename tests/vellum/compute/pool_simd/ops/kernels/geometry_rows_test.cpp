/*
 * Checks each available geometry row set's flip and swap kernels against a pixel-by-pixel model,
 * for pixel sizes 1 to 4, with and without a transpose and all four mirror pairs.
 * geometry_row_sets lists the scalar set, plus the vector set when it is built in and, on x86-64,
 * the processor has SSE4.1. model computes the expected image. The test drives each kernel over
 * random row bands and compares the whole result and its guard bytes.
 */
#include "vellum/compute/pool_simd/ops/kernels/geometry_rows.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

// Pairs a row set with the label used in failure messages.
struct GeometryRowSet {
    std::string name;
    const GeometryRows* rows;
};

std::vector<GeometryRowSet> geometry_row_sets() {
    std::vector<GeometryRowSet> s = {{"scalar", &scalar_geometry_rows()}};
#if VELLUM_HAS_VECTOR_GEOMETRY_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.push_back({"vector", &vector_geometry_rows()});
#else
    s.push_back({"vector", &vector_geometry_rows()});
#endif
#endif
    return s;
}

// The result of a move pixel by pixel, from the definition in geometry_rows.hpp.
std::vector<std::uint8_t> model(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h,
                                std::size_t p, bool swap, bool fx, bool fy) {
    std::vector<std::uint8_t> out(src.size());
    // A swap transposes, so the result's width is the source height: a 3x2 source gives a 2x3
    // result.
    const std::uint32_t ow = swap ? h : w, oh = swap ? w : h;
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < ow; ++x) {
            // In a swap, result y picks the source column and result x the source row, each
            // mirrored by its own flag. With w = 3, swap and fx, result (0, 0) reads source column
            // 2, row 0.
            const std::uint32_t sx = swap ? (fx ? w - 1 - y : y) : (fx ? w - 1 - x : x);
            const std::uint32_t sy = swap ? (fy ? h - 1 - x : x) : (fy ? h - 1 - y : y);
            for (std::size_t b = 0; b < p; ++b) out[(std::size_t{y} * ow + x) * p + b] = src[(std::size_t{sy} * w + sx) * p + b];
        }
    return out;
}

// Every pixel size, flip pair and a table of sizes around the tile and block
// sizes; the result is written between guard bytes, and split into row bands of
// uneven heights, which must not change a byte.
TEST(SimdGeometryRows, MovesEqualThePixelModelInsideTheirRows) {
    std::mt19937 g(75);
    const std::uint32_t sizes[] = {1, 2, 3, 4, 5, 7, 8, 15, 16, 17, 33, 40};
    for (const auto& set : geometry_row_sets())
        for (std::size_t p = 1; p <= 4; ++p)
            for (const std::uint32_t w : sizes)
                for (const std::uint32_t h : sizes) {
                    std::vector<std::uint8_t> src(std::size_t{w} * h * p);
                    for (auto& b : src) b = static_cast<std::uint8_t>(g());
                    for (int swap = 0; swap < 2; ++swap)
                        for (int f = 0; f < 4; ++f) {
                            const bool fx = f & 1, fy = f & 2;
                            const std::uint32_t oh = swap ? w : h;
                            // There are 16 guard bytes of 0xA5 on each side of the result, which
                            // is written from offset 16.
                            std::vector<std::uint8_t> dst(src.size() + 32, 0xA5);
                            const MoveRowsFn fn = swap ? set.rows->swap : set.rows->flip;
                            std::uint64_t moved = 0;
                            for (std::uint32_t y = 0; y < oh;) {
                                // Each band end moves ahead by 1 to 20 rows at random and is
                                // capped at oh. No band is empty, and together the bands cover
                                // every result row once.
                                const std::uint32_t y1 = std::min(oh, y + 1 + static_cast<std::uint32_t>(g() % 20));
                                const auto c = fn(src.data(), dst.data() + 16, w, h, p, fx, fy, y, y1);
                                // Only a swap's count is checked. Each block stands for 16 bytes
                                // and tail counts single bytes.
                                moved += c.tail + (swap ? 16 * c.blocks : 0);
                                y = y1;
                            }
                            const auto want = model(src, w, h, p, swap, fx, fy);
                            const std::string what = set.name + " p " + std::to_string(p) + " " + std::to_string(w) +
                                                     "x" + std::to_string(h) + " swap " + std::to_string(swap) +
                                                     " flips " + std::to_string(f);
                            EXPECT_TRUE(std::equal(want.begin(), want.end(), dst.begin() + 16)) << what;
                            for (std::size_t i = 0; i < 16; ++i) {
                                EXPECT_EQ(dst[i], 0xA5) << what;
                                EXPECT_EQ(dst[dst.size() - 1 - i], 0xA5) << what;
                            }
                            // A swap moves every byte once, as a whole block or alone.
                            if (swap) {
                                EXPECT_EQ(moved, src.size()) << what;
                            }
                        }
                }
}

}  // namespace
