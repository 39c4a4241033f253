// The fixed-shape "F" and "I" row kernels against the plain per-word sums, word for
// word, in every instruction-set clone; and whole resizes that take them against the
// naive reference, on data full of special values.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "pictor/cpu_clones.hpp"
#include "test_images.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/resize/float_runs.hpp"
#include "vellum/ops/resize/periodic_taps.hpp"

namespace {

namespace fr = vellum::ops::resize::float_runs;
using pictor::cpu::Level;
using vellum::ops::vlm_resize::ResampleFilter;

// Words of one kind with many awkward values. "F": -0, subnormals, the largest
// floats, random bit patterns (all exponents), and either +-inf or one NaN pattern (never both, so
// that no window makes a NaN of its own, inf - inf, beside an input NaN: which of
// two NaNs an operation keeps is up to the instruction's operand order). "I": the
// 32-bit extremes, whose sums round and saturate.
std::vector<std::uint32_t> awkward_words(std::mt19937& rng, std::size_t n, fr::Kind kind, bool with_nan) {
    std::vector<std::uint32_t> v(n);
    for (auto& w : v) {
        const unsigned pick = rng() % 16;
        if (kind == fr::Kind::I) {
            const std::int32_t special[] = {std::numeric_limits<std::int32_t>::min(),
                                            std::numeric_limits<std::int32_t>::max(), -1, 0, 1};
            w = pick < 5 ? std::bit_cast<std::uint32_t>(special[pick]) : static_cast<std::uint32_t>(rng());
            continue;
        }
        float f = std::uniform_real_distribution<float>(-1000.0f, 1000.0f)(rng);
        switch (pick) {
            case 0: f = -0.0f; break;
            case 1: f = std::numeric_limits<float>::infinity(); break;
            case 2: f = with_nan ? std::numeric_limits<float>::quiet_NaN() : -std::numeric_limits<float>::infinity(); break;
            case 3: f = std::numeric_limits<float>::denorm_min() * static_cast<float>(rng() % 1000); break;
            case 4: f = -std::numeric_limits<float>::max(); break;
            case 5: f = std::numeric_limits<float>::max(); break;
            case 6:
            case 7:
            case 8:
            case 9:
            case 10:
                // Any exponent: sums of such values keep or lose their small terms
                // depending on the order of the steps.
                f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
                break;
            default: break;
        }
        if (std::isnan(f)) f = with_nan ? std::numeric_limits<float>::quiet_NaN() : 1.0f;
        if (std::isinf(f) && with_nan) f = -2.5f;
        w = std::bit_cast<std::uint32_t>(f);
    }
    return v;
}

// Data on which the order of the steps shows: +-B (B = 1.5 * 2^60, whose ulp in f64
// is 2^8) among small values, summed with unit weights: B + s - B keeps nothing of
// s, B - B + s keeps s.
std::vector<std::uint32_t> cancelling_words(std::mt19937& rng, std::size_t n, fr::Kind kind) {
    std::vector<std::uint32_t> v(n);
    for (auto& w : v) {
        const unsigned pick = rng() % 4;
        if (kind == fr::Kind::I) {
            // The 32-bit extremes cancel exactly; the order shows only in rounding.
            const std::int32_t big = std::numeric_limits<std::int32_t>::max();
            w = std::bit_cast<std::uint32_t>(pick == 0 ? big : pick == 1 ? -big : std::int32_t(rng() % 7) - 3);
            continue;
        }
        const float big = 1.5f * 1152921504606846976.0f;
        const float f = pick == 0 ? big : pick == 1 ? -big : float(int(rng() % 200) - 100) * 0.25f;
        w = std::bit_cast<std::uint32_t>(f);
    }
    return v;
}

// The per-word sum of the general loops: +0.0, then one fused step per tap.
std::uint32_t plain_sum(fr::Kind kind, const double* w, std::size_t taps, const std::uint32_t* s, std::size_t stride) {
    double acc = 0.0;
    for (std::size_t t = 0; t < taps; ++t) {
        const double v = kind == fr::Kind::F ? double(std::bit_cast<float>(s[t * stride]))
                                             : double(std::bit_cast<std::int32_t>(s[t * stride]));
        acc = std::fma(w[t], v, acc);
    }
    if (kind == fr::Kind::F) return std::bit_cast<std::uint32_t>(static_cast<float>(acc));
    return std::bit_cast<std::uint32_t>(fr::round_to_i32(acc));
}

std::vector<double> random_weights(std::mt19937& rng, std::size_t taps) {
    std::vector<double> w(taps);
    for (auto& x : w) x = std::uniform_real_distribution<double>(-0.4, 1.2)(rng);
    return w;
}

const Level kLevels[] = {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4};

TEST(FloatRuns, FixedRunsMatchPlainSumsWordForWord) {
    std::mt19937 rng(2029);
    const std::pair<std::uint64_t, std::size_t> shapes[] = {{2, 2}, {2, 4}, {2, 8}, {2, 12}, {3, 3},
                                                            {3, 6}, {3, 12}, {4, 4}, {4, 8}};
    for (const auto& [step, taps] : shapes) {
        ASSERT_TRUE(fr::has_fixed_run(step, taps));
        for (fr::Kind kind : {fr::Kind::F, fr::Kind::I})
            for (int data = 0; data < 3; ++data) {
                // Counts either side of the four- and eight-output blocks of the vector
                // halving kernels.
                for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{4}, std::size_t{5},
                                      std::size_t{6}, std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{16},
                                      std::size_t{17}, std::size_t{37}, std::size_t{130}}) {
                    const std::size_t len = step * (n - 1) + taps;
                    const auto w = data == 2 ? std::vector<double>(taps, 1.0) : random_weights(rng, taps);
                    const auto src = data == 2 ? cancelling_words(rng, len, kind) : awkward_words(rng, len, kind, data == 1);
                    std::vector<std::uint32_t> want(n);
                    for (std::size_t j = 0; j < n; ++j) want[j] = plain_sum(kind, w.data(), taps, &src[step * j], 1);
                    for (Level cap : kLevels) {
                        SCOPED_TRACE("step " + std::to_string(step) + " taps " + std::to_string(taps) + " n " +
                                     std::to_string(n) + " level " + std::to_string(int(cap)) +
                                     (kind == fr::Kind::F ? " F" : " I"));
                        pictor::cpu::cap_level_for_tests(cap);
                        std::vector<std::uint32_t> got(n + 1, 0xDEADBEEF);
                        fr::fixed_run(kind, step, taps, w.data(), reinterpret_cast<const std::uint8_t*>(src.data()),
                                      reinterpret_cast<std::uint8_t*>(got.data()), n);
                        pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                        EXPECT_EQ(got[n], 0xDEADBEEFu);  // nothing written past the run
                        got.pop_back();
                        EXPECT_EQ(got, want);
                    }
                }
            }
    }
    EXPECT_FALSE(fr::has_fixed_run(2, 16));  // 16 taps and more round their products first
    EXPECT_FALSE(fr::has_fixed_run(5, 10));
    EXPECT_FALSE(fr::has_fixed_run(1, 2));
}

