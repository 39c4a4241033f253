// Windows of rows in 16-bit pair multiply-adds: the split weights' sums against the
// 64-bit per-column sums on random rows (tap counts even and odd, both weight
// forms, negative and zero weights, rows shorter than a block and of every tail
// length) on every level the processor offers; the sums at the ends of the 32-bit
// range; which form a window takes, and the windows the split refuses.
#include "vellum/ops/resize/pair_words.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "column_sums.hpp"
#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

namespace pw = vellum::ops::resize::pair_words;
using pictor::cpu::Level;

// Restores the processor's level when a test ends, even on a failed assertion.
struct PairWordsLevels {
    ~PairWordsLevels() { pictor::cpu::cap_level_for_tests(Level::X86_64_V4); }
};

// The kernel's bytes (len of them; the byte after them must stay as it was).
std::vector<std::uint8_t> pair_sums(const std::vector<const std::uint8_t*>& rows, const pw::Weights& w,
                                    std::size_t len) {
    std::vector<std::uint8_t> out(len + 1, 0xA5);
    pw::sum_rows(out.data(), rows.data(), w, len);
    EXPECT_EQ(out.back(), 0xA5) << "written past the row";
    out.pop_back();
    return out;
}

// n random weights whose sums stay within the 32-bit bound: arbitrary 22-bit ones
// (two words), or multiples of 2^9 whose multiples need up to 15 bits (one word).
std::vector<std::int32_t> pair_random_weights(std::mt19937& rng, std::size_t n, bool one_word) {
    std::vector<std::int32_t> w(n);
    const std::int32_t most = static_cast<std::int32_t>(8000000 / n);
    for (std::size_t t = 0; t < n; ++t) {
        const auto span = static_cast<std::uint32_t>(most + most / 4);
        std::int32_t v = static_cast<std::int32_t>(rng() % span) - most / 4;
        if (t % 5 == 3) v = 0;
        if (one_word) v = v / 512 * 512;  // multiples of 2^9: below 20000 in magnitude
        w[t] = v;
    }
    if (one_word)
        w[0] = (w[0] | 512) & ~511;  // keep 2^9 the common power
    else
        w[0] = 65537 + 2 * static_cast<std::int32_t>(rng() % 1000);  // odd, past 16 bits
    return w;
}

TEST(PairWords, RandomWindowsMatchTheColumnSumsOnEveryLevel) {
    PairWordsLevels restore;
    std::mt19937 rng(43);
    const std::size_t lens[] = {0, 1, 2, 17, 31, 32, 33, 47, 63, 64, 65, 95, 96, 127, 200, 3001};
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 13u, 24u, 25u})
        for (bool one_word : {false, true})
            for (std::size_t len : lens) {
                const std::vector<std::int32_t> w = pair_random_weights(rng, n, one_word);
                const resize_test::WindowRows r = resize_test::window_rows(rng, n, len);
                const std::vector<std::uint8_t> want = resize_test::window_sums(r.rows, w, len);
                for (Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
                    SCOPED_TRACE(std::to_string(n) + " taps, " + (one_word ? "one word, " : "two words, ") +
                                 std::to_string(len) + " bytes, cap " + pictor::cpu::level_name(cap));
                    pictor::cpu::cap_level_for_tests(cap);
                    pw::Weights split;
                    const bool taken = pw::split(w.data(), n, split);
                    EXPECT_EQ(taken, pictor::cpu::level() == Level::X86_64_V3 && PICTOR_HAS_CLONES);
                    if (taken) {
                        EXPECT_EQ(split.hi.empty(), one_word);
                        EXPECT_EQ(pair_sums(r.rows, split, len), want);
                    }
                }
                pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
            }
}

// Weights split at x86-64-v3 and the level lowered before the sums: the scalar sums
// of the same split give the same bytes, in both forms.
TEST(PairWords, SumsWithoutTheVectorLevelGiveTheSameBytes) {
    PairWordsLevels restore;
    pictor::cpu::cap_level_for_tests(Level::X86_64_V3);
    std::mt19937 rng(44);
    const std::vector<std::int32_t> two = {-9000, 31000, -250000, 1100000, 1170001, -250000, 3100};
    const std::vector<std::int32_t> one = {-294912, 3637248, 950272, -98304};
    for (const auto& w : {two, one}) {
        const resize_test::WindowRows r = resize_test::window_rows(rng, w.size(), 77);
        pw::Weights split;
        if (!pw::split(w.data(), w.size(), split)) GTEST_SKIP() << "no x86-64-v3 level on this processor";
        pictor::cpu::cap_level_for_tests(Level::Baseline);
        EXPECT_EQ(pair_sums(r.rows, split, 77), resize_test::window_sums(r.rows, w, 77));
        pictor::cpu::cap_level_for_tests(Level::X86_64_V3);
    }
}

