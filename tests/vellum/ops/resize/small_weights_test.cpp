// Resize sums in 16 bits for weights that are small multiples of a power of two:
// which windows are taken, the row kernels against the 64-bit fixed-point sums
// (random weights of both signs and zeros, every tap count, channel count and
// clone, odd widths), and whole resizes through them against the naive reference.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "../../one_thread.hpp"
#include "pictor/cpu_clones.hpp"
#include "naive_resize_check.hpp"
#include "test_images.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/small_weights.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
namespace sw = vellum::ops::resize::small_weights;
using pictor::cpu::Level;
using vellum::ops::resize::fixed_point::clip8;

// Takes the weights of the middle output, found through its weight offset and tap count, away from
// either edge of the source.
std::vector<std::int32_t> interior_weights(const FilterCoeffs& c) {
    const std::size_t x = c.tap_count.size() / 2;
    return {c.weights.begin() + static_cast<std::ptrdiff_t>(c.weight_offset[x]),
            c.weights.begin() + static_cast<std::ptrdiff_t>(c.weight_offset[x] + c.tap_count[x])};
}

TEST(SmallWeights, TakesSmallMultiplesOfAPowerOfTwoOnly) {
    // Halving with bilinear gives multiples 1, 3, 3, 1, which sum to 8 = 2^3, hence shift 3.
    // Quartering gives 1, 3, 5, 7, 7, 5, 3, 1, which sum to 32 = 2^5.
    const auto half = interior_weights(*precompute_coeffs(50, 100, ResampleFilter::Bilinear));
    const auto h = sw::of(half.data(), half.size());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->shift, 3u);
    EXPECT_EQ(std::vector<std::int16_t>(h->m.begin(), h->m.begin() + 4), (std::vector<std::int16_t>{1, 3, 3, 1}));
    const auto quarter = interior_weights(*precompute_coeffs(25, 100, ResampleFilter::Bilinear));
    const auto q = sw::of(quarter.data(), quarter.size());
    ASSERT_TRUE(q);
    EXPECT_EQ(q->shift, 5u);
    EXPECT_EQ(std::vector<std::int16_t>(q->m.begin(), q->m.begin() + 8),
              (std::vector<std::int16_t>{1, 3, 5, 7, 7, 5, 3, 1}));
    const auto lanczos = interior_weights(*precompute_coeffs(50, 100, ResampleFilter::Lanczos));
    EXPECT_FALSE(sw::of(lanczos.data(), lanczos.size()));  // more than 8 taps
    const auto cubic = interior_weights(*precompute_coeffs(50, 100, ResampleFilter::Bicubic));
    EXPECT_FALSE(sw::of(cubic.data(), cubic.size()));  // no large common power of two

    // Negative weights are taken too, here -1, 5, 5, -1 times 2^19.
    const std::int32_t negative[] = {-(1 << 19), 5 << 19, 5 << 19, -(1 << 19)};
    const auto n = sw::of(negative, 4);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->m[0], -1);
    const std::int32_t zeros[] = {0, 0, 0};
    EXPECT_FALSE(sw::of(zeros, 3));
    const std::int32_t fine[] = {1 << 6, 1 << 6};  // a shift of 16 would not fit 16 bits
    EXPECT_FALSE(sw::of(fine, 2));
    // Nine taps are refused even when only the first weight is nonzero.
    const std::int32_t nine[9] = {1 << 20};
    EXPECT_FALSE(sw::of(nine, 9));
    // At 2^21 the bound is 255 x sum |m| + 1 <= 32767: sum |m| of 128 fits, 130 does not.
    const std::int32_t at_bound[] = {63 << 21, -(65 << 21)};
    EXPECT_TRUE(sw::of(at_bound, 2));
    // Here 65 + 65 = 130, and 255 x 130 + 1 = 33151 is above 32767. Above, 63 + 65 = 128 gives
    // 32641.
    const std::int32_t past_bound[] = {65 << 21, -(65 << 21)};
    EXPECT_FALSE(sw::of(past_bound, 2));
}

// Random weights m 2^e that the 16-bit sums take: both signs, zeros among them.
std::vector<std::int32_t> power_multiples(std::mt19937& rng, std::size_t taps) {
    // Draws again until a set of weights passes both bounds at the end.
    for (;;) {
        // e runs from 7 to 21, so s = 22 - e runs from 15 down to 1.
        const int e = 7 + static_cast<int>(rng() % 15);
        const int s = 22 - e;
        // budget is the largest sum of |m| for which 255 x sum + 2^(s-1) stays within 32767. For e
        // = 21, s = 1 and (32767 - 1) / 255 = 128, the bound tested above.
        const std::int64_t budget = (32767 - (std::int64_t{1} << (s - 1))) / 255;
        if (budget < 1) continue;
        std::vector<std::int32_t> w(taps);
        for (auto& v : w) {
            const std::int64_t m = static_cast<std::int64_t>(rng() % 7) - 2;  // -2 .. 4, zeros included
            v = static_cast<std::int32_t>(m * (std::int64_t{1} << e));
        }
        // Setting bit e makes an even multiple odd, so e is the weights' exact common power of
        // two. For example, 4 becomes 5 and -2 becomes -1.
        w[rng() % taps] |= std::int32_t{1} << e;  // keep the power: at least one odd multiple
        std::int64_t total = 0;
        for (auto v : w) total += std::abs(v) >> e;
        // The second test keeps the largest possible sum, 255 times the weight magnitudes plus
        // 2^21, below 2^31.
        if (total <= budget && total * (std::int64_t{1} << e) * 255 + (1 << 21) < (std::int64_t{1} << 31))
            return w;
    }
}

