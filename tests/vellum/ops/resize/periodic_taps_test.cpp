// Whole-row taps over runs of equally shaped windows (exact integer shrinks): the
// run found in a table, and whole resizes through it against the naive reference,
// for every filter, layout and alpha handling, odd sizes, on the pool and on one
// thread.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "../../one_thread.hpp"
#include "pictor/cpu_clones.hpp"
#include "naive_resize_check.hpp"
#include "test_images.hpp"
#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/periodic_taps.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
namespace pt = vellum::ops::resize::periodic_taps;

TEST(PeriodicTaps, RunOfAnExactShrinkCoversTheInteriorColumns) {
    for (auto [in, out, filter] : {std::tuple{400u, 100u, ResampleFilter::Lanczos},
                                   std::tuple{93u, 31u, ResampleFilter::Bicubic},
                                   std::tuple{250u, 50u, ResampleFilter::Bilinear}}) {
        SCOPED_TRACE(std::to_string(in) + " -> " + std::to_string(out));
        const auto c = precompute_coeffs(out, in, filter);
        const auto run = pt::find_run(*c);
        ASSERT_TRUE(run.has_value());
        EXPECT_EQ(run->step, in / out);
        // Only the columns whose windows reach past an edge are left out.
        EXPECT_LE(run->x0, 3u);
        EXPECT_GE(run->x1, out - 3);
        for (std::uint32_t x = run->x0; x < run->x1; ++x) {
            ASSERT_EQ(c->tap_count[x], c->tap_count[run->x0]);
            ASSERT_EQ(c->xmin[x], c->xmin[run->x0] + (x - run->x0) * run->step);
            for (std::uint64_t k = 0; k < c->tap_count[x]; ++k)
                ASSERT_EQ(c->weights[c->weight_offset[x] + k], c->weights[c->weight_offset[run->x0] + k]);
        }
        // The column just outside the run breaks it.
        if (run->x1 < out) {
            const std::uint32_t x = run->x1;
            const bool same = c->tap_count[x] == c->tap_count[run->x0] &&
                              c->xmin[x] == c->xmin[x - 1] + run->step &&
                              std::equal(c->weights.begin() + c->weight_offset[x],
                                         c->weights.begin() + c->weight_offset[x] + c->tap_count[x],
                                         c->weights.begin() + c->weight_offset[run->x0]);
            EXPECT_FALSE(same);
        }
    }
    // An upscale's windows do not advance by whole steps of equal shape.
    EXPECT_FALSE(pt::find_run(*precompute_coeffs(90, 30, ResampleFilter::Bicubic)).has_value());
}

TEST(PeriodicTaps, ExactShrinksMatchTheNaiveReference) {
    std::mt19937 rng(31);
    const std::optional<std::string_view> modes[] = {std::nullopt, "RGBa"};
    for (std::uint32_t k : {2u, 3u, 4u, 5u, 7u})
        for (std::uint8_t f = 1; f <= 5; ++f)
            for (std::size_t ch = 1; ch <= 4; ++ch)
                for (const auto& mode : modes) {
                    const std::uint32_t ow = 9 + static_cast<std::uint32_t>(rng() % 6) * 2;  // odd
                    const std::uint32_t oh = 3 + static_cast<std::uint32_t>(rng() % 3);
                    const std::uint32_t w = ow * k, h = oh * k + (f % 2);  // one side not exact
                    const auto filter = static_cast<ResampleFilter>(f);
                    SCOPED_TRACE("k " + std::to_string(k) + " filter " + std::to_string(f) + " ch " +
                                 std::to_string(ch) + (mode ? " RGBa" : ""));
                    const DynamicImage src = image8(w, h, ch, random_bytes(rng, std::size_t{w} * h * ch, ch, true));
                    const auto pooled = vlm_resize(src, ow, oh, filter, mode);
                    const auto single = vellum_test::on_one_thread([&] { return vlm_resize(src, ow, oh, filter, mode); });
                    ASSERT_TRUE(pooled && single);
                    const naive::Img8 want = naive_resized(src, ow, oh, filter, (ch == 2 || ch == 4) && !mode);
                    ASSERT_EQ(bytes_of(*pooled), want.px);
                    ASSERT_EQ(bytes_of(*single), want.px);
                }
}