TEST(FloatRuns, FusedRowsMatchPlainColumnSumsWordForWord) {
    std::mt19937 rng(77);
    for (std::size_t taps = 1; taps <= fr::MAX_FUSED_ROWS; ++taps)
        for (fr::Kind kind : {fr::Kind::F, fr::Kind::I})
            for (int data = 0; data < 3; ++data) {
                const std::size_t width = 1 + rng() % 70, stride_words = width + rng() % 3;
                const auto w = data == 2 ? std::vector<double>(taps, 1.0) : random_weights(rng, taps);
                const auto rows = data == 2 ? cancelling_words(rng, stride_words * taps, kind)
                                            : awkward_words(rng, stride_words * taps, kind, data == 1);
                std::vector<std::uint32_t> want(width);
                for (std::size_t x = 0; x < width; ++x) want[x] = plain_sum(kind, w.data(), taps, &rows[x], stride_words);
                for (Level cap : kLevels) {
                    SCOPED_TRACE("taps " + std::to_string(taps) + " width " + std::to_string(width) + " level " +
                                 std::to_string(int(cap)));
                    pictor::cpu::cap_level_for_tests(cap);
                    std::vector<std::uint32_t> got(width, 0xDEADBEEF);
                    fr::fused_rows(kind, taps, w.data(), reinterpret_cast<const std::uint8_t*>(rows.data()),
                                   4 * stride_words, reinterpret_cast<std::uint8_t*>(got.data()), width);
                    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                    EXPECT_EQ(got, want);
                }
            }
}

