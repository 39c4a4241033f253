// The one-sweep decision of both "F" pass replays against the replays of every
// sample one by one (gpu_f_resize_f64_sample_bits and
// gpu_f_resize_f64_ordered_sample_bits), word for word.
#include "vellum/compute/pool_gpu/proofs/f_pass_sweep.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include "vellum/compute/pool_gpu/proofs/replays.hpp"
#include "vellum/ops/resize/float_resize.hpp"

namespace {

using namespace vellum::compute::pool_gpu;
using vellum::ops::vlm_resize::FilterCoeffsF64;
using vellum::ops::vlm_resize::ResampleFilter;

FilterCoeffsF64 sweep_table(std::uint32_t out, std::uint32_t in, ResampleFilter f) {
    const auto fk = vellum::ops::resize::float_resize::float_filter_kernel(f);
    return *vellum::ops::vlm_resize::precompute_coeffs_f64(out, in, fk.kernel, fk.support);
}

// What replaying every sample alone gives for one pass.
struct SweepReference {
    bool exact = true, ordered = true;
    std::vector<std::uint32_t> exact_words, ordered_words;
};

SweepReference sweep_reference(const std::vector<std::uint32_t>& words, std::uint32_t w, std::uint32_t h,
                    const FilterCoeffsF64& table, bool horizontal) {
    const std::size_t outs = table.xmin.size(), lines = horizontal ? h : w;
    SweepReference r;
    r.exact_words.resize(outs * lines);
    r.ordered_words.resize(outs * lines);
    for (std::size_t l = 0; l < lines; ++l)
        for (std::size_t i = 0; i < outs; ++i) {
            const std::size_t at = horizontal ? l * outs + i : i * w + l;
            const auto line = static_cast<std::uint32_t>(l);
            const SampleReplay e = gpu_f_resize_f64_sample_bits(words, w, h, table, i, horizontal, line);
            const SampleReplay o = gpu_f_resize_f64_ordered_sample_bits(words, w, h, table, i, horizontal, line);
            r.exact = r.exact && e.ok;
            r.ordered = r.ordered && o.ok;
            if (e.ok) r.exact_words[at] = *e.model;
            if (o.ok) r.ordered_words[at] = *o.model;
        }
    return r;
}

// The sweep with every choice of wanted replays, and both pass functions, against
// the reference.
void expect_sweep_is_reference(const std::vector<std::uint32_t>& words, std::uint32_t w, std::uint32_t h,
                               const FilterCoeffsF64& table, bool horizontal, const std::string& name) {
    const SweepReference ref = sweep_reference(words, w, h, table, horizontal);
    for (const auto& [want_exact, want_ordered] : {std::pair{true, true}, {true, false}, {false, true}}) {
        const FPassSweep s = sweep_f_pass(words, w, h, table, horizontal, want_exact, want_ordered);
        const std::string what = name + (horizontal ? " h" : " v") + (want_exact ? " exact" : "") +
                                 (want_ordered ? " ordered" : "");
        ASSERT_EQ(s.exact, want_exact && ref.exact) << what;
        ASSERT_EQ(s.ordered, want_ordered && ref.ordered) << what;
        const std::vector<std::uint32_t> got(s.words.begin(), s.words.end());
        if (s.exact) {
            EXPECT_EQ(got, ref.exact_words) << what;
        }
        if (s.ordered) {
            EXPECT_EQ(got, ref.ordered_words) << what;
        }
        // Kept or not, the answers are the same.
        const FPassSweep bare = sweep_f_pass(words, w, h, table, horizontal, want_exact, want_ordered, false);
        EXPECT_EQ(bare.exact, s.exact) << what;
        EXPECT_EQ(bare.ordered, s.ordered) << what;
        EXPECT_TRUE(bare.words.empty()) << what;
    }
    const auto e = gpu_f_resize_f64_pass_bits(words, w, h, table, horizontal);
    ASSERT_EQ(e.has_value(), ref.exact) << name;
    if (e) {
        EXPECT_EQ(*e, ref.exact_words) << name;
    }
    const auto o = gpu_f_resize_f64_ordered_pass_bits(words, w, h, table, horizontal);
    ASSERT_EQ(o.has_value(), ref.ordered) << name;
    if (o) {
        EXPECT_EQ(*o, ref.ordered_words) << name;
    }
}

std::uint32_t sweep_bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// Samples drawn from a mix: normal values over a spread of exponents, and with
// probability `special` one of the words the replays treat apart (zeros of both
// signs, subnormals, infinities, NaNs with payloads, quiet and signalling).
std::vector<std::uint32_t> sweep_words(std::mt19937& rng, std::size_t n, int spread, double special) {
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const std::uint32_t odd[] = {0x00000000u, 0x80000000u, 0x00000001u, 0x807fffffu, 0x00400000u, 0x7f800000u,
                                 0xff800000u, 0x7fc00000u, 0x7f800001u, 0xffc12345u, 0x7fbfffffu, 0x7f7fffffu};
    std::vector<std::uint32_t> v(n);
    for (auto& s : v) {
        if (u(rng) < special) {
            s = odd[rng() % std::size(odd)];
        } else {
            const int e = spread == 0 ? 0 : static_cast<int>(rng() % (2 * spread + 1)) - spread;
            s = sweep_bits(d(rng) * std::ldexp(1.0f, e));
        }
    }
    return v;
}

TEST(GpuFPassSweep, RandomPassesEqualTheirSamplesReplays) {
    std::mt19937 rng(83);
    const ResampleFilter filters[] = {ResampleFilter::Box, ResampleFilter::Bilinear, ResampleFilter::Hamming,
                                      ResampleFilter::Bicubic, ResampleFilter::Lanczos};
    const int spreads[] = {0, 4, 20, 60, 127};
    const double specials[] = {0.0, 0.0, 0.02, 0.3};
    for (int trial = 0; trial < 240; ++trial) {
        const std::uint32_t w = 1 + rng() % 23, h = 1 + rng() % 17;
        const bool horizontal = trial % 2 == 0;
        const std::uint32_t in = horizontal ? w : h;
        // Reductions up to 40:1 (rows past 32 taps) and enlargements.
        const std::uint32_t out = trial % 7 == 0 ? 1 : 1 + rng() % (2 * in + 2);
        const ResampleFilter f = filters[rng() % std::size(filters)];
        const int spread = spreads[rng() % std::size(spreads)];
        const double special = specials[rng() % std::size(specials)];
        const auto words = sweep_words(rng, std::size_t{w} * h, spread, special);
        const FilterCoeffsF64 table = sweep_table(out, in, f);
        expect_sweep_is_reference(words, w, h, table, horizontal, "trial " + std::to_string(trial));
        if (HasFatalFailure()) return;
    }
}

TEST(GpuFPassSweep, LargeRandomPassesEqualTheirSamplesReplays) {
    // Long lines of finite samples, where the bound settles nearly every sample
    // and the exact sum parts from the CPU's now and then.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    const std::uint32_t w = 240, h = 160;
    std::vector<std::uint32_t> words(std::size_t{w} * h);
    for (auto& s : words) s = sweep_bits(d(rng));
    for (ResampleFilter f : {ResampleFilter::Bilinear, ResampleFilter::Lanczos}) {
        expect_sweep_is_reference(words, w, h, sweep_table(169, w, f), true, "large");
        expect_sweep_is_reference(words, w, h, sweep_table(113, h, f), false, "large");
    }
    // A few tiny and huge samples widen the lines' exponent spans past the bound.
    for (std::size_t i = 0; i < words.size(); i += 997) words[i] = sweep_bits(i % 2 ? 1e-30f : 3e37f);
    expect_sweep_is_reference(words, w, h, sweep_table(169, w, ResampleFilter::Bilinear), true, "wide spans");
    expect_sweep_is_reference(words, w, h, sweep_table(113, h, ResampleFilter::Bilinear), false, "wide spans");
}

TEST(GpuFPassSweep, ASumNearAnF32MidpointIsLeftToTheModel) {
    // Two fused taps of a bilinear reduction: the exact sum rounds up to
    // 0x43a75901 while the CPU's (its first product rounded to f64) rounds to
    // 0x43a75900. The CPU's sum lies within its error bound of a midpoint, so the
    // sweep must not take its word for the exact sum's.
    const std::vector<std::uint32_t> words = {0x43b8228bu, 0x43966764u};
    FilterCoeffsF64 t;
    t.xmin = {0};
    t.tap_count = {2};
    t.rows = {{0x1.01301c82ac408p-1, 0x1.fd9fc6faa77efp-2}};
    for (bool horizontal : {true, false}) {
        const std::uint32_t w = horizontal ? 2 : 1, h = horizontal ? 1 : 2;
        const FPassSweep s = sweep_f_pass(words, w, h, t, horizontal, true, true);
        EXPECT_FALSE(s.exact);
        ASSERT_TRUE(s.ordered);
        EXPECT_EQ(s.words[0], 0x43a75900u);
        expect_sweep_is_reference(words, w, h, t, horizontal, "midpoint");
    }
}

TEST(GpuFPassSweep, ZeroAndSpecialSumsAreReplayedAlone) {
    // +0 sums (all-zero taps, exact cancellation, -0 products), a NaN payload
    // meeting an infinity: the sweep's bounds settle none of them.
    FilterCoeffsF64 t;
    t.xmin = {0, 2, 4, 6};
    t.tap_count = {2, 2, 2, 2};
    t.rows = {{0.5, 0.5}, {0.5, 0.5}, {0.5, 0.5}, {0.75, 0.25}};
    std::vector<std::uint32_t> words = {
        0x00000000u, 0x00000000u,  // +0
        sweep_bits(1.5f),  sweep_bits(-1.5f),  // cancels to +0
        0x7fa00001u, 0xff800000u,  // a signalling NaN's payload, quieted, comes first
        0x80000000u, 0x80000000u,  // -0 products
    };
    const FPassSweep s = sweep_f_pass(words, 8, 1, t, true, true, true);
    ASSERT_TRUE(s.exact);
    ASSERT_TRUE(s.ordered);
    const std::vector<std::uint32_t> got(s.words.begin(), s.words.end());
    EXPECT_EQ(got, (std::vector<std::uint32_t>{0u, 0u, 0x7fe00001u, 0u}));
    expect_sweep_is_reference(words, 8, 1, t, true, "zeros and a payload");
    // An infinity at a zero weight: the model's NaN is 0x7fc00000, the CPU's
    // whatever this host's invalid product gives; proven only where they agree.
    t.rows[0] = {0.0, 1.0};
    words[0] = 0x7f800000u;
    expect_sweep_is_reference(words, 8, 1, t, true, "infinity at a zero weight");
    expect_sweep_is_reference(words, 1, 8, t, false, "infinity at a zero weight");
}

TEST(GpuFPassSweep, ProductsBelowTheSmallestDoubleKeepTheirSignInTheModel) {
    // Sixteen separately rounded products of -2^-1100 each: every one rounds to
    // -0, which the model keeps while the CPU's +0 + -0 is +0. The CPU's zero sum
    // is no proof.
    FilterCoeffsF64 t;
    t.xmin = {0};
    t.tap_count = {16};
    t.rows = {std::vector<double>(16, 0x1p-1000)};
    const std::vector<std::uint32_t> words(16, sweep_bits(-0x1p-100f));
    const FPassSweep s = sweep_f_pass(words, 16, 1, t, true, true, true);
    EXPECT_FALSE(s.ordered);
    expect_sweep_is_reference(words, 16, 1, t, true, "underflowing products");
}

TEST(GpuFPassSweep, WholeResizeDecidesBothReplaysOnOneFirstPass) {
    std::mt19937 rng(5);
    for (int trial = 0; trial < 40; ++trial) {
        const std::uint32_t w = 2 + rng() % 30, h = 2 + rng() % 30;
        const std::uint32_t tw = 1 + rng() % 40, th = 1 + rng() % 40;
        const auto words = sweep_words(rng, std::size_t{w} * h, trial % 3 == 0 ? 30 : 3, trial % 4 == 0 ? 0.05 : 0.0);
        const ResampleFilter f = trial % 2 ? ResampleFilter::Bilinear : ResampleFilter::Bicubic;
        const FilterCoeffsF64 hc = sweep_table(tw, w, f), vc = sweep_table(th, h, f);
        // The reference: each replay through its own two passes.
        auto two = [&](auto pass) {
            std::optional<std::vector<std::uint32_t>> cur = words;
            if (tw != w) cur = pass(*cur, w, h, hc, true);
            if (cur && th != h) cur = pass(*cur, tw, h, vc, false);
            return cur.has_value();
        };
        const bool exact = two(gpu_f_resize_f64_pass_bits), ordered = two(gpu_f_resize_f64_ordered_pass_bits);
        const FResizeReplays r = replay_f_resize(words, w, h, tw, th, hc, vc, true, true);
        EXPECT_EQ(r.exact, exact) << trial;
        EXPECT_EQ(r.ordered, ordered) << trial;
        EXPECT_EQ(replay_f_resize(words, w, h, tw, th, hc, vc, false, true).ordered, ordered) << trial;
        EXPECT_FALSE(replay_f_resize(words, w, h, tw, th, hc, vc, false, true).exact) << trial;
    }
}

}  // namespace
