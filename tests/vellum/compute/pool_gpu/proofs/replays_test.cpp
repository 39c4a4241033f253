// Host replays of the typed resize shaders against the CPU resampler itself.
#include "vellum/compute/pool_gpu/proofs/replays.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/raster/dynamic.hpp"

namespace {

using namespace vellum::compute::pool_gpu;
using vellum::ops::vlm_resize::ResampleFilter;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgba8;

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

// A one-output table over `weights` starting at source index 0.
FilterCoeffsF64 row_table(std::vector<double> weights) {
    FilterCoeffsF64 t;
    t.xmin = {0};
    t.tap_count = {weights.size()};
    t.rows = {std::move(weights)};
    return t;
}

FilterCoeffsF64 f_table(std::uint32_t out, std::uint32_t in, ResampleFilter f) {
    const auto fk = vellum::ops::resize::float_resize::float_filter_kernel(f);
    return *vellum::ops::vlm_resize::precompute_coeffs_f64(out, in, fk.kernel, fk.support);
}

DynamicImage words_image(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(bytes)));
}

std::vector<std::uint32_t> image_words(const DynamicImage& img) {
    const auto raw = img.get_if<ImageRgba8>()->as_raw();
    std::vector<std::uint32_t> w(raw.size() / 4);
    std::memcpy(w.data(), raw.data(), raw.size());
    return w;
}

TEST(GpuTypedReplay, SpecialSamples) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        std::vector<float> samples;
        std::vector<double> weights;
        std::uint32_t model;
    };
    const Case cases[] = {
        {{inf, 1.0f}, {0.0, 1.0}, 0x7fc00000u},        // infinity times a zero coefficient
        {{inf, -inf}, {0.5, 0.5}, 0x7fc00000u},        // both infinite products
        {{inf, 1.0f}, {-0.5, 1.5}, 0xff800000u},       // a negative product
        {{-inf, 2.0f}, {-0.5, 1.5}, 0x7f800000u},
        {{std::bit_cast<float>(0x7f800001u), inf}, {0.5, 0.5}, 0x7fc00001u},  // first payload, quieted
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> w;
        for (float f : c.samples) w.push_back(bits(f));
        const auto table = row_table(c.weights);
        const auto r = gpu_f_resize_f64_sample_bits(w, 2, 1, table, 0, true, 0);
        ASSERT_TRUE(r.cpu_known);
        ASSERT_TRUE(r.model);
        EXPECT_EQ(*r.model, c.model);
        // Proven exactly when the CPU's own word agrees.
        EXPECT_EQ(r.ok, r.cpu == c.model);
        // The ordered model hands such rows to the exact path.
        const auto o = gpu_f_resize_f64_ordered_sample_bits(w, 2, 1, table, 0, true, 0);
        EXPECT_EQ(o.model, r.model);
        EXPECT_EQ(o.ok, r.ok);
    }
    // On this host the CPU's invalid products are the positive quiet NaN or not;
    // either way a row of opposite infinities is proven only when the words agree.
    const std::vector<std::uint32_t> w{bits(inf), bits(-inf)};
    const auto r = gpu_f_resize_f64_sample_bits(w, 2, 1, row_table({0.5, 0.5}), 0, true, 0);
    EXPECT_EQ(r.ok, r.cpu == 0x7fc00000u);
}

TEST(GpuTypedReplay, CancellationWithNegativeRunningSignIsRefused) {
    // -1 * 0.5 then -1 * -0.5: the exact sum is zero with the running sign negative,
    // the model word 0x80000000, the CPU's +0.
    const std::vector<std::uint32_t> w{bits(-1.0f), bits(-1.0f)};
    const auto r = gpu_f_resize_f64_sample_bits(w, 2, 1, row_table({0.5, -0.5}), 0, true, 0);
    ASSERT_TRUE(r.model);
    EXPECT_EQ(*r.model, 0x80000000u);
    EXPECT_EQ(r.cpu, 0u);
    EXPECT_FALSE(r.ok);
}

