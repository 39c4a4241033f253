#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows_avx2.hpp"
#include "vellum/compute/pool_simd/ops/kernels/rank_bisect_rows_avx512.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/ops/kernels/avx512_rows.hpp"

namespace {

using namespace vellum::compute::pool_simd::ops::kernels;

struct BisectRowSet {
    std::string name;
    const RankBisectRows* rows;
};

std::vector<BisectRowSet> bisect_row_sets() {
    std::vector<BisectRowSet> s = {{"scalar", &scalar_rank_bisect_rows()}};
#if VELLUM_HAS_VECTOR_RANK_BISECT_ROWS
#if defined(__x86_64__)
    if (pictor::cpu::has_sse41()) s.push_back({"vector", &vector_rank_bisect_rows()});
#else
    s.push_back({"vector", &vector_rank_bisect_rows()});
#endif
#endif
    if (pictor::cpu::at_least(pictor::cpu::Level::X86_64_V3)) s.push_back({"avx2", &avx2_rank_bisect_rows()});
    if (avx512_vbmi_processor()) s.push_back({"avx512", &avx512_rank_bisect_rows()});
    return s;
}

// Window rows of `size` padded rows (each `width + size - 1` pixels of `ch`
// bytes) drawn from a few values or from all 256, the output byte by byte from a
// sort of its window, and each set run into a buffer with guard bytes.
struct BisectCase {
    std::uint32_t size;
    std::size_t ch, width;
    int spread;  // distinct values: 3 (ties everywhere) or 256
};

std::vector<std::uint8_t> sorted_window(const std::vector<std::vector<std::uint8_t>>& rows, std::uint32_t size,
                                        std::size_t ch, std::size_t i) {
    std::vector<std::uint8_t> w;
    for (std::uint32_t r = 0; r < size; ++r)
        for (std::uint32_t dx = 0; dx < size; ++dx) w.push_back(rows[r][i + dx * ch]);
    std::sort(w.begin(), w.end());
    return w;
}

// Every set gives each byte of a sort of its window, at the two ends, the middle
// and random ranks; rows of whole and partial 16- and 64-byte blocks, 1 to 4
// bytes a pixel; nothing past the row is written.
TEST(SimdRankBisectRows, EachByteIsTheSampleOfItsRank) {
    std::mt19937 g(41);
    const BisectCase cases[] = {{9, 1, 1, 256},  {9, 1, 16, 3},   {9, 3, 7, 256},   {11, 2, 33, 256},
                                {11, 4, 16, 3},  {13, 1, 65, 256}, {13, 3, 22, 256}, {15, 1, 64, 256},
                                {15, 4, 17, 256}, {15, 2, 100, 3}, {9, 4, 130, 256}, {15, 3, 1, 3}};
    for (const BisectCase& c : cases) {
        const std::size_t n = std::size_t{c.size} * c.size, row_bytes = c.width * c.ch;
        const std::size_t padded = row_bytes + (c.size - 1) * c.ch;
        std::vector<std::vector<std::uint8_t>> rows(c.size, std::vector<std::uint8_t>(padded));
        const std::uint8_t few[3] = {0, 127, 255};
        for (auto& row : rows)
            for (auto& b : row) b = c.spread == 256 ? static_cast<std::uint8_t>(g()) : few[g() % 3];
        std::vector<const std::uint8_t*> ptrs;
        for (const auto& row : rows) ptrs.push_back(row.data());
        const std::size_t ranks[] = {0, n / 2, n - 1, g() % n, 1};
        for (const std::size_t rank : ranks) {
            std::vector<std::uint8_t> want(row_bytes);
            for (std::size_t i = 0; i < row_bytes; ++i) want[i] = sorted_window(rows, c.size, c.ch, i)[rank];
            for (const auto& set : bisect_row_sets()) {
                std::vector<std::uint8_t> out(row_bytes + 3, 0xA5);
                set.rows->select(ptrs.data(), c.size, c.ch, row_bytes, rank, out.data());
                for (std::size_t i = 0; i < row_bytes; ++i)
                    ASSERT_EQ(out[i], want[i]) << set.name << " size " << c.size << " ch " << c.ch << " width "
                                               << c.width << " rank " << rank << " byte " << i;
                for (std::size_t i = row_bytes; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << set.name;
            }
        }
    }
}

// The value range's ends: windows of only 0 and 255 (the first halving's split
// at 127 and the last at 254) and a window holding every value once at a rank
// that lands on each of them.
TEST(SimdRankBisectRows, TheValueRangeEndsAndEveryValue) {
    const std::uint32_t size = 15;
    const std::size_t n = 225, padded = 16 + size - 1;
    std::vector<std::vector<std::uint8_t>> rows(size, std::vector<std::uint8_t>(padded));
    // Window of output byte i: columns i .. i + 14 of the rows; sample value
    // (r * 15 + column) mod 256 keeps each window's values distinct.
    for (std::uint32_t r = 0; r < size; ++r)
        for (std::size_t x = 0; x < padded; ++x) rows[r][x] = static_cast<std::uint8_t>((r * 17 + x * 3 + 30) % 256);
    std::vector<const std::uint8_t*> ptrs;
    for (const auto& row : rows) ptrs.push_back(row.data());
    for (const auto& set : bisect_row_sets())
        for (std::size_t rank = 0; rank < n; rank += 7) {
            std::uint8_t out[16];
            set.rows->select(ptrs.data(), size, 1, 16, rank, out);
            for (std::size_t i = 0; i < 16; ++i)
                ASSERT_EQ(out[i], sorted_window(rows, size, 1, i)[rank]) << set.name << " rank " << rank;
        }
    std::vector<std::vector<std::uint8_t>> ends(size, std::vector<std::uint8_t>(padded));
    for (std::uint32_t r = 0; r < size; ++r)
        for (std::size_t x = 0; x < padded; ++x) ends[r][x] = (r + x) % 3 == 0 ? 255 : 0;
    std::vector<const std::uint8_t*> eptrs;
    for (const auto& row : ends) eptrs.push_back(row.data());
    for (const auto& set : bisect_row_sets())
        for (const std::size_t rank : {std::size_t{0}, std::size_t{149}, std::size_t{150}, std::size_t{224}}) {
            std::uint8_t out[16];
            set.rows->select(eptrs.data(), size, 1, 16, rank, out);
            for (std::size_t i = 0; i < 16; ++i)
                ASSERT_EQ(out[i], sorted_window(ends, size, 1, i)[rank]) << set.name << " rank " << rank;
        }
}

}  // namespace