// Whole "F" and "I" resizes by exact factors (their horizontal runs take the fixed
// kernels, their few-tap rows the one-sweep vertical sums) on awkward data, on the
// pool and on one thread, against the naive two-pass reference.
TEST(FloatRuns, ExactShrinksOfAwkwardDataMatchTheNaiveResize) {
    using namespace resize_test;
    namespace float_resize = vellum::ops::resize::float_resize;
    std::mt19937 rng(31);
    struct Case {
        std::uint32_t w, h, ow, oh;
        ResampleFilter f;
    } cases[] = {
        {202, 161, 101, 80, ResampleFilter::Bilinear},  // the half-size shrink, odd sides
        {64, 300, 32, 150, ResampleFilter::Bilinear},   // streamed through blocks of lines
        {202, 330, 101, 165, ResampleFilter::Lanczos},  // streamed, windows overlapping between blocks
        {90, 41, 45, 20, ResampleFilter::Bicubic},      // 8 taps across
        {90, 33, 45, 11, ResampleFilter::Lanczos},      // 12 taps across, 18 down (accumulated)
        {99, 30, 33, 10, ResampleFilter::Bilinear},     // a third: 6 taps
        {100, 37, 25, 9, ResampleFilter::Hamming},      // a quarter: 8 taps
        {62, 20, 31, 10, ResampleFilter::Box},          // 2 taps
    };
    for (const Case& c : cases) {
        const auto fk = float_resize::float_filter_kernel(c.f);
        const auto table = vellum::ops::vlm_resize::build_coeffs_f64(c.ow, c.w, fk.kernel, fk.support);
        const auto run = vellum::ops::resize::periodic_taps::find_run(table);
        ASSERT_TRUE(run && fr::has_fixed_run(run->step, table.tap_count[run->x0])) << c.w << " -> " << c.ow;
        for (bool nan : {false, true}) {
            const auto fw = awkward_words(rng, std::size_t{c.w} * c.h, fr::Kind::F, nan);
            std::vector<float> fv(fw.size());
            std::memcpy(fv.data(), fw.data(), 4 * fw.size());
            const auto want = naive::resize_f(fv, c.w, c.h, c.ow, c.oh, fk.kernel, fk.support, false, false);
            const auto iw = awkward_words(rng, std::size_t{c.w} * c.h, fr::Kind::I, false);
            std::vector<std::int32_t> iv(iw.size());
            std::memcpy(iv.data(), iw.data(), 4 * iw.size());
            const auto want_i = naive::resize_i(iv, c.w, c.h, c.ow, c.oh, fk.kernel, fk.support, c.w, c.h);
            for (bool one : {false, true}) {
                SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " -> " + std::to_string(c.ow) + "x" +
                             std::to_string(c.oh) + (nan ? " with NaN" : " with -inf") +
                             (one ? " one thread" : " pool"));
                vellum::error::VlmResult<DynamicImage> f = std::unexpected(vellum::error::VlmError::internal_error("-"));
                vellum::error::VlmResult<DynamicImage> i = f;
                const auto work = [&] {
                    f = float_resize::resize_f(words_image(c.w, c.h, fv), c.ow, c.oh, c.f);
                    i = float_resize::resize_i(words_image(c.w, c.h, iv), c.ow, c.oh, c.f);
                };
                if (one) vellum::compute::parallel::parallel_for(0, 1, 1, [&](std::size_t, std::size_t) { work(); });
                else work();
                ASSERT_TRUE(f && i);
                EXPECT_EQ(words_of<std::uint32_t>(*f), words_of<std::uint32_t>(words_image(c.ow, c.oh, want)));
                EXPECT_EQ(words_of<std::int32_t>(*i), want_i);
            }
        }
    }
}

}  // namespace