TEST(GpuTypedReplay, LongRowsLeaveTheExactPathButNotTheOrderedOne) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-100.0f, 100.0f);
    for (std::uint32_t taps : {15u, 16u, 31u, 32u, 33u, 40u}) {
        std::vector<std::uint32_t> w(taps);
        std::vector<double> weights(taps);
        for (std::uint32_t t = 0; t < taps; ++t) {
            w[t] = bits(d(rng));
            weights[t] = 1.0 / (t + 3.0);
        }
        const auto table = row_table(weights);
        for (bool horizontal : {true, false}) {
            const std::uint32_t width = horizontal ? taps : 1, height = horizontal ? 1 : taps;
            const auto exact = gpu_f_resize_f64_sample_bits(w, width, height, table, 0, horizontal, 0);
            if (taps > 32) {
                EXPECT_FALSE(exact.model) << taps;
                EXPECT_FALSE(exact.ok);
            }
            // The ordered model is the CPU's own binary64 order: always proven on
            // finite samples, products separate for whole groups of 16 horizontal taps.
            const auto ordered = gpu_f_resize_f64_ordered_sample_bits(w, width, height, table, 0, horizontal, 0);
            EXPECT_TRUE(ordered.ok) << taps << " " << horizontal;
            EXPECT_EQ(ordered.model, ordered.cpu);
        }
    }
}

TEST(GpuTypedReplay, OrderedPassesEqualTheCpuResizeOnRandomImages) {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> d(-1e6f, 1e6f);
    for (std::uint8_t f = 1; f <= 5; ++f) {
        const auto filter = static_cast<ResampleFilter>(f);
        const std::uint32_t w = 37, h = 23, tw = 12, th = 31;
        std::vector<std::uint32_t> words(w * h);
        for (auto& s : words) s = bits(d(rng) * std::ldexp(1.0f, static_cast<int>(rng() % 40) - 20));
        words[5] = 0;
        words[6] = 0x80000000u;
        words[7] = 0x00000123u;  // subnormal
        const auto inter = gpu_f_resize_f64_ordered_pass_bits(words, w, h, f_table(tw, w, filter), true);
        ASSERT_TRUE(inter) << int(f);
        const auto out = gpu_f_resize_f64_ordered_pass_bits(*inter, tw, h, f_table(th, h, filter), false);
        ASSERT_TRUE(out) << int(f);
        const auto cpu = vellum::ops::resize::float_resize::resize_f(words_image(w, h, words), tw, th, filter);
        ASSERT_TRUE(cpu);
        EXPECT_EQ(*out, image_words(*cpu)) << int(f);
    }
}

TEST(GpuTypedReplay, ExactPassesOfDyadicSamplesEqualTheCpu) {
    // Small integers under a 2:1 bilinear table: every f64 sum is exact, so the
    // single rounding of the exact sum is the CPU's word.
    const std::uint32_t w = 16, h = 6, tw = 8;
    std::vector<std::uint32_t> words(w * h);
    for (std::uint32_t i = 0; i < words.size(); ++i) words[i] = bits(static_cast<float>(static_cast<int>(i * 37 % 201) - 100));
    const auto out = gpu_f_resize_f64_pass_bits(words, w, h, f_table(tw, w, ResampleFilter::Bilinear), true);
    ASSERT_TRUE(out);
    const auto cpu = vellum::ops::resize::float_resize::resize_f(words_image(w, h, words), tw, h,
                                                                  ResampleFilter::Bilinear);
    ASSERT_TRUE(cpu);
    EXPECT_EQ(*out, image_words(*cpu));
}

