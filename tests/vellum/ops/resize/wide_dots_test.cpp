// Wide windows as 16-bit dot products: the table (split weights,
// padded windows inside the row, when it refuses), each row against the
// across-pixels sums of wide_words (premultiplied on the way or not, every clone,
// weights at the ends of the range, columns without taps), and whole resizes
// against the naive reference, including the fallback when the padded window
// does not fit the row.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "../../one_thread.hpp"
#include "pictor/cpu_clones.hpp"
#include "naive_resize_check.hpp"
#include "test_images.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/wide_dots.hpp"
#include "vellum/ops/resize/wide_words.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
namespace wd = vellum::ops::resize::wide_dots;
namespace ww = vellum::ops::resize::wide_words;
using pictor::cpu::Level;

TEST(WideDots, TableSplitsEachWeightIntoTwoSixteenBitHalves) {
    const auto wide = precompute_coeffs(13, 101, ResampleFilter::Lanczos);
    const auto t = wd::build(*wide, 101, 4);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->len % 16, 0u);
    EXPECT_GE(t->len, 2 * 24u);  // 101 / 13 * 3 lobes each side: more than 16 taps
    for (std::size_t x = 0; x < 13; ++x) {
        const std::size_t first = std::size_t(t->start[x]) / 2;
        EXPECT_EQ(t->start[x] % 2, 0);
        EXPECT_LE(first + t->len / 2, 101u);  // the padded window ends inside the row
        // Tap k of the padded window weighs pixel first + k by lo + 128 hi.
        for (std::size_t k = 0; k < t->len / 2; ++k) {
            const std::int64_t lo = t->weights[x * t->len + 2 * k], hi = t->weights[x * t->len + 2 * k + 1];
            EXPECT_TRUE(lo >= 0 && lo < 128);
            const std::size_t px = first + k;
            std::int64_t want = 0;
            if (px >= wide->xmin[x] && px < wide->xmin[x] + wide->tap_count[x])
                want = wide->weights[wide->weight_offset[x] + (px - wide->xmin[x])];
            EXPECT_EQ(lo + 128 * hi, want) << x << " " << k;
        }
    }
    // One, three and four channels; two-channel rows keep their own premultiplied path.
    EXPECT_FALSE(wd::build(*wide, 101, 2).has_value());
    EXPECT_TRUE(wd::build(*wide, 101, 1).has_value());
    EXPECT_TRUE(wd::build(*wide, 101, 3).has_value());
    EXPECT_FALSE(wd::build(*precompute_coeffs(50, 101, ResampleFilter::Bilinear), 101, 4).has_value());  // narrow
    // 11 taps pad to 16, wider than a row of 12.
    EXPECT_FALSE(wd::build(*precompute_coeffs(2, 12, ResampleFilter::Bicubic), 12, 4).has_value());
    // Rows wider than MAX_ROW keep the across-pixel sums (their planes would be
    // four times the row, per thread).
    const std::uint32_t wide_row = wd::MAX_ROW + 10;
    const auto long_axis = precompute_coeffs(wide_row / 10, wide_row, ResampleFilter::Bilinear);
    EXPECT_FALSE(wd::build(*long_axis, wide_row, 4).has_value());
    EXPECT_TRUE(ww::build(*long_axis, wide_row, 4).has_value());
    // A weight of 2^22 has no 16-bit high half.
    FilterCoeffs one;
    one.xmin = {0};
    one.tap_count = {9};
    one.weight_offset = {0};
    one.weights = {4194304, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(wd::build(one, 20, 4).has_value());
    one.weights[0] = 4194303;
    EXPECT_TRUE(wd::build(one, 20, 4).has_value());
}

// Tables whose rows the new kernel and the old one both take, with their row widths.
std::vector<std::pair<FilterCoeffs, std::uint32_t>> awkward_tables(std::mt19937& rng) {
    std::vector<std::pair<FilterCoeffs, std::uint32_t>> tables = {
        {*precompute_coeffs(13, 101, ResampleFilter::Lanczos), 101},
        {*precompute_coeffs(7, 73, ResampleFilter::Bicubic), 73},
        {*precompute_coeffs(9, 211, ResampleFilter::Hamming), 211},
        // A box reaching past both ends of the source: columns without taps.
        {precompute_coeffs_boxed(11, 101, kernel_box, -40.0f, 160.0f, 0.5), 101},
    };
    // Weights at the ends of the 16-bit split, of both signs, with sums that still
    // fit 32 bits.
    FilterCoeffs edge;
    const std::int64_t ends[] = {4194303, -4194304, 4194176, -4194177, 127, -128, 1, -1};
    for (std::uint64_t x = 0; x < 6; ++x) {
        edge.xmin.push_back(x * 3);
        edge.tap_count.push_back(9 + x % 3);
        edge.weight_offset.push_back(edge.weights.size());
        for (std::uint64_t k = 0; k < 9 + x % 3; ++k)
            edge.weights.push_back(k < 2 ? ends[(x + k) % 8] : std::int64_t(rng() % 65536) - 32768);
    }
    tables.emplace_back(edge, 40);
    return tables;
}

