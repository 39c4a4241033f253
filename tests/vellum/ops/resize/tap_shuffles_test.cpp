// The horizontal pass over repeating windows through byte shuffles, against the
// fixed-point sums written out per column: which tables take it (the periods and
// forms of enlargements and shrinks by small ratios, every channel count) and
// which keep the other kernels; the run's bytes, the columns outside it left to
// the caller; the same bytes without the vector level; and whole passes at every
// level, with and without premultiplication, over widths around the cycles.
//
// The source rows are exactly as long as their pixels, so a read past the row
// shows under the address sanitizer.
#include "vellum/ops/resize/tap_shuffles.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "column_sums.hpp"
#include "pictor/cpu_clones.hpp"
#include "test_images.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
namespace ts = vellum::ops::resize::tap_shuffles;
using pictor::cpu::Level;

struct ShuffleLevels {
    ~ShuffleLevels() { pictor::cpu::cap_level_for_tests(Level::X86_64_V4); }
};

bool shuffles_run_here() {
    pictor::cpu::cap_level_for_tests(Level::X86_64_V3);
    const bool v3 = pictor::cpu::level() == Level::X86_64_V3 && PICTOR_HAS_CLONES;
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
    return v3;
}

struct ShuffleCase {
    std::uint32_t in_w, out_w;
    ResampleFilter filter;
    float b0, b1;  // the source box along the row (b1 < 0: the whole row)
};

FilterCoeffs shuffle_coeffs(const ShuffleCase& c) {
    const FilterKernel fk = filter_from_resample(c.filter);
    if (c.b1 < 0) return build_coeffs(c.out_w, c.in_w, fk.kernel, fk.support);
    return precompute_coeffs_boxed(c.out_w, c.in_w, fk.kernel, c.b0, c.b1, fk.support);
}

std::string shuffle_case_name(const ShuffleCase& c, std::size_t ch) {
    return std::to_string(c.in_w) + " -> " + std::to_string(c.out_w) + " filter " + std::to_string(int(c.filter)) +
           " ch " + std::to_string(ch);
}

// Enlargements by 2, 3 and 3/2 and shrinks by 2 and 3/2 of every filter whose
// four output bytes' windows fit 16 source bytes for some channel counts, at
// widths that end the cycles at different places; a region (the cycles start
// inside the row); and tables whose repeats are too short or windows too wide.
const ShuffleCase SHUFFLE_CASES[] = {
    {48, 96, ResampleFilter::Bilinear, 0, -1},   {61, 122, ResampleFilter::Bilinear, 0, -1},
    {50, 100, ResampleFilter::Bicubic, 0, -1},   {67, 134, ResampleFilter::Bicubic, 0, -1},
    {40, 80, ResampleFilter::Lanczos, 0, -1},    {45, 90, ResampleFilter::Hamming, 0, -1},
    {33, 66, ResampleFilter::Box, 0, -1},        {30, 90, ResampleFilter::Bilinear, 0, -1},
    {41, 123, ResampleFilter::Bicubic, 0, -1},   {64, 96, ResampleFilter::Bicubic, 0, -1},
    {130, 65, ResampleFilter::Bilinear, 0, -1},  {129, 64, ResampleFilter::Hamming, 0, -1},
    {150, 100, ResampleFilter::Bilinear, 0, -1}, {120, 80, ResampleFilter::Box, 0, -1},
    {100, 50, ResampleFilter::Bicubic, 0, -1},   {80, 200, ResampleFilter::Bicubic, 10.0f, 60.0f},
    {2000, 666, ResampleFilter::Box, 0, -1},     {137, 200, ResampleFilter::Bilinear, 0, -1},
    {9, 18, ResampleFilter::Bilinear, 0, -1},
};

// Taken for the enlargements by whole factors and the exact shrinks that fit; the
// period and advance of the run and the form of its weights.
TEST(TapShuffles, RepeatingRunsOfSmallRatiosAreTaken) {
    ShuffleLevels restore;
    if (!shuffles_run_here()) GTEST_SKIP() << "no x86-64-v3 level on this processor";
    pictor::cpu::cap_level_for_tests(Level::X86_64_V3);
    // form: 0 unchecked, 1 one word of that shift, 2 two words.
    struct Expect {
        ShuffleCase c;
        std::size_t ch;
        bool taken;
        int form;
        unsigned shift;
        std::size_t pairs;
    } expects[] = {
        {{48, 96, ResampleFilter::Bilinear, 0, -1}, 3, true, 1, 2, 1},
        {{50, 100, ResampleFilter::Bicubic, 0, -1}, 3, true, 1, 7, 2},
        {{50, 100, ResampleFilter::Bicubic, 0, -1}, 4, true, 1, 7, 2},
        {{40, 80, ResampleFilter::Lanczos, 0, -1}, 1, true, 2, 22, 3},
        {{40, 80, ResampleFilter::Lanczos, 0, -1}, 3, false, 0, 0, 0},  // 7 pixels: 21 bytes
        {{130, 65, ResampleFilter::Bilinear, 0, -1}, 3, true, 1, 3, 2},
        {{130, 65, ResampleFilter::Bilinear, 0, -1}, 4, true, 1, 3, 2},
        {{100, 50, ResampleFilter::Bicubic, 0, -1}, 1, true, 0, 0, 4},
        {{100, 50, ResampleFilter::Bicubic, 0, -1}, 3, false, 0, 0, 0},
        {{2000, 666, ResampleFilter::Box, 0, -1}, 1, false, 0, 0, 0},  // short repeats
        {{9, 18, ResampleFilter::Bilinear, 0, -1}, 1, false, 0, 0, 0},  // less than a cycle
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(shuffle_case_name(e.c, e.ch));
        const auto t = ts::build(shuffle_coeffs(e.c), e.c.in_w, e.ch);
        ASSERT_EQ(t.has_value(), e.taken);
        if (!t) continue;
        if (e.form != 0) {
            EXPECT_EQ(t->two_words, e.form == 2);
            EXPECT_EQ(t->shift, e.shift);
        }
        EXPECT_EQ(t->pairs, e.pairs);
        EXPECT_GE(t->cycles, 1u);
        EXPECT_LE(t->x0, 8u);
        EXPECT_GE(t->x1 + 2 * (32 + ts::MAX_TAPS), e.c.out_w);
    }
    // Not at the other levels.
    for (Level cap : {Level::Baseline, Level::X86_64_V4}) {
        pictor::cpu::cap_level_for_tests(cap);
        if (pictor::cpu::level() == Level::X86_64_V3) continue;
        EXPECT_FALSE(ts::build(shuffle_coeffs(SHUFFLE_CASES[0]), SHUFFLE_CASES[0].in_w, 3));
    }
}