TEST(GpuTypedReplay, IntegerSamples) {
    struct Case {
        std::vector<std::int32_t> samples;
        std::vector<double> weights;
        bool ok;
        std::uint32_t word;
    };
    const Case cases[] = {
        {{3, 4}, {0.5, 0.5}, true, 4u},                                  // 3.5 rounds away from zero
        {{-3, -4}, {0.5, 0.5}, true, std::bit_cast<std::uint32_t>(-4)},  // -3.5 likewise
        {{INT32_MIN, INT32_MIN}, {0.5, 0.5}, true, 0x80000000u},         // -2^31 stays
        {{INT32_MAX, INT32_MAX}, {0.75, 0.75}, false, 0u},               // beyond i32 on the CPU: refused
        {{0, 0}, {0.5, 0.5}, true, 0u},
        {{7, 9}, {0.0, 1.0}, true, 9u},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> w;
        for (std::int32_t s : c.samples) w.push_back(std::bit_cast<std::uint32_t>(s));
        const auto r = gpu_i_resize_f64_sample_bits(w, 2, 1, row_table(c.weights), 0, true, 0);
        EXPECT_EQ(r.ok, c.ok) << c.samples[0];
        if (c.ok) {
            EXPECT_EQ(r.cpu, c.word);
        }
    }
}

TEST(GpuTypedReplay, RefusesWhatItCannotReplay) {
    const std::vector<std::uint32_t> w{bits(1.0f), bits(2.0f)};
    // A subnormal or non-finite weight, a read past the buffer, an index past the table.
    EXPECT_FALSE(gpu_f_resize_f64_sample_bits(w, 2, 1, row_table({1e-310, 1.0}), 0, true, 0).ok);
    EXPECT_FALSE(gpu_f_resize_f64_sample_bits(w, 2, 1, row_table({NAN, 1.0}), 0, true, 0).ok);
    EXPECT_FALSE(gpu_f_resize_f64_sample_bits(w, 2, 1, row_table({0.3, 0.3, 0.4}), 0, true, 0).ok);
    EXPECT_FALSE(gpu_f_resize_f64_sample_bits(w, 2, 1, row_table({0.5, 0.5}), 1, true, 0).ok);
    EXPECT_FALSE(gpu_f_resize_f64_ordered_sample_bits(w, 2, 1, row_table({0.5, 0.5}), 0, true, 1).ok);
    EXPECT_FALSE(gpu_i_resize_f64_sample_bits(w, 2, 1, row_table({0.5, 0.5}), 0, false, 2).ok);
    // A table whose row length disagrees with its count.
    FilterCoeffsF64 bad = row_table({0.5, 0.5});
    bad.tap_count[0] = 3;
    EXPECT_FALSE(f64_table_is_replayable(bad));
    EXPECT_FALSE(gpu_f_resize_f64_pass_bits(w, 2, 1, bad, true));
    // Words that are not width x height.
    EXPECT_FALSE(gpu_f_resize_f64_pass_bits(w, 3, 1, row_table({0.5, 0.5}), true));
}

}  // namespace