TEST(WideDots, RowsMatchTheAcrossPixelSumsInEveryClone) {
    std::mt19937 rng(8);
    bool without_taps = false;
    for (const auto& [c, in_w] : awkward_tables(rng)) {
        for (std::uint64_t n : c.tap_count) without_taps |= n == 0;
        ASSERT_TRUE(vellum::ops::resize::fixed_point::fits_i32(c));
        const auto dots = wd::build(c, in_w, 4);
        const auto words = ww::build(c, in_w, 4);
        ASSERT_TRUE(dots && words) << c.tap_count.size() << " columns";
        for (bool premultiply : {false, true}) {
            const auto row = random_bytes(rng, std::size_t{in_w} * 4, 4, true);
            std::vector<std::uint8_t> pm(row.size());
            vellum::ops::premultiply::premultiply_pixels_exact_to(row.data(), pm.data(), in_w, 4);
            ww::Sums sums;
            std::vector<std::uint8_t> want(c.tap_count.size() * 4);
            ww::run_row(*words, premultiply ? pm.data() : row.data(), want.data(), sums);
            for (Level cap : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4}) {
                SCOPED_TRACE(std::to_string(c.tap_count.size()) + " columns, level " + std::to_string(int(cap)) +
                             (premultiply ? ", premultiplied" : ""));
                pictor::cpu::cap_level_for_tests(cap);
                wd::Planes planes;
                std::vector<std::uint8_t> got(want.size() + 1, 0xEE);
                wd::run_row(*dots, row.data(), premultiply, got.data(), planes);
                pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                EXPECT_EQ(got.back(), 0xEE);  // nothing past the row
                got.pop_back();
                EXPECT_EQ(got, want);
            }
        }
    }
    EXPECT_TRUE(without_taps);
}

// The byte of one column's fixed-point sum, in 64 bits, straight from the table.
std::vector<std::uint8_t> column_sums(const FilterCoeffs& c, const std::vector<std::uint8_t>& row, std::size_t ch) {
    std::vector<std::uint8_t> out(c.tap_count.size() * ch);
    for (std::size_t x = 0; x < c.tap_count.size(); ++x)
        for (std::size_t k = 0; k < ch; ++k) {
            std::int64_t s = 0;
            for (std::uint64_t t = 0; t < c.tap_count[x]; ++t)
                s += c.weights[c.weight_offset[x] + t] * row[(c.xmin[x] + t) * ch + k];
            out[x * ch + k] = c.tap_count[x] == 0 ? 0 : vellum::ops::resize::fixed_point::clip8(s);
        }
    return out;
}

TEST(WideDots, OneAndThreeChannelRowsMatchTheColumnSumsInEveryClone) {
    std::mt19937 rng(12);
    for (const auto& [c, in_w] : awkward_tables(rng))
        for (std::size_t ch : {1u, 3u}) {
            const auto dots = wd::build(c, in_w, ch);
            ASSERT_TRUE(dots) << c.tap_count.size() << " columns";
            const auto row = random_bytes(rng, std::size_t{in_w} * ch, ch, false);
            const auto want = column_sums(c, row, ch);
            for (Level cap : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4}) {
                SCOPED_TRACE(std::to_string(c.tap_count.size()) + " columns, " + std::to_string(ch) +
                             " channels, level " + std::to_string(int(cap)));
                pictor::cpu::cap_level_for_tests(cap);
                wd::Planes planes;
                std::vector<std::uint8_t> got(want.size() + 1, 0xEE);
                // A premultiply request means nothing without alpha.
                wd::run_row(*dots, row.data(), true, got.data(), planes);
                pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                EXPECT_EQ(got.back(), 0xEE);
                got.pop_back();
                EXPECT_EQ(got, want);
            }
        }
}

TEST(WideDots, OneAndThreeChannelShrinksMatchTheNaiveReference) {
    std::mt19937 rng(43);
    struct Case {
        std::uint32_t w, h, ow, oh;
        ResampleFilter f;
    } cases[] = {
        {493, 33, 85, 6, ResampleFilter::Lanczos},
        {131, 5, 9, 5, ResampleFilter::Bicubic},
        {16, 4, 2, 3, ResampleFilter::Bicubic},
        {14, 4, 2, 2, ResampleFilter::Bicubic},
    };
    for (const Case& c : cases)
        for (std::size_t ch : {1u, 3u}) {
            SCOPED_TRACE(std::to_string(c.w) + " -> " + std::to_string(c.ow) + ", " + std::to_string(ch) +
                         " channels");
            const DynamicImage src = image8(c.w, c.h, ch, random_bytes(rng, std::size_t{c.w} * c.h * ch, ch, false));
            resize_test::expect_resize_matches_naive(src, c.ow, c.oh, c.f, std::nullopt, false);
        }
}

TEST(WideDots, ShrinksMatchTheNaiveReference) {
    std::mt19937 rng(42);
    const std::vector<ShrinkCase> cases = {
        {493, 33, 85, 6, ResampleFilter::Lanczos},  // the 4928 -> 852 ratio, odd sides
        {131, 5, 9, 5, ResampleFilter::Bicubic},
        {16, 4, 2, 3, ResampleFilter::Bicubic},     // 16 taps: the padded window is the whole row
        {14, 4, 2, 2, ResampleFilter::Bicubic},     // 14 taps pad to 16 > 14: across-pixel sums
    };
    expect_rgba_shrinks_match_naive(rng, cases);
}

}  // namespace