// The run's bytes against the column sums; the columns outside it untouched; then
// the same table run without the vector level.
TEST(TapShuffles, RunsGiveTheColumnSumsAndLeaveTheOtherColumns) {
    ShuffleLevels restore;
    if (!shuffles_run_here()) GTEST_SKIP() << "no x86-64-v3 level on this processor";
    std::mt19937 rng(61);
    std::size_t taken = 0;
    for (const ShuffleCase& c : SHUFFLE_CASES)
        for (std::size_t ch = 1; ch <= 4; ++ch) {
            SCOPED_TRACE(shuffle_case_name(c, ch));
            const FilterCoeffs coeffs = shuffle_coeffs(c);
            pictor::cpu::cap_level_for_tests(Level::X86_64_V3);
            const auto t = ts::build(coeffs, c.in_w, ch);
            if (!t) continue;
            ++taken;
            const std::vector<std::uint8_t> row = random_bytes(rng, std::size_t{c.in_w} * ch, ch, false);
            std::vector<std::uint8_t> want(std::size_t{c.out_w} * ch + 1, 0xEE);
            const auto sums = row_column_sums(row.data(), ch, coeffs);
            std::copy(sums.begin() + std::ptrdiff_t{t->x0} * ch, sums.begin() + std::ptrdiff_t{t->x1} * ch,
                      want.begin() + std::ptrdiff_t{t->x0} * ch);
            for (Level cap : {Level::X86_64_V3, Level::Baseline}) {
                pictor::cpu::cap_level_for_tests(cap);
                std::vector<std::uint8_t> got(want.size(), 0xEE);
                ts::run_row(*t, coeffs, row.data(), got.data());
                EXPECT_EQ(got, want) << "cap " << pictor::cpu::level_name(cap);
            }
        }
    EXPECT_GE(taken, 20u);
}

// Whole horizontal passes (several rows on the pool; premultiplied rows for the
// alpha layouts) at every level: the shuffles at x86-64-v3 with the edge columns
// one at a time, the other kernels elsewhere; the same sums. Widths from 1 to 67
// pixels around the cases' ratios end the cycles at every place.
TEST(TapShuffles, HorizontalPassesGiveTheColumnSumsAtEveryLevel) {
    ShuffleLevels restore;
    std::mt19937 rng(62);
    const std::uint32_t rows = 5;
    std::vector<ShuffleCase> cases(std::begin(SHUFFLE_CASES), std::end(SHUFFLE_CASES));
    for (std::uint32_t w = 1; w <= 67; ++w) {
        cases.push_back({w, 2 * w, static_cast<ResampleFilter>(1 + w % 5), 0, -1});
        cases.push_back({2 * w + w % 2, w, static_cast<ResampleFilter>(1 + (w + 2) % 5), 0, -1});
    }
    for (const ShuffleCase& c : cases)
        for (std::size_t ch = 1; ch <= 4; ++ch)
            for (bool premultiply : {false, true}) {
                if (premultiply && ch != 2 && ch != 4) continue;
                SCOPED_TRACE(shuffle_case_name(c, ch) + (premultiply ? " premultiplied" : ""));
                const FilterCoeffs coeffs = shuffle_coeffs(c);
                const std::vector<std::uint8_t> src = random_bytes(rng, std::size_t{c.in_w} * rows * ch, ch, true);
                std::vector<std::uint8_t> want = rows_column_sums(src, c.in_w, rows, ch, coeffs, premultiply);
                want.push_back(0xEE);
                for (Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
                    pictor::cpu::cap_level_for_tests(cap);
                    std::vector<std::uint8_t> got(want.size(), 0xEE);
                    horizontal_pass_rows(src.data(), c.in_w, rows, c.out_w, ch, coeffs, premultiply, got.data());
                    EXPECT_EQ(got, want) << "cap " << pictor::cpu::level_name(cap);
                }
            }
}

}  // namespace