// Windows whose sums reach the ends of what a signed 32-bit number holds: all
// samples 255 where the weights are positive and 0 where negative (the largest
// sum), and the other way round (the most negative), for weights just inside the
// bound; just outside it the split refuses.
TEST(PairWords, SumsAtTheEndsOfTheRange) {
    PairWordsLevels restore;
    pictor::cpu::cap_level_for_tests(Level::X86_64_V3);
    if (pictor::cpu::level() != Level::X86_64_V3 || !PICTOR_HAS_CLONES)
        GTEST_SKIP() << "no x86-64-v3 level on this processor";
    // 255 W + 2^21 < 2^31 - 1: W at most 8413549.
    const std::int64_t limit = ((std::int64_t{1} << 31) - 1 - vellum::ops::resize::fixed_point::ROUND - 1) / 255;
    for (std::size_t n : {2u, 5u, 8u, 24u}) {
        SCOPED_TRACE(std::to_string(n) + " taps");
        // Positive weights (even taps) summing to `limit`, negative ones (odd taps)
        // to -limit; the largest above 2^21 (hi past 2^10).
        std::vector<std::int32_t> w(n, 0);
        const std::size_t evens = (n + 1) / 2, odds = n / 2;
        for (std::size_t t = 0; t < n; ++t) {
            const bool even = t % 2 == 0;
            const std::size_t count = even ? evens : odds, index = t / 2;
            const std::int64_t share = limit / static_cast<std::int64_t>(count);
            const std::int64_t v = index + 1 == count ? limit - share * static_cast<std::int64_t>(count - 1) : share;
            w[t] = static_cast<std::int32_t>(even ? v : -v);
        }
        const std::size_t len = 40;
        const resize_test::WindowRows extremes = resize_test::extreme_rows(w, len);
        const std::vector<const std::uint8_t*>& rows = extremes.rows;
        pw::Weights split;
        ASSERT_TRUE(pw::split(w.data(), n, split));
        const std::vector<std::uint8_t> want = resize_test::window_sums(rows, w, len);
        EXPECT_EQ(pair_sums(rows, split, len), want);
        // The extremes clip to 255 and (with negative weights) 0.
        EXPECT_EQ(want[0], 255);
        if (n > 1) {
            EXPECT_EQ(want[1], 0);
        }
        // One more unit of positive weight and the bound is passed.
        std::vector<std::int32_t> over = w;
        over[0] += 1;
        EXPECT_FALSE(pw::split(over.data(), n, split));
    }
}

TEST(PairWords, WindowsTakeTheNarrowerFormWhereItIsExact) {
    PairWordsLevels restore;
    pictor::cpu::cap_level_for_tests(Level::X86_64_V3);
    if (pictor::cpu::level() != Level::X86_64_V3 || !PICTOR_HAS_CLONES)
        GTEST_SKIP() << "no x86-64-v3 level on this processor";
    namespace vr = vellum::ops::vlm_resize;
    const auto window = [](vr::ResampleFilter f, std::uint32_t out, std::uint32_t in) {
        const auto c = vr::precompute_coeffs(out, in, f);
        const std::size_t x = out / 2;
        return std::vector<std::int32_t>(c->weights.begin() + static_cast<std::ptrdiff_t>(c->weight_offset[x]),
                                         c->weights.begin() +
                                             static_cast<std::ptrdiff_t>(c->weight_offset[x] + c->tap_count[x]));
    };
    pw::Weights split;
    // The bicubic window of an enlargement by 2: (-3, 29, 111, -9) 2^15 in some order.
    const auto cubic = window(vr::ResampleFilter::Bicubic, 200, 100);
    ASSERT_TRUE(pw::split(cubic.data(), cubic.size(), split));
    EXPECT_TRUE(split.hi.empty());
    EXPECT_EQ(split.shift, 7u);
    ASSERT_EQ(split.lo.size(), 2u);
    // Lanczos weights have no large common power of two: two words, hi = w >> 11.
    const auto lanczos = window(vr::ResampleFilter::Lanczos, 200, 100);
    ASSERT_TRUE(pw::split(lanczos.data(), lanczos.size(), split));
    ASSERT_EQ(split.hi.size(), (lanczos.size() + 1) / 2);
    EXPECT_EQ(split.shift, 22u);
    EXPECT_EQ(static_cast<std::int16_t>(split.hi[0] & 0xFFFF), lanczos[0] >> 11);
    EXPECT_EQ(static_cast<std::int32_t>(split.lo[0] & 0xFFFF), lanczos[0] & 2047);
    // The identity weight 2^22 alone: one word (the power capped at 2^21).
    const std::int32_t identity[] = {1 << 22};
    ASSERT_TRUE(pw::split(identity, 1, split));
    EXPECT_TRUE(split.hi.empty());
    EXPECT_EQ(split.shift, 1u);
    EXPECT_EQ(split.lo[0], 2u);
    // Sums beyond 32 bits, and an empty window, are refused.
    const std::int32_t huge[] = {-1000000000, 2000000000, -1000000000};
    EXPECT_FALSE(pw::split(huge, 3, split));
    EXPECT_FALSE(pw::split(identity, 0, split));
}

}  // namespace
