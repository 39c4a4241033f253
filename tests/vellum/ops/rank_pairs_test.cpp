// The fixed-network medians of 5 x 5 and 7 x 7 against sorted windows: pixels of 1
// to 4 bytes, widths below one block of 64 samples and tails of many lengths,
// images shorter than the window, ranges of rows of odd length (the spare row) and
// ranges that start and end inside the image, on every level the processor
// offers; only the range's rows are written.
#include "vellum/ops/rank_pairs.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"

namespace {

namespace rf = vellum::ops::rank_filter;
using pictor::cpu::Level;

// Restores the top processor level when the test ends by any path, including an ASSERT that
// returns early, so the cap set inside the loop does not carry over into later tests in the same
// binary.
struct RankPairsLevel {
    ~RankPairsLevel() { pictor::cpu::cap_level_for_tests(Level::X86_64_V4); }
};

// Brute-force reference median: for each pixel and channel it gathers the size × size window with
// coordinates clamped to the image, so edges repeat their border samples. On an image shorter than
// the window, for example h = 1, every dy reads row 0.
std::vector<std::uint8_t> sorted_windows(const std::vector<std::uint8_t>& src, std::uint32_t w, std::uint32_t h,
                                         std::size_t ch, std::uint32_t size) {
    std::vector<std::uint8_t> out(src.size());
    // For size 5, half is 2 and dy, dx run from -2 to 2; the signed type keeps y + dy below zero
    // before the clamp.
    const std::int64_t half = size / 2;
    std::vector<std::uint8_t> window;
    for (std::int64_t y = 0; y < h; ++y)
        for (std::int64_t x = 0; x < w; ++x)
            for (std::size_t c = 0; c < ch; ++c) {
                window.clear();
                for (std::int64_t dy = -half; dy <= half; ++dy)
                    for (std::int64_t dx = -half; dx <= half; ++dx) {
                        const std::int64_t yy = std::clamp<std::int64_t>(y + dy, 0, h - 1);
                        const std::int64_t xx = std::clamp<std::int64_t>(x + dx, 0, w - 1);
                        window.push_back(
                            src[(static_cast<std::size_t>(yy) * w + static_cast<std::size_t>(xx)) * ch + c]);
                    }
                // nth_element only partitions the window, but that puts the middle element in
                // place: index 12 of 25 samples or 24 of 49, the same rank the test passes to
                // median_rows_fixed.
                std::nth_element(window.begin(), window.begin() + window.size() / 2, window.end());
                out[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * ch + c] =
                    window[window.size() / 2];
            }
    return out;
}

// Only the exact medians of 5 × 5 (rank 12) and 7 × 7 (rank 24) have a fixed network; neighbouring
// ranks, other sizes and the 1 × 1 window are all refused.
TEST(RankPairs, ServesTheMediansOfFiveAndSeven) {
    EXPECT_TRUE(rf::has_median_pair(5, 12));
    EXPECT_TRUE(rf::has_median_pair(7, 24));
    for (const auto& [size, rank] : {std::pair{3u, 4u}, {5u, 11u}, {5u, 13u}, {7u, 12u}, {9u, 40u}, {1u, 0u}})
        EXPECT_FALSE(rf::has_median_pair(size, static_cast<std::size_t>(rank))) << size << " " << rank;
}

TEST(RankPairs, MediansEqualSortedWindowsAtEveryLevel) {
    RankPairsLevel restore;
    std::mt19937 rng(21);
    // Widths run from 1 to past one and two blocks of 64 samples, with tails of varied length;
    // heights from 1 up to 9 include images shorter than either window.
    const std::pair<std::uint32_t, std::uint32_t> shapes[] = {{1, 1},  {3, 2},  {21, 1},  {22, 5},
                                                              {64, 3}, {65, 7}, {100, 9}, {129, 4}};
    for (const Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        for (const std::uint32_t size : {5u, 7u})
            for (std::size_t ch = 1; ch <= 4; ++ch)
                for (const auto& [w, h] : shapes) {
                    SCOPED_TRACE("level " + std::to_string(static_cast<int>(cap)) + " size " + std::to_string(size) +
                                 " ch " + std::to_string(ch) + " " + std::to_string(w) + "x" + std::to_string(h));
                    std::vector<std::uint8_t> src(std::size_t{w} * h * ch);
                    // Runs of equal samples and the byte's ends beside noise.
                    for (auto& b : src) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? (rng() % 2) * 255 : rng());
                    const std::vector<std::uint8_t> want = sorted_windows(src, w, h, ch, size);
                    // Equals size * size / 2: 12 for 5 and 24 for 7, matching the middle index
                    // sorted_windows takes.
                    const std::size_t rank = std::size_t{size} * size / 2;
                    // The whole image as one range, then as ranges of one and two rows
                    // from odd starts: each writes its rows only.
                    std::vector<std::uint8_t> out(src.size(), 0xA5);
                    rf::median_rows_fixed(src.data(), w, h, ch, size, rank, out.data(), 0, h);
                    EXPECT_EQ(out, want);
                    const std::size_t row_bytes = std::size_t{w} * ch;
                    for (std::size_t y0 = 0; y0 < h; y0 += 3) {
                        // Even starts give a one-row range and odd starts a two-row range, clamped
                        // to h. For h = 7 the ranges are 0..1, 3..5 and 6..7.
                        const std::size_t y1 = std::min<std::size_t>(h, y0 + 1 + y0 % 2);
                        // Filled with 0xA5 so that any byte the call writes outside its rows shows
                        // up in the check below.
                        std::vector<std::uint8_t> part(src.size(), 0xA5);
                        rf::median_rows_fixed(src.data(), w, h, ch, size, rank, part.data(), y0, y1);
                        for (std::size_t y = 0; y < h; ++y) {
                            const auto row = part.begin() + static_cast<std::ptrdiff_t>(y * row_bytes);
                            if (y >= y0 && y < y1)
                                EXPECT_TRUE(std::equal(row, row + static_cast<std::ptrdiff_t>(row_bytes),
                                                       want.begin() + static_cast<std::ptrdiff_t>(y * row_bytes)))
                                    << "row " << y << " of range " << y0 << ".." << y1;
                            else
                                EXPECT_TRUE(std::all_of(row, row + static_cast<std::ptrdiff_t>(row_bytes),
                                                        [](std::uint8_t v) { return v == 0xA5; }))
                                    << "row " << y << " written outside range " << y0 << ".." << y1;
                        }
                    }
                }
    }
}

}  // namespace
