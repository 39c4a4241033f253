// The word-table horizontal pass against the fixed-point sums written out per
// column: every channel count and window width it takes (padded windows, windows
// moved left at the row's end, rows exactly as wide as the window, columns with no
// taps), with and without premultiplication, and the cases it must decline (whose
// rows take the column loop, checked the same way).
//
// The source rows are exactly as long as their pixels, so a word read past the
// row shows under the address sanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "column_sums.hpp"
#include "test_images.hpp"
#include "vellum/ops/resize/tap_words.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
namespace tap_words = vellum::ops::resize::tap_words;

struct Case {
    std::uint32_t in_w, out_w;
    ResampleFilter filter;
    float b0, b1;  // the source box along the row (b1 < 0: the whole row)
};

// Upscales of every filter (windows of 1 to 6 taps, padded up to a word), rows as
// narrow as the window, odd sizes, and boxes reaching outside the row (columns
// whose taps are cut, and columns with none).
const Case CASES[] = {
    {5, 11, ResampleFilter::Bilinear, 0, -1},  {2, 9, ResampleFilter::Bilinear, 0, -1},
    {4, 9, ResampleFilter::Bicubic, 0, -1},    {7, 20, ResampleFilter::Bicubic, 0, -1},
    {6, 13, ResampleFilter::Lanczos, 0, -1},   {9, 40, ResampleFilter::Lanczos, 0, -1},
    {8, 17, ResampleFilter::Hamming, 0, -1},   {3, 10, ResampleFilter::Box, 0, -1},
    {33, 67, ResampleFilter::Bicubic, 0, -1},  {10, 12, ResampleFilter::Bilinear, 0, -1},
    {12, 30, ResampleFilter::Bicubic, -3.5f, 14.25f}, {12, 25, ResampleFilter::Bilinear, 10.5f, 20.0f},
    {12, 25, ResampleFilter::Lanczos, -8.0f, 2.0f},
    // Too wide for a word table (the column loop): two columns without taps, two
    // of 14 and 30.
    {30, 4, ResampleFilter::Bilinear, -100.0f, 30.0f},
};

FilterCoeffs coeffs_of(const Case& c) {
    const FilterKernel fk = filter_from_resample(c.filter);
    if (c.b1 < 0) return build_coeffs(c.out_w, c.in_w, fk.kernel, fk.support);
    return precompute_coeffs_boxed(c.out_w, c.in_w, fk.kernel, c.b0, c.b1, fk.support);
}

TEST(TapWords, EveryChannelCountAndWindowGivesTheColumnSums) {
    std::mt19937 rng(31);
    for (const Case& c : CASES)
        for (std::size_t ch = 1; ch <= 4; ++ch) {
            const FilterCoeffs coeffs = coeffs_of(c);
            const auto table = tap_words::build(coeffs, c.in_w, ch);
            // Taken exactly when the window, padded to fill a word, fits the row
            // and is narrow.
            std::uint64_t padded = (4 + ch - 1) / ch;
            for (std::uint64_t n : coeffs.tap_count) padded = std::max(padded, n);
            ASSERT_EQ(table.has_value(), padded <= c.in_w && padded <= tap_words::MAX_TAPS)
                << c.in_w << " -> " << c.out_w << " ch " << ch;
            if (!table) continue;
            EXPECT_EQ(table->taps, padded);
            const std::vector<std::uint8_t> row = random_bytes(rng, std::size_t{c.in_w} * ch, ch, false);
            std::vector<std::uint8_t> got(std::size_t{c.out_w} * ch, 0xA5);
            std::vector<std::uint32_t> scratch(c.out_w);
            tap_words::run_row(*table, row.data(), got.data(), scratch.data());
            EXPECT_EQ(got, row_column_sums(row.data(), ch, coeffs))
                << c.in_w << " -> " << c.out_w << " filter " << int(c.filter) << " ch " << ch;
        }
}

// Through the pass itself (several rows on the pool, premultiplied rows for the
// alpha layouts): the word table and the per-column loop agree with the sums.
TEST(TapWords, HorizontalPassGivesTheColumnSumsWithAndWithoutPremultiplying) {
    std::mt19937 rng(8);
    const std::uint32_t rows = 70;
    for (const Case& c : CASES)
        for (std::size_t ch = 1; ch <= 4; ++ch)
            for (bool premultiply : {false, true}) {
                if (premultiply && ch != 2 && ch != 4) continue;
                const FilterCoeffs coeffs = coeffs_of(c);
                const std::vector<std::uint8_t> src = random_bytes(rng, std::size_t{c.in_w} * rows * ch, ch, true);
                std::vector<std::uint8_t> got(std::size_t{c.out_w} * rows * ch, 0xA5);
                horizontal_pass_rows(src.data(), c.in_w, rows, c.out_w, ch, coeffs, premultiply, got.data());
                const std::vector<std::uint8_t> want = rows_column_sums(src, c.in_w, rows, ch, coeffs, premultiply);
                EXPECT_EQ(got, want) << c.in_w << " -> " << c.out_w << " filter " << int(c.filter) << " ch " << ch
                                     << " premultiply " << premultiply;
            }
}

TEST(TapWords, DeclinesWideWindowsAndRowsNarrowerThanTheWindow) {
    const FilterKernel lanczos = filter_from_resample(ResampleFilter::Lanczos);
    // A downscale by 3: windows of about 18 taps.
    EXPECT_FALSE(tap_words::build(build_coeffs(10, 30, lanczos.kernel, lanczos.support), 30, 3));
    // One pixel upscaled: a window of one tap, padded to a word of 4 grey taps,
    // does not fit the row; 4 channels fill the word with the one tap.
    const FilterKernel bilinear = filter_from_resample(ResampleFilter::Bilinear);
    const FilterCoeffs one = build_coeffs(3, 1, bilinear.kernel, bilinear.support);
    EXPECT_FALSE(tap_words::build(one, 1, 1));
    EXPECT_FALSE(tap_words::build(one, 1, 3));
    EXPECT_TRUE(tap_words::build(one, 1, 4));
}

}  // namespace
