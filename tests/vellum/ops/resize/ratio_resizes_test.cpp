// Whole 8-bit resizes by small ratios (enlargements by 2, 3 and 3/2, shrinks by 2,
// 3/2, 3 and 4, the shapes whose rows take the word multiply-adds and byte
// shuffles on processors with AVX2) against the naive reference: every channel
// count (the alpha layouts premultiplied), every filter, widths 1 to 67 (rows
// shorter than a 32-byte block and every tail after it), odd heights, and regions
// of the source; at each level (the wide rows also on one thread).
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "naive_resize_check.hpp"
#include "pictor/cpu_clones.hpp"
#include "test_images.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
using pictor::cpu::Level;

struct ResizeRatio {
    std::uint32_t num, den;
};
constexpr ResizeRatio RESIZE_RATIOS[] = {{2, 1}, {3, 1}, {3, 2}, {1, 2}, {2, 3}, {1, 3}, {1, 4}};
constexpr ResampleFilter RATIO_FILTERS[] = {ResampleFilter::Bilinear, ResampleFilter::Bicubic, ResampleFilter::Lanczos,
                                      ResampleFilter::Box, ResampleFilter::Hamming};

std::uint32_t ratio_scaled(std::uint32_t v, ResizeRatio r) { return std::max<std::uint32_t>(1, v * r.num / r.den); }

// Each width takes every channel count, with a filter and a ratio per axis that
// change with the width, so that every filter meets every ratio across the widths.
TEST(RatioResizes, EveryWidthChannelCountFilterAndRatioMatchesTheNaiveReference) {
    std::mt19937 rng(71);
    for (std::uint32_t w = 1; w <= 67; ++w)
        for (std::size_t ch = 1; ch <= 4; ++ch) {
            const std::size_t k = w * 4 + ch;
            const ResampleFilter f = RATIO_FILTERS[k % 5];
            const ResizeRatio across = RESIZE_RATIOS[k % 7], down = RESIZE_RATIOS[(k / 7) % 7];
            const std::uint32_t h = 7 + static_cast<std::uint32_t>(k % 5) * 4;  // odd heights 7 .. 23
            const std::uint32_t ow = ratio_scaled(w, across), oh = ratio_scaled(h, down);
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + " -> " + std::to_string(ow) + "x" +
                         std::to_string(oh) + " ch " + std::to_string(ch) + " filter " + std::to_string(int(f)));
            const bool alpha = ch == 2 || ch == 4;
            const DynamicImage src = image8(w, h, ch, random_bytes(rng, std::size_t{w} * h * ch, ch, alpha));
            const auto want = naive_resized(src, ow, oh, f, alpha).px;
            for (Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
                pictor::cpu::cap_level_for_tests(cap);
                const auto got = vlm_resize(src, ow, oh, f, std::nullopt);
                pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                ASSERT_TRUE(got);
                EXPECT_EQ(bytes_of(*got), want) << "cap " << pictor::cpu::level_name(cap);
            }
        }
}

// Rows long enough for several cycles of the repeating windows and blocks of 32
// bytes: the ratios and filters of the speed rows (halvings, quarters by Lanczos,
// enlargements by 2) and others, each channel count.
TEST(RatioResizes, WideRowsOfEachRatioMatchTheNaiveReference) {
    std::mt19937 rng(72);
    struct Case {
        std::uint32_t w, h;
        ResizeRatio r;
        ResampleFilter f;
    } cases[] = {
        {211, 9, {2, 1}, ResampleFilter::Bilinear}, {211, 9, {2, 1}, ResampleFilter::Bicubic},
        {130, 12, {2, 1}, ResampleFilter::Lanczos}, {97, 10, {3, 1}, ResampleFilter::Hamming},
        {160, 12, {3, 2}, ResampleFilter::Bicubic}, {402, 30, {1, 2}, ResampleFilter::Bilinear},
        {403, 31, {1, 2}, ResampleFilter::Bicubic}, {400, 41, {1, 4}, ResampleFilter::Lanczos},
        {300, 45, {2, 3}, ResampleFilter::Box},     {300, 50, {1, 3}, ResampleFilter::Lanczos},
    };
    for (const Case& c : cases)
        for (std::size_t ch = 1; ch <= 4; ++ch) {
            const std::uint32_t ow = ratio_scaled(c.w, c.r), oh = ratio_scaled(c.h, c.r);
            SCOPED_TRACE(std::to_string(c.w) + " -> " + std::to_string(ow) + " ch " + std::to_string(ch) + " filter " +
                         std::to_string(int(c.f)));
            const bool alpha = ch == 2 || ch == 4;
            const DynamicImage src = image8(c.w, c.h, ch, random_bytes(rng, std::size_t{c.w} * c.h * ch, ch, alpha));
            expect_resize_matches_naive(src, ow, oh, c.f, std::nullopt, alpha);
        }
}

// Regions of the source (the tables' windows start inside the row, cut at its
// edges or reach past them) resized by the same ratios.
TEST(RatioResizes, RegionsMatchTheNaiveReference) {
    std::mt19937 rng(73);
    struct Case {
        std::uint32_t ow, oh;
        float x0, y0, x1, y1;
        ResampleFilter f;
    } cases[] = {
        {160, 40, 10.0f, 3.0f, 90.0f, 23.0f, ResampleFilter::Bicubic},
        {161, 21, 0.5f, 1.0f, 81.0f, 22.0f, ResampleFilter::Bilinear},
        {40, 10, 6.0f, 2.0f, 86.0f, 22.0f, ResampleFilter::Bilinear},
        {120, 30, -3.0f, -1.0f, 77.0f, 19.0f, ResampleFilter::Lanczos},
    };
    const std::uint32_t w = 96, h = 26;
    for (const Case& c : cases)
        for (std::size_t ch = 1; ch <= 4; ++ch) {
            SCOPED_TRACE(std::to_string(c.ow) + "x" + std::to_string(c.oh) + " ch " + std::to_string(ch));
            const bool alpha = ch == 2 || ch == 4;
            const DynamicImage src = image8(w, h, ch, random_bytes(rng, std::size_t{w} * h * ch, ch, alpha));
            const FilterKernel fk = filter_from_resample(c.f);
            const auto want =
                naive::resize8(as_naive(src), c.ow, c.oh, fk.kernel, fk.support, c.x0, c.y0, c.x1, c.y1, alpha).px;
            for (Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
                pictor::cpu::cap_level_for_tests(cap);
                const auto got = vlm_resize_boxed(src, c.ow, c.oh, c.f, std::nullopt, c.x0, c.y0, c.x1, c.y1);
                pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                ASSERT_TRUE(got);
                EXPECT_EQ(bytes_of(*got), want) << "cap " << pictor::cpu::level_name(cap);
            }
        }
}

}  // namespace