// The baseline clones of the row loops give the same bytes (factors with their own
// phase loops and the general one).
TEST(PeriodicTaps, BaselineClonesGiveTheSameBytes) {
    std::mt19937 rng(33);
    for (std::uint32_t k : {3u, 4u, 6u})
        for (std::size_t ch : {1u, 3u, 4u}) {
            SCOPED_TRACE("k " + std::to_string(k) + " ch " + std::to_string(ch));
            const std::uint32_t ow = 21, oh = 5;
            const DynamicImage src =
                image8(ow * k, oh * k, ch, random_bytes(rng, std::size_t{ow} * k * oh * k * ch, ch, false));
            const auto native = vlm_resize(src, ow, oh, ResampleFilter::Lanczos, std::nullopt);
            pictor::cpu::force_baseline_for_tests(true);
            const auto baseline = vlm_resize(src, ow, oh, ResampleFilter::Lanczos, std::nullopt);
            pictor::cpu::force_baseline_for_tests(false);
            ASSERT_TRUE(native && baseline);
            EXPECT_EQ(bytes_of(*native), bytes_of(*baseline));
            EXPECT_EQ(bytes_of(*native), naive_resized(src, ow, oh, ResampleFilter::Lanczos, ch == 4).px);
        }
}

// Rows of many pixels split over the pool, a wide shrink (many taps per column);
// and shrinks just off a whole factor, whose windows advance by the same step over
// long stretches while their weights drift (no run may join them).
TEST(PeriodicTaps, WideRowsAndNearlyWholeFactors) {
    std::mt19937 rng(32);
    for (auto [w, ow] : {std::pair{1203u, 401u}, {1203u, 400u}, {1210u, 403u}, {999u, 200u}}) {
        SCOPED_TRACE(std::to_string(w) + " -> " + std::to_string(ow));
        const DynamicImage src = image8(w, 12, 3, random_bytes(rng, std::size_t{w} * 12 * 3, 3, false));
        const auto got = vlm_resize(src, ow, 4, ResampleFilter::Lanczos, std::nullopt);
        ASSERT_TRUE(got);
        EXPECT_EQ(bytes_of(*got), naive_resized(src, ow, 4, ResampleFilter::Lanczos, false).px);
    }
}

}  // namespace

namespace {

// The wide clones (four taps per sweep, sixteen lanes) and the narrower ones give
// the naive bytes, horizontally through the run and vertically through whole rows.
TEST(PeriodicTaps, ExactShrinksMatchTheNaiveReferenceInEveryClone) {
    std::mt19937 rng(9);
    // 61 columns: the three-byte split by 4 of the vector processors runs many
    // steps before its tail; a box by 4 has its fewest taps (4).
    for (std::uint32_t k : {2u, 4u})
        for (auto filter : {ResampleFilter::Lanczos, ResampleFilter::Bicubic, ResampleFilter::Box})
            for (std::size_t ch = 1; ch <= 4; ++ch)
            for (std::uint32_t ow : {13u, 61u}) {
                const std::uint32_t oh = 5, w = ow * k, h = oh * k + 1;
                const DynamicImage src = image8(w, h, ch, random_bytes(rng, std::size_t{w} * h * ch, ch, true));
                const naive::Img8 want = naive_resized(src, ow, oh, filter, ch == 2 || ch == 4);
                for (pictor::cpu::Level cap :
                     {pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::X86_64_V4}) {
                    SCOPED_TRACE("k " + std::to_string(k) + " ch " + std::to_string(ch) + " width " +
                                 std::to_string(ow) + " level " + std::to_string(int(cap)));
                    pictor::cpu::cap_level_for_tests(cap);
                    const auto got = vlm_resize(src, ow, oh, filter, std::nullopt);
                    pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
                    ASSERT_TRUE(got);
                    EXPECT_EQ(bytes_of(*got), want.px);
                }
            }
}

}  // namespace

