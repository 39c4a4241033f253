/*
 * Checks the offset-row kernels against a wrap-around model. Each available row set shifts a
 * random image by (ax, ay) in two ways: through its narrow form, which writes the whole image in
 * one call, and through its wide form, which is called once per output row after the test has
 * picked the source row. Both outputs must equal the model byte for byte. The counts each form
 * returns must match its 16-byte block split, and the guard bytes around the destination must keep
 * their fill.
 */
#include "vellum/compute/pool_simd/ops/kernels/offset_rows.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

struct OffsetRowSet {
    std::string name;
    const OffsetRows* rows;
};

// The scalar set is always listed. The vector set joins only when it is compiled in and, on
// x86-64, only when the processor reports SSE4.1.
std::vector<OffsetRowSet> offset_row_sets() {
    std::vector<OffsetRowSet> s = {{"scalar", &scalar_offset_rows()}};
#if VELLUM_HAS_VECTOR_OFFSET_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.push_back({"vector", &vector_offset_rows()});
#else
    s.push_back({"vector", &vector_offset_rows()});
#endif
#endif
    return s;
}

// The wrap-around definition: result pixel (x, y) is source ((x + ax) mod W, (y + ay) mod H).
std::vector<std::uint8_t> model(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h,
                                std::size_t c, std::uint64_t ax, std::uint64_t ay) {
    std::vector<std::uint8_t> out(src.size());
    // Offsets are taken modulo the size, so with W = 5 and ax = 4, output x = 2 reads source x =
    // 1.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::size_t b = 0; b < c; ++b)
                out[(std::size_t{y} * w + x) * c + b] = src[(((y + ay) % h) * w + (x + ax) % w) * c + b];
    return out;
}

// Both forms over a table of widths around 16 bytes, pixel sizes and starts,
// between guard bytes that must stay untouched; the block and tail counts.
TEST(SimdOffsetRows, WideAndNarrowFormsEqualTheWrapAround) {
    std::mt19937 g(105);
    for (const auto& set : offset_row_sets())
        for (std::size_t c = 1; c <= 4; ++c)
            for (const std::uint32_t w : {1u, 2u, 3u, 4u, 5u, 7u, 8u, 15u, 16u, 17u, 33u, 100u})
                for (const std::uint32_t h : {1u, 2u, 5u}) {
                    std::vector<std::uint8_t> src(std::size_t{w} * h * c);
                    for (auto& b : src) b = static_cast<std::uint8_t>(g());
                    const std::size_t n = std::size_t{w} * c, total = src.size();
                    // For w = 1 the three nonzero choices all collapse to 0, and for h = 1 ay is 0
                    // both times, so the smallest images repeat cases.
                    for (const std::uint64_t ax : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{w} / 2, std::uint64_t{w} - 1})
                        for (const std::uint64_t ay : {std::uint64_t{0}, std::uint64_t{h} - 1}) {
                            const auto want = model(src, w, h, c, ax, ay);
                            const std::string where = set.name + " c=" + std::to_string(c) + " " +
                                                      std::to_string(w) + "x" + std::to_string(h) +
                                                      " ax=" + std::to_string(ax);
                            std::vector<std::uint8_t> out(total + 32, 0xEE);
                            const auto nc = set.rows->narrow(src.data(), w, h, c, ax, ay, out.data() + 16);
                            EXPECT_TRUE(std::equal(want.begin(), want.end(), out.begin() + 16)) << where;
                            // Blocks count the whole image's bytes rounded up to 16: a 17x5
                            // one-byte image has 85 bytes, giving 6 blocks and a tail of 5.
                            EXPECT_EQ(nc.blocks, (total + 15) / 16) << where;
                            EXPECT_EQ(nc.tail, total % 16) << where;
                            for (std::size_t b = 0; b < 16; ++b) EXPECT_EQ(out[b], 0xEE) << where;
                            for (std::size_t b = total + 16; b < out.size(); ++b) EXPECT_EQ(out[b], 0xEE) << where;
                            if (n < 16) continue;
                            std::vector<std::uint8_t> wide(total + 32, 0xEE);
                            for (std::uint32_t y = 0; y < h; ++y) {
                                // The source row is (y + ay) mod h, and the horizontal shift is
                                // passed in bytes (ax times the pixel size). Each call fills one
                                // row of n bytes and splits n alone, so n = 17 gives 1 block and a
                                // tail of 1.
                                const auto wc = set.rows->wide_row(src.data() + ((y + ay) % h) * n, n, ax * c,
                                                                   wide.data() + 16 + y * n);
                                EXPECT_EQ(wc.blocks, n / 16) << where;
                                EXPECT_EQ(wc.tail, n % 16) << where;
                            }
                            EXPECT_TRUE(std::equal(want.begin(), want.end(), wide.begin() + 16)) << where;
                            for (std::size_t b = total + 16; b < wide.size(); ++b) EXPECT_EQ(wide[b], 0xEE) << where;
                        }
                }
}

}  // namespace