// Covers every tap count up to MAX_TAPS, one to four channels and window steps of 1 and 2, each
// checked at three clone levels.
TEST(SmallWeights, RowsMatchTheFixedPointSumsInEveryClone) {
    std::mt19937 rng(5);
    for (std::size_t taps = 1; taps <= sw::MAX_TAPS; ++taps)
        for (std::size_t ch = 1; ch <= 4; ++ch)
            for (std::uint64_t step : {1u, 2u}) {
                const auto w = power_multiples(rng, taps);
                const auto weights = sw::of(w.data(), taps);
                ASSERT_TRUE(weights) << taps;
                const std::uint32_t cols = 1 + 2 * static_cast<std::uint32_t>(rng() % 40);  // odd
                // Exactly the bytes the windows cover, so that a read past them is caught
                // by the sanitizers.
                const std::size_t pixels = (cols - 1) * step + taps;
                const auto src = random_bytes(rng, pixels * ch, ch, false);
                std::vector<std::uint8_t> want(cols * ch);
                for (std::size_t j = 0; j < cols; ++j)
                    for (std::size_t c = 0; c < ch; ++c) {
                        std::int64_t s = 0;
                        // The expected bytes come from 64-bit sums of weight times sample, clipped
                        // by clip8.
                        for (std::size_t t = 0; t < taps; ++t) s += std::int64_t{w[t]} * src[(j * step + t) * ch + c];
                        want[j * ch + c] = clip8(s);
                    }
                // Vertically: rows `stride` bytes apart, tap t of byte i at t * stride + i.
                const std::size_t len = cols * ch, stride = len + 3;
                // stride is three bytes longer than a row, and the last row holds only len bytes,
                // so the buffer ends where the tap data ends.
                std::vector<std::uint8_t> rows(stride * (taps - 1) + len);
                for (std::size_t t = 0; t < taps; ++t)
                    for (std::size_t i = 0; i < len; ++i) rows[t * stride + i] = src[(i + t * 7) % src.size()];
                std::vector<std::uint8_t> want_rows(len);
                for (std::size_t i = 0; i < len; ++i) {
                    std::int64_t s = 0;
                    for (std::size_t t = 0; t < taps; ++t) s += std::int64_t{w[t]} * rows[t * stride + i];
                    want_rows[i] = clip8(s);
                }
                for (Level cap : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4}) {
                    SCOPED_TRACE(std::to_string(taps) + " taps, " + std::to_string(ch) + " channels, step " +
                                 std::to_string(step) + ", level " + std::to_string(int(cap)));
                    // The cap selects which clone of run_row and sum_rows runs, and Baseline, V3
                    // and V4 each get the same inputs.
                    pictor::cpu::cap_level_for_tests(cap);
                    sw::Scratch scratch;
                    // Each output carries one extra 0xEE byte past the expected length, and it is
                    // handed with the row to expect_row_with_guard.
                    std::vector<std::uint8_t> got(want.size() + 1, 0xEE);
                    sw::run_row(vellum::ops::resize::periodic_taps::Run{3, 3 + cols, step}, *weights, src.data(), ch,
                                got.data(), scratch);
                    std::vector<std::uint8_t> got_rows(len + 1, 0xEE);
                    sw::sum_rows(got_rows.data(), rows.data(), stride, *weights, len);
                    // The cap is lifted back to X86_64_V4 right after the calls, before the
                    // checks, so the checks and the next round start from that level.
                    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                    resize_test::expect_row_with_guard(got, want);
                    resize_test::expect_row_with_guard(got_rows, want_rows);
                }
            }
}

// Covers exact halvings, a quartering (92 x 44 to 23 x 11), a 4 x 4 halving and a 41 x 9 source
// with odd sizes, each as a whole resize checked by expect_resize_matches_naive.
TEST(SmallWeights, BilinearHalvingsAndQuarteringsMatchTheNaiveReference) {
    std::mt19937 rng(77);
    const std::optional<std::string_view> modes[] = {std::nullopt, "RGBa"};
    struct Case {
        std::uint32_t w, h, ow, oh;
    } cases[] = {{62, 22, 31, 11}, {50, 21, 25, 10}, {92, 44, 23, 11}, {4, 4, 2, 2}, {41, 9, 20, 4}};
    for (const Case& c : cases)
        for (std::size_t ch = 1; ch <= 4; ++ch)
            for (const auto& mode : modes) {
                // RGBa is tried only with four channels.
                if (mode && ch != 4) continue;
                SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " + std::to_string(c.ow) + ", " +
                             std::to_string(ch) + " channels" + (mode ? " RGBa" : ""));
                const DynamicImage src =
                    image8(c.w, c.h, ch, random_bytes(rng, std::size_t{c.w} * c.h * ch, ch, true));
                // Alpha weighting is expected for two or four channels with no mode, and is off
                // under RGBa.
                const bool alpha = (ch == 2 || ch == 4) && !mode;
                resize_test::expect_resize_matches_naive(src, c.ow, c.oh, ResampleFilter::Bilinear, mode, alpha);
            }
}

}  // namespace