namespace {

// A run of `cols` columns, `taps` taps each, windows `step` apart, with the given
// weights, over a row of exactly the pixels the windows cover.
FilterCoeffs run_table(std::uint32_t cols, std::uint64_t step, const std::vector<std::int64_t>& w) {
    FilterCoeffs c;
    for (std::uint32_t x = 0; x < cols; ++x) {
        c.xmin.push_back(x * step);
        c.tap_count.push_back(w.size());
        c.weight_offset.push_back(c.weights.size());
        c.weights.insert(c.weights.end(), w.begin(), w.end());
    }
    return c;
}

// Symmetric windows (each pair of mirrored taps summed before its product) and
// nearly symmetric ones (the per-tap sums), odd and even tap counts, negative and
// zero weights, against the 64-bit sums of each column.
TEST(PeriodicTaps, SymmetricAndAsymmetricWindowsMatchTheColumnSums) {
    std::mt19937 rng(17);
    for (std::size_t taps : {7u, 8u, 9u, 11u, 16u, 18u, 24u, 25u})
        for (bool mirror : {true, false})
            for (std::size_t ch = 1; ch <= 4; ++ch) {
                const std::uint64_t step = 1 + rng() % 5;
                std::vector<std::int64_t> w(taps);
                for (std::size_t t = 0; t < (taps + 1) / 2; ++t) {
                    const std::int64_t v = t % 3 == 1 ? 0 : std::int64_t(rng() % 300000) - 100000;
                    w[t] = w[taps - 1 - t] = v;
                }
                if (!mirror) w[taps - 2] += 1;
                const std::uint32_t cols = 9 + 2 * static_cast<std::uint32_t>(rng() % 8);
                const FilterCoeffs c = run_table(cols, step, w);
                ASSERT_TRUE(vellum::ops::resize::fixed_point::fits_i32(c));
                const auto run = pt::find_run(c);
                ASSERT_TRUE(run);
                ASSERT_EQ(run->x1 - run->x0, cols);
                const std::size_t pixels = (cols - 1) * step + taps;
                const auto row = random_bytes(rng, pixels * ch, ch, false);
                std::vector<std::uint8_t> want(cols * ch);
                for (std::size_t j = 0; j < cols; ++j)
                    for (std::size_t k = 0; k < ch; ++k) {
                        std::int64_t s = 0;
                        for (std::size_t t = 0; t < taps; ++t) s += w[t] * row[(j * step + t) * ch + k];
                        want[j * ch + k] = vellum::ops::resize::fixed_point::clip8(s);
                    }
                const std::vector<std::int32_t> w32(c.weights.begin(), c.weights.end());
                for (pictor::cpu::Level cap :
                     {pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::X86_64_V4}) {
                    SCOPED_TRACE(std::to_string(taps) + " taps" + (mirror ? " mirrored" : "") + ", ch " +
                                 std::to_string(ch) + ", step " + std::to_string(step) + ", level " +
                                 std::to_string(int(cap)));
                    pictor::cpu::cap_level_for_tests(cap);
                    pt::Scratch scratch;
                    std::vector<std::uint8_t> got(want.size() + 1, 0xEE);
                    pt::run_row(*run, c, w32.data(), row.data(), ch, got.data(), scratch);
                    pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
                    EXPECT_EQ(got.back(), 0xEE);
                    got.pop_back();
                    EXPECT_EQ(got, want);
                }
            }
}

}  // namespace

namespace {

// The symmetric windows of both passes in word multiply-adds (AVX-512, with VNNI
// and without) against the naive reference: factors 2 to 8, every layout, widths
// whose rows leave tails of many lengths after the 32-byte blocks, and a 20:1
// shrink (more than 100 taps per window).
TEST(PeriodicTaps, MirroredWindowsMatchTheNaiveReferenceWithAndWithoutVnni) {
    std::mt19937 rng(57);
    struct Restore {
        ~Restore() { pictor::cpu::disable_vnni_for_tests(false); }
    } restore;
    std::uint32_t ow = 9;
    for (std::uint32_t k : {2u, 3u, 4u, 5u, 8u, 20u})
        for (auto filter : {ResampleFilter::Lanczos, ResampleFilter::Bicubic, ResampleFilter::Hamming})
            for (std::size_t ch = 1; ch <= 4; ++ch) {
                ow = 9 + (ow * 7 + 3) % 37;  // 9 .. 45, varied
                // Nine rows: the middle ones' windows lie inside the picture
                // (symmetric) for every filter here.
                const std::uint32_t oh = 9, w = ow * k, h = oh * k + 2;
                const DynamicImage src = image8(w, h, ch, random_bytes(rng, std::size_t{w} * h * ch, ch, true));
                const naive::Img8 want = naive_resized(src, ow, oh, filter, ch == 2 || ch == 4);
                for (bool vnni_off : {false, true}) {
                    SCOPED_TRACE("k " + std::to_string(k) + " filter " + std::to_string(int(filter)) + " ch " +
                                 std::to_string(ch) + " width " + std::to_string(ow) +
                                 (vnni_off ? " without VNNI" : ""));
                    pictor::cpu::disable_vnni_for_tests(vnni_off);
                    const auto got = vlm_resize(src, ow, oh, filter, std::nullopt);
                    ASSERT_TRUE(got);
                    EXPECT_EQ(bytes_of(*got), want.px);
                }
            }
}

}  // namespace
