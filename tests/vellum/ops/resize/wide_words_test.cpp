// Four-channel shrinks with windows wider than the tap-word table takes, summed
// across output pixels: when the table applies, and whole resizes through it
// against the naive reference (premultiplied and plain alpha, odd sizes, windows
// moved left at the row's end), on the pool, on one thread and with the baseline
// clones.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "../../one_thread.hpp"
#include "pictor/cpu_clones.hpp"
#include "naive_resize_check.hpp"
#include "test_images.hpp"
#include "vellum/ops/resize/tap_words.hpp"
#include "vellum/ops/resize/wide_words.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
namespace ww = vellum::ops::resize::wide_words;

TEST(WideWords, TableOnlyForWideFourChannelWindows) {
    const auto wide = precompute_coeffs(13, 101, ResampleFilter::Lanczos);
    const auto table = ww::build(*wide, 101, 4);
    ASSERT_TRUE(table.has_value());
    EXPECT_GT(table->taps, vellum::ops::resize::tap_words::MAX_TAPS);
    EXPECT_EQ(table->pixels, 13u);
    // Every column's weights sit in its padded window, which ends inside the row.
    for (std::size_t x = 0; x < 13; ++x) {
        EXPECT_LE(std::size_t(table->start[x]) / 4 + table->taps, 101u);
        std::int64_t sum = 0, want = 0;
        for (std::size_t k = 0; k < table->taps; ++k) sum += table->weights[k * 13 + x];
        for (std::uint64_t k = 0; k < wide->tap_count[x]; ++k) want += wide->weights[wide->weight_offset[x] + k];
        EXPECT_EQ(sum, want) << x;
    }
    EXPECT_FALSE(ww::build(*wide, 101, 3).has_value());
    EXPECT_FALSE(ww::build(*precompute_coeffs(50, 101, ResampleFilter::Bilinear), 101, 4).has_value());  // narrow
}

TEST(WideWords, ShrinksMatchTheNaiveReference) {
    std::mt19937 rng(41);
    const std::vector<ShrinkCase> cases = {
        {101, 9, 13, 4, ResampleFilter::Lanczos},
        {57, 7, 5, 3, ResampleFilter::Bicubic},
        {301, 5, 31, 5, ResampleFilter::Bilinear},
        {213, 6, 37, 2, ResampleFilter::Hamming},
        {90, 4, 7, 4, ResampleFilter::Box},
    };
    expect_rgba_shrinks_match_naive(rng, cases);
}

}  // namespace
