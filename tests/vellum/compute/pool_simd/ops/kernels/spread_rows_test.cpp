/*
 * Checks that each spread row set's `move` gathers whole pixels through an index map, as `out`
 * pixel i = `src` pixel `map[i]`. It also checks that the per-call counts of full 16-byte groups
 * and tail pixels add up across the calls. Row sets are chosen as in the other kernel tests. The
 * work is split into growing spans so that span starts fall both on and off group boundaries.
 */
#include "vellum/compute/pool_simd/ops/kernels/spread_rows.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

std::vector<std::pair<std::string, const SpreadRows*>> spread_row_sets() {
    std::vector<std::pair<std::string, const SpreadRows*>> s = {{"scalar", &scalar_spread_rows()}};
#if VELLUM_HAS_VECTOR_SPREAD_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.emplace_back("vector", &vector_spread_rows());
#else
    s.emplace_back("vector", &vector_spread_rows());
#endif
#endif
    return s;
}

// Result pixel i is source pixel map[i], for every pixel size and a table of
// pixel counts around the group sizes, moved in spans of 1, 2, 3 ... groups;
// guard bytes after the result stay untouched.
TEST(SimdSpreadRows, MovesEqualTheMap) {
    std::mt19937 g(56);
    for (const auto& [name, rows] : spread_row_sets())
        for (std::size_t p = 1; p <= 4; ++p)
            for (const std::uint64_t total : {1u, 3u, 4u, 5u, 8u, 15u, 16u, 17u, 33u, 100u}) {
                std::vector<std::uint8_t> src(total * p);
                for (auto& b : src) b = static_cast<std::uint8_t>(g());
                std::vector<std::uint32_t> map(total);
                // Map entries may repeat and may point anywhere in [0, `total`).
                for (auto& m : map) m = static_cast<std::uint32_t>(g() % total);
                // Pixels per 16-byte group: p=1 gives 16, p=2 gives 8, p=3 gives 5 and p=4 gives
                // 4.
                const std::size_t k = 16 / p;
                // The 16 extra guard bytes catch any group store that runs past the last pixel.
                std::vector<std::uint8_t> out(total * p + 16, 0xEE);
                SpreadCounts sum;
                // Each span is `step * k` pixels, with `step` growing by one. For p=4 and
                // `total`=33 the spans are [0,4), [4,12), [12,24) and [24,33).
                for (std::uint64_t i = 0, step = 1; i < total; i += step * k, ++step) {
                    // `out` is the whole row. Positions are absolute, since the check reads `out[i
                    // * p]` directly.
                    const auto c = rows->move(src.data(), map.data(), p, i, std::min<std::uint64_t>(i + step * k, total),
                                              total, out.data());
                    sum.blocks += c.blocks, sum.tail += c.tail;
                }
                const std::string where = name + " p=" + std::to_string(p) + " n=" + std::to_string(total);
                for (std::uint64_t i = 0; i < total; ++i)
                    for (std::size_t b = 0; b < p; ++b) EXPECT_EQ(out[i * p + b], src[map[i] * p + b]) << where;
                // In that 33-pixel case the spans hold 1, 2, 3 and 2 full groups, which is 8 =
                // 33/4, leaving a tail of 1 = 33%4.
                EXPECT_EQ(sum.blocks, total / k) << where;
                EXPECT_EQ(sum.tail, total % k) << where;
                for (std::size_t b = total * p; b < out.size(); ++b) EXPECT_EQ(out[b], 0xEE) << where;
            }
}

}  // namespace
