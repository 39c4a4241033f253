// The bilinear halving kernels: which windows take them, the row kernels against
// the 64-bit fixed-point sums of the general path (every channel count and clone,
// odd and even widths, sources exactly as long as the windows read), and whole
// resizes against the naive reference, sizes that halve exactly and sizes that
// do not, one thread, the pool and the baseline clones.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "../../one_thread.hpp"
#include "pictor/cpu_clones.hpp"
#include "naive_resize_check.hpp"
#include "test_images.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/halving.hpp"
#include "vellum/ops/resize/periodic_taps.hpp"
#include "vellum/ops/resize/small_weights.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
namespace hv = vellum::ops::resize::halving;
namespace sw = vellum::ops::resize::small_weights;
using pictor::cpu::Level;
using vellum::ops::resize::fixed_point::clip8;

constexpr std::int64_t W[4] = {1 << 19, 3 << 19, 3 << 19, 1 << 19};

// Whether the interior run of a table (as the horizontal pass finds it) is one the
// halving kernels take.
bool run_takes_halving(std::uint32_t out, std::uint32_t in, ResampleFilter f) {
    const auto c = precompute_coeffs(out, in, f);
    const auto run = vellum::ops::resize::periodic_taps::find_run(*c);
    if (!run || run->step != 2) return false;
    const std::vector<std::int32_t> w(c->weights.begin() + static_cast<std::ptrdiff_t>(c->weight_offset[run->x0]),
                                      c->weights.begin() +
                                          static_cast<std::ptrdiff_t>(c->weight_offset[run->x0] + c->tap_count[run->x0]));
    const auto small = sw::of(w.data(), w.size());
    return small && hv::is_halving(*small);
}

TEST(Halving, TakesTheExactBilinearHalvingOnly) {
    EXPECT_TRUE(run_takes_halving(50, 100, ResampleFilter::Bilinear));
    EXPECT_TRUE(run_takes_halving(2000, 4000, ResampleFilter::Bilinear));
    EXPECT_TRUE(run_takes_halving(20, 40, ResampleFilter::Bilinear));
    EXPECT_FALSE(run_takes_halving(51, 100, ResampleFilter::Bilinear));
    EXPECT_FALSE(run_takes_halving(49, 100, ResampleFilter::Bilinear));
    EXPECT_FALSE(run_takes_halving(20, 41, ResampleFilter::Bilinear));
    EXPECT_FALSE(run_takes_halving(25, 100, ResampleFilter::Bilinear));  // a quartering
    EXPECT_FALSE(run_takes_halving(50, 100, ResampleFilter::Bicubic));
    EXPECT_FALSE(run_takes_halving(50, 100, ResampleFilter::Box));
    EXPECT_FALSE(run_takes_halving(50, 100, ResampleFilter::Hamming));

    auto weights = [](std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d, int e) {
        const std::int32_t w[] = {a << e, b << e, c << e, d << e};
        return *sw::of(w, 4);
    };
    EXPECT_TRUE(hv::is_halving(weights(1, 3, 3, 1, 19)));
    EXPECT_FALSE(hv::is_halving(weights(1, 3, 3, 1, 18)));  // sums to half of one
    EXPECT_FALSE(hv::is_halving(weights(3, 1, 1, 3, 19)));
    EXPECT_FALSE(hv::is_halving(weights(1, 3, 3, -1, 19)));
    EXPECT_FALSE(hv::is_halving(weights(2, 2, 3, 1, 19)));
    const std::int32_t three[] = {2 << 19, 4 << 19, 2 << 19};
    EXPECT_FALSE(hv::is_halving(*sw::of(three, 3)));
}

