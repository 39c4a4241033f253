// Symmetric windows in 16-bit multiply-adds: the split weights' sums against the
// 64-bit per-column sums on random rows (tap counts even and odd, negative and zero
// weights, widths below one block and tails of every length), on every level the
// processor offers and with VNNI on and off; the sums at the ends of the 32-bit
// range; the windows the split refuses.
#include "vellum/ops/resize/mirror_words.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "column_sums.hpp"
#include "pictor/cpu_clones.hpp"
#include "vellum/ops/resize/fixed_point.hpp"

namespace {

namespace mw = vellum::ops::resize::mirror_words;
using pictor::cpu::Level;

// Restores the processor's level and VNNI when a test ends, even on a failed assertion.
struct MirrorWordsLevels {
    ~MirrorWordsLevels() {
        pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
        pictor::cpu::disable_vnni_for_tests(false);
    }
};

// The kernel's bytes (len of them; the byte after them must stay as it was).
std::vector<std::uint8_t> mirror_sums(const std::vector<const std::uint8_t*>& rows, const mw::Weights& w,
                                      std::size_t len) {
    std::vector<std::uint8_t> out(len + 1, 0xA5);
    mw::sum_rows(out.data(), rows.data(), w, len);
    EXPECT_EQ(out.back(), 0xA5) << "written past the row";
    out.pop_back();
    return out;
}

// The ways a processor may run the kernel: the x86-64-v4 level with VNNI, without
// it, the x86-64-v3 level, and the baseline (where split refuses).
struct MirrorPath {
    Level cap;
    bool vnni_off;
    const char* name;
};
constexpr MirrorPath MIRROR_PATHS[] = {{Level::X86_64_V4, false, "v4"},
                                       {Level::X86_64_V4, true, "v4 without VNNI"},
                                       {Level::X86_64_V3, false, "v3"},
                                       {Level::Baseline, false, "baseline"}};

TEST(MirrorWords, RandomWindowsMatchTheColumnSumsOnEveryPath) {
    MirrorWordsLevels restore;
    std::mt19937 rng(41);
    const std::size_t lens[] = {0, 1, 2, 7, 17, 31, 32, 33, 47, 63, 64, 65, 95, 96, 127, 200, 3001};
    for (std::size_t n : {2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 13u, 23u, 24u, 25u, 26u, 27u, 48u, 61u})
        for (std::size_t len : lens) {
            std::vector<std::int32_t> w(n);
            for (std::size_t t = 0; t < (n + 1) / 2; ++t) {
                // Negative lobes and zeros among them, low halves of every kind (0,
                // 2047, and between); the weights' sums within the 32-bit bound
                // (n of them below 8000000 / n).
                const std::int32_t most = static_cast<std::int32_t>(8000000 / n);
                const auto span = static_cast<std::uint32_t>(most + most / 4);
                std::int32_t v = static_cast<std::int32_t>(rng() % span) - most / 4;
                if (t % 5 == 3) v = 0;
                if (t % 7 == 2) v = (v & ~0x7FF) | 0x7FF;
                if (t % 7 == 4) v &= ~0x7FF;
                w[t] = w[n - 1 - t] = v;
            }
            const resize_test::WindowRows r = resize_test::window_rows(rng, n, len);
            const std::vector<std::uint8_t> want = resize_test::window_sums(r.rows, w, len);
            for (const MirrorPath& p : MIRROR_PATHS) {
                SCOPED_TRACE(std::to_string(n) + " taps, " + std::to_string(len) + " bytes, " + p.name);
                pictor::cpu::cap_level_for_tests(p.cap);
                pictor::cpu::disable_vnni_for_tests(p.vnni_off);
                mw::Weights split;
                const bool taken = mw::split(w.data(), n, split);
                EXPECT_EQ(taken, pictor::cpu::at_least(Level::X86_64_V3) && PICTOR_HAS_CLONES);
                if (p.vnni_off) {
                    EXPECT_FALSE(pictor::cpu::has_avx512_vnni());
                }
                if (taken) {
                    EXPECT_EQ(mirror_sums(r.rows, split, len), want);
                }
            }
            pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
            pictor::cpu::disable_vnni_for_tests(false);
        }
}

// Weights split at the vector level and the level lowered before the sums: the
// scalar sums of the same split give the same bytes.
TEST(MirrorWords, SumsWithoutTheVectorLevelGiveTheSameBytes) {
    MirrorWordsLevels restore;
    std::mt19937 rng(42);
    const std::vector<std::int32_t> w = {-9000, 31000, -250000, 1100000, 1100000, -250000, 31000, -9000};
    const resize_test::WindowRows r = resize_test::window_rows(rng, w.size(), 77);
    mw::Weights split;
    if (!mw::split(w.data(), w.size(), split)) GTEST_SKIP() << "no x86-64-v3 level on this processor";
    for (Level cap : {Level::X86_64_V3, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        EXPECT_EQ(mirror_sums(r.rows, split, 77), resize_test::window_sums(r.rows, w, 77));
    }
}

// Windows whose sums reach the ends of what a signed 32-bit number holds: all
// samples 255 where the weights are positive and 0 where negative (the largest
// sum), and the other way round (the most negative), for weights just inside the
// bound; just outside it the split refuses.
TEST(MirrorWords, SumsAtTheEndsOfTheRange) {
    MirrorWordsLevels restore;
    if (!pictor::cpu::at_least(Level::X86_64_V3)) GTEST_SKIP() << "no x86-64-v3 level on this processor";
    // 255 W + 2^21 < 2^31 - 1: W at most 8413549.
    const std::int64_t limit = ((std::int64_t{1} << 31) - 1 - vellum::ops::resize::fixed_point::ROUND - 1) / 255;
    for (const MirrorPath& p : {MIRROR_PATHS[0], MIRROR_PATHS[1], MIRROR_PATHS[2]})
        for (std::size_t n : {6u, 7u, 24u, 25u}) {
            SCOPED_TRACE(std::to_string(n) + " taps, " + p.name);
            pictor::cpu::cap_level_for_tests(p.cap);
            pictor::cpu::disable_vnni_for_tests(p.vnni_off);
            // Positive weights summing to `limit`, negative ones to -limit, mirrored;
            // the largest are above 2^21 (hi past 2^10).
            std::vector<std::int32_t> w(n, 0);
            const std::size_t half = (n + 1) / 2;
            std::int64_t pos_left = limit, neg_left = limit;
            for (std::size_t t = 0; t < half; ++t) {
                const bool middle = n % 2 == 1 && t == half - 1;
                const std::int64_t copies = middle ? 1 : 2;
                std::int64_t v;
                if (t % 2 == 0) {
                    v = (t + 2 >= half) ? pos_left / copies : pos_left / copies / 3;
                    pos_left -= v * copies;
                } else {
                    v = (t + 2 >= half) ? neg_left / copies : neg_left / copies / 3;
                    neg_left -= v * copies;
                    v = -v;
                }
                w[t] = w[n - 1 - t] = static_cast<std::int32_t>(v);
            }
            const std::size_t len = 40;
            const resize_test::WindowRows extremes = resize_test::extreme_rows(w, len);
            const std::vector<const std::uint8_t*>& rows = extremes.rows;
            mw::Weights split;
            ASSERT_TRUE(mw::split(w.data(), n, split));
            const std::vector<std::uint8_t> want = resize_test::window_sums(rows, w, len);
            EXPECT_EQ(mirror_sums(rows, split, len), want);
            // The extremes clip to 255 and 0.
            EXPECT_EQ(want[0], 255);
            EXPECT_EQ(want[1], 0);
            // One more unit of positive weight and the bound is passed.
            std::vector<std::int32_t> over = w;
            over[0] += 1;
            over[n - 1] += 1;
            EXPECT_FALSE(mw::split(over.data(), n, split));
        }
}

TEST(MirrorWords, SplitRefusesWhatTheKernelDoesNotTake) {
    MirrorWordsLevels restore;
    if (!pictor::cpu::at_least(Level::X86_64_V3)) GTEST_SKIP() << "no x86-64-v3 level on this processor";
    mw::Weights split;
    const std::vector<std::int32_t> asymmetric = {100, 200, 300, 201, 100};
    EXPECT_FALSE(mw::split(asymmetric.data(), asymmetric.size(), split));
    const std::vector<std::int32_t> one = {4194304};
    EXPECT_FALSE(mw::split(one.data(), 1, split));
    const std::vector<std::int32_t> huge = {-1000000000, 2000000000, -1000000000};
    EXPECT_FALSE(mw::split(huge.data(), huge.size(), split));
    const std::vector<std::int32_t> box = {1048576, 1048576, 1048576, 1048576};
    EXPECT_TRUE(mw::split(box.data(), box.size(), split));
    EXPECT_EQ(split.taps, 4u);
    // Two pairs in one group: hi of 1048576 is 512, lo 0.
    ASSERT_EQ(split.hi.size(), 1u);
    EXPECT_EQ(split.hi[0], 512u | 512u << 16);
    EXPECT_EQ(split.lo[0], 0u);
}

}  // namespace