namespace {

// A whole pass against its samples one by one: every word of the pass is its
// sample's model word, and the pass fails exactly when some sample is not proven.
template <typename PassFn, typename SampleFn>
void expect_pass_is_its_samples(const std::vector<std::uint32_t>& words, std::uint32_t w, std::uint32_t h,
                                const FilterCoeffsF64& table, bool horizontal, PassFn pass, SampleFn sample,
                                const std::string& name) {
    const std::uint32_t outs = static_cast<std::uint32_t>(table.xmin.size());
    const std::uint32_t lines = horizontal ? h : w;
    std::vector<std::uint32_t> expected(std::size_t{outs} * lines);
    bool all_ok = true;
    for (std::uint32_t l = 0; l < lines && all_ok; ++l)
        for (std::uint32_t i = 0; i < outs && all_ok; ++i) {
            const SampleReplay s = sample(words, w, h, table, i, horizontal, l);
            all_ok = s.ok;
            if (s.ok) expected[horizontal ? std::size_t{l} * outs + i : std::size_t{i} * w + l] = *s.model;
        }
    const auto got = pass(words, w, h, table, horizontal);
    ASSERT_EQ(got.has_value(), all_ok) << name;
    if (all_ok) {
        EXPECT_EQ(*got, expected) << name;
    }
}

TEST(GpuTypedReplay, PassesGiveTheirSamplesWordsOrRefuseWithThem) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    auto random_words = [&](std::size_t n, int spread) {
        std::vector<std::uint32_t> v(n);
        for (auto& s : v) s = bits(d(rng) * std::ldexp(1.0f, static_cast<int>(rng() % (2 * spread + 1)) - spread));
        return v;
    };
    struct Case {
        std::string name;
        std::uint32_t w, h, out;
        ResampleFilter filter;
        std::vector<std::uint32_t> words;
    };
    std::vector<Case> cases = {
        {"random bilinear", 19, 13, 7, ResampleFilter::Bilinear, random_words(19 * 13, 20)},
        {"random lanczos up", 9, 11, 23, ResampleFilter::Lanczos, random_words(9 * 11, 40)},
        {"wide spread bicubic", 17, 9, 5, ResampleFilter::Bicubic, random_words(17 * 9, 120)},
        {"box 33 taps", 66, 5, 2, ResampleFilter::Box, random_words(66 * 5, 10)},
        {"box 40 taps", 5, 80, 2, ResampleFilter::Box, random_words(5 * 80, 10)},
    };
    // Special samples (NaN payloads, infinities, -0, subnormals) in some rows.
    auto specials = random_words(21 * 12, 10);
    for (std::uint32_t i = 0; i < 12; ++i)
        specials[i * 21 + i] = std::vector<std::uint32_t>{0x7f800001u, 0x7fc01234u, 0xff800000u, 0x7f800000u,
                                                          0x80000000u, 0x00000007u}[i % 6];
    cases.push_back({"specials hamming", 21, 12, 8, ResampleFilter::Hamming, specials});
    // Terms that cancel: equal magnitudes of both signs.
    std::vector<std::uint32_t> cancel(16 * 16);
    for (std::size_t i = 0; i < cancel.size(); ++i) cancel[i] = (i % 2 ? 0x80000000u : 0u) | 0x3f800000u;
    cases.push_back({"cancelling", 16, 16, 8, ResampleFilter::Box, cancel});
    // Rows of 33 taps whose first 32 products cancel in pairs once each is rounded
    // on its own (as the CPU's horizontal sum rounds them) but not when fused,
    // followed by a tiny last term that the leftovers of fused products would swamp.
    std::vector<std::uint32_t> pairs(66 * 3);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const std::size_t x = i % 66 % 33;
        pairs[i] = x == 32 ? bits(std::ldexp(1.0f, -30)) : bits(x % 2 ? -1.1f : 1.1f);
    }
    cases.push_back({"box 33 cancelling pairs", 66, 3, 2, ResampleFilter::Box, pairs});
    // The same from a negative first term: the model's zero keeps the sign (refused).
    for (auto& s : cancel) s ^= 0x80000000u;
    cases.push_back({"cancelling from below", 16, 16, 8, ResampleFilter::Box, cancel});
    for (const Case& c : cases)
        for (bool horizontal : {true, false}) {
            const FilterCoeffsF64 table = f_table(c.out, horizontal ? c.w : c.h, c.filter);
            expect_pass_is_its_samples(c.words, c.w, c.h, table, horizontal, gpu_f_resize_f64_ordered_pass_bits,
                                       gpu_f_resize_f64_ordered_sample_bits, c.name + " ordered");
            expect_pass_is_its_samples(c.words, c.w, c.h, table, horizontal, gpu_f_resize_f64_pass_bits,
                                       gpu_f_resize_f64_sample_bits, c.name + " exact");
        }
}

}  // namespace