TEST(Halving, RowsMatchTheGeneralSumsInEveryClone) {
    std::mt19937 rng(69);
    for (std::size_t ch = 1; ch <= 4; ++ch)
        for (std::size_t cols = 1; cols <= 41; ++cols) {
            // Exactly the pixels the windows read, so that a read past them is caught
            // by the sanitizers; bytes near 0 and 255 as often as others.
            const std::size_t pixels = 2 * cols + 2;
            std::vector<std::uint8_t> src(pixels * ch);
            for (auto& b : src) {
                const unsigned r = rng() % 4;
                b = r == 0 ? 0 : r == 1 ? 255 : static_cast<std::uint8_t>(rng());
            }
            std::vector<std::uint8_t> want(cols * ch);
            for (std::size_t q = 0; q < cols; ++q)
                for (std::size_t c = 0; c < ch; ++c) {
                    std::int64_t s = 0;
                    for (std::size_t t = 0; t < 4; ++t) s += W[t] * src[(2 * q + t) * ch + c];
                    want[q * ch + c] = clip8(s);
                }
            // Vertically: four rows of `len` bytes at different places.
            const std::size_t len = cols * ch;
            std::vector<std::vector<std::uint8_t>> rows(4, std::vector<std::uint8_t>(len));
            for (auto& r : rows)
                for (auto& b : r) b = static_cast<std::uint8_t>(rng());
            std::vector<std::uint8_t> want_rows(len);
            for (std::size_t i = 0; i < len; ++i) {
                std::int64_t s = 0;
                for (std::size_t t = 0; t < 4; ++t) s += W[t] * rows[t][i];
                want_rows[i] = clip8(s);
            }
            for (Level cap : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4}) {
                SCOPED_TRACE(std::to_string(ch) + " channels, " + std::to_string(cols) + " columns, level " +
                             std::to_string(int(cap)));
                pictor::cpu::cap_level_for_tests(cap);
                sw::Scratch scratch;
                std::vector<std::uint8_t> got(want.size() + 1, 0xEE);
                hv::row(src.data(), ch, cols, got.data(), scratch);
                std::vector<std::uint8_t> got_rows(len + 1, 0xEE);
                hv::rows(rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), got_rows.data(), len);
                pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                resize_test::expect_row_with_guard(got, want);
                resize_test::expect_row_with_guard(got_rows, want_rows);
            }
        }
}

// Every size pair of the list against the naive reference (which rounds the
// horizontal sums to bytes before the vertical ones), in every channel count,
// premultiplied where there is alpha; exact halvings on one axis or both (a halved
// height runs both passes row by row), and near-halvings that must keep the
// general sums.
TEST(Halving, ResizesMatchTheNaiveReference) {
    std::mt19937 rng(2);
    struct Case {
        std::uint32_t w, h, ow, oh;
    } cases[] = {{40, 34, 20, 17}, {82, 6, 41, 3},  {2, 2, 1, 1},   {4, 41, 2, 41}, {38, 1, 19, 1},
                 {40, 41, 20, 20}, {41, 40, 20, 20}, {39, 22, 20, 11}, {36, 30, 18, 16}, {6, 8, 3, 4},
                 // Heights halved in several chunks of output rows; widths widened, or
                 // shrunk by wide windows, while the height is halved.
                 {10, 150, 5, 75}, {7, 146, 23, 73}, {300, 40, 20, 20}, {41, 130, 41, 65}};
    for (const Case& c : cases)
        for (std::size_t ch = 1; ch <= 4; ++ch) {
            SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " + std::to_string(c.ow) + "x" +
                         std::to_string(c.oh) + ", " + std::to_string(ch) + " channels");
            const DynamicImage src = image8(c.w, c.h, ch, random_bytes(rng, std::size_t{c.w} * c.h * ch, ch, true));
            const bool alpha = ch == 2 || ch == 4;
            resize_test::expect_resize_matches_naive(src, c.ow, c.oh, ResampleFilter::Bilinear, std::nullopt, alpha);
        }
}

// The intermediate is rounded to bytes between the passes: on this fixture a
// halving that summed both axes at once (one rounding, of 16 products) would give
// other bytes, and the resize gives those of the two roundings.
TEST(Halving, RoundsBetweenThePasses) {
    std::mt19937 rng(3);
    const std::uint32_t w = 24, h = 24;
    const auto bytes = random_bytes(rng, std::size_t{w} * h * 3, 3, false);
    const DynamicImage src = image8(w, h, 3, bytes);
    const auto got = vlm_resize(src, w / 2, h / 2, ResampleFilter::Bilinear, std::nullopt);
    ASSERT_TRUE(got);
    const auto out = bytes_of(*got);
    const int m[4] = {1, 3, 3, 1};
    std::size_t differs = 0;
    // Interior output pixels only: their windows are (1, 3, 3, 1) / 8 on both axes.
    for (std::uint32_t y = 1; y + 1 < h / 2; ++y)
        for (std::uint32_t x = 1; x + 1 < w / 2; ++x)
            for (std::size_t c = 0; c < 3; ++c) {
                int once = 0, twice = 0;
                for (int j = 0; j < 4; ++j) {
                    int row = 0;
                    for (int i = 0; i < 4; ++i)
                        row += m[i] * bytes[((2 * y - 1 + j) * w + 2 * x - 1 + i) * 3 + c];
                    once += m[j] * row;
                    twice += m[j] * ((row + 4) >> 3);
                }
                const int byte = out[(y * (w / 2) + x) * 3 + c];
                EXPECT_EQ(byte, (twice + 4) >> 3) << x << "," << y << "," << c;
                differs += byte != ((once + 32) >> 6);
            }
    EXPECT_GT(differs, 0u);  // the fixture tells the two apart
}

}  // namespace
