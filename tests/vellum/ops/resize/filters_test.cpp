// Kernel functions, weight tables and the table caches.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

#include "naive_oracle.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace vellum::ops::vlm_resize;
using vellum::ops::resize::float_resize::f_kernel_lanczos3;

struct TelemetryOn {
    TelemetryOn() {
        vellum::compute::set_pipeline_telemetry_enabled(true);
        // Drains the counts left by earlier tests, so each test reads only its own hits and
        // misses.
        vellum::compute::take_resize_coeff_cache_stats();
    }
    ~TelemetryOn() { vellum::compute::set_pipeline_telemetry_enabled(false); }
};

// Values at the support edges: the box kernel is half-open, 1 at +0.5 and 0 at -0.5, and the
// triangle at 0.25 gives 1 - 0.25 = 0.75.
TEST(ResampleKernels, EdgesAndThresholds) {
    EXPECT_EQ(kernel_box(0.5), 1.0);
    EXPECT_EQ(kernel_box(-0.5), 0.0);
    EXPECT_EQ(kernel_box(0.0), 1.0);
    EXPECT_EQ(kernel_triangle(0.25), 0.75);
    EXPECT_EQ(kernel_triangle(-1.0), 0.0);
    EXPECT_EQ(kernel_hamming(1.0), 0.0);
    EXPECT_EQ(kernel_hamming(0.0), 1.0);
    EXPECT_EQ(kernel_hamming(-0.0), 1.0);
    EXPECT_EQ(kernel_lanczos3(-3.0), 0.0);
    EXPECT_EQ(kernel_lanczos3(1e-11), 1.0);
    // The float-resize Lanczos is not exactly zero at -3.0, only below 1e-15, while at +3.0 it is
    // exactly zero; kernel_lanczos3 gives exactly 0 at -3.0.
    EXPECT_NE(f_kernel_lanczos3(-3.0), 0.0);
    EXPECT_LT(std::fabs(f_kernel_lanczos3(-3.0)), 1e-15);
    EXPECT_EQ(f_kernel_lanczos3(3.0), 0.0);
    EXPECT_EQ(f_kernel_lanczos3(0.0), 1.0);
}

TEST(ResampleKernels, ShapesMatchTheirTextbookForms) {
    const double pi = 3.141592653589793;
    // Steps of 0.0625 from -3.2 to 3.2 also cover points past each kernel's support, where every
    // expected form is 0.
    for (double x = -3.2; x <= 3.2; x += 0.0625) {
        const double a = std::fabs(x);
        // The piecewise Keys cubic with a = -0.5: 1.5a³ - 2.5a² + 1 inside 1, and -0.5a³ + 2.5a² -
        // 4a + 2 from 1 to 2.
        const double cubic = a < 1 ? (1.5 * a - 2.5) * a * a + 1 : a < 2 ? ((-0.5 * a + 2.5) * a - 4) * a + 2 : 0;
        EXPECT_NEAR(kernel_catrom(x), cubic, 1e-14) << x;
        const double sinc = a == 0 ? 1 : std::sin(pi * x) / (pi * x);
        const double sinc3 = a == 0 ? 1 : std::sin(pi * x / 3) / (pi * x / 3);
        EXPECT_NEAR(kernel_lanczos3(x), a < 3 ? sinc * sinc3 : 0.0, 1e-14) << x;
        const double ham = a < 1 ? sinc * (0.54 + 0.46 * std::cos(pi * x)) : 0.0;
        EXPECT_NEAR(kernel_hamming(x), ham, 1e-7) << x;  // the window uses single-precision constants
    }
}

TEST(ResampleKernels, FilterTable) {
    const struct {
        ResampleFilter f;
        KernelFn k;
        double support;
    } rows[] = {{ResampleFilter::Nearest, kernel_box, 0.5},   {ResampleFilter::Bilinear, kernel_triangle, 1.0},
                {ResampleFilter::Bicubic, kernel_catrom, 2.0}, {ResampleFilter::Lanczos, kernel_lanczos3, 3.0},
                {ResampleFilter::Box, kernel_box, 0.5},        {ResampleFilter::Hamming, kernel_hamming, 1.0}};
    for (const auto& r : rows) {
        // Nearest and Box both map to the box kernel with support 0.5; code 6 maps to no filter.
        const FilterKernel fk = filter_from_resample(r.f);
        EXPECT_EQ(fk.kernel, r.k);
        EXPECT_EQ(fk.support, r.support);
    }
    EXPECT_FALSE(resample_filter_from_code(6).has_value());
}

TEST(FilterCoeffs, SameSizeIsIdentity) {
    for (ResampleFilter f : {ResampleFilter::Bilinear, ResampleFilter::Bicubic, ResampleFilter::Box,
                             ResampleFilter::Hamming, ResampleFilter::Lanczos}) {
        const FilterKernel fk = filter_from_resample(f);
        // With equal sizes, each position puts 4194304 (2^22, one in fixed point) on its own
        // sample and 0 on every other tap.
        const FilterCoeffs c = build_coeffs(7, 7, fk.kernel, fk.support);
        for (std::size_t i = 0; i < 7; ++i) {
            for (std::uint64_t k = 0; k < c.tap_count[i]; ++k) {
                const std::int64_t w = c.weights[c.weight_offset[i] + k];
                EXPECT_EQ(w, c.xmin[i] + k == i ? 4194304 : 0) << int(f) << " " << i << " " << k;
            }
        }
    }
}

TEST(FilterCoeffs, BicubicFortyToTen) {
    // Scale 4 stretches the support of 2 to 8, so an interior window spans 16 samples: position i
    // is centred at (i + 0.5) * 4 = 4i + 2 and starts at 4i + 2 - 8 = 4i - 6.
    const FilterCoeffs c = build_coeffs(10, 40, kernel_catrom, 2.0);
    ASSERT_EQ(c.xmin.size(), 10u);
    // Positions 0, 1, 8 and 9 have windows clipped at the source edges, so only 2 to 7 keep the
    // full symmetric 16 taps.
    for (std::size_t i = 2; i < 8; ++i) {  // interior positions
        ASSERT_EQ(c.tap_count[i], 16u);
        EXPECT_EQ(c.xmin[i], 4 * i - 6);
        std::int64_t sum = 0;
        for (std::size_t j = 0; j < 16; ++j) {
            const std::int64_t w = c.weights[c.weight_offset[i] + j];
            EXPECT_EQ(w, c.weights[c.weight_offset[i] + 15 - j]);
            sum += w;
        }
        // Rounding each of the 16 weights separately leaves their sum within a few units of 2^22.
        EXPECT_NEAR(double(sum), 4194304.0, 16.0);
    }
    // Each position's weights are the kernel at (j - 7.5) / 4, normalised.
    double raw[16], total = 0;
    // For position 4, tap j sits at sample 10 + j, whose centre 10.5 + j lies j - 7.5 from 18,
    // divided by the scale 4.
    for (int j = 0; j < 16; ++j) total += raw[j] = kernel_catrom((j - 7.5) / 4.0);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(c.weights[c.weight_offset[4] + j], std::llround(raw[j] / total * 4194304.0));
    // Offsets run back to back.
    for (std::size_t i = 0; i + 1 < 10; ++i) EXPECT_EQ(c.weight_offset[i + 1], c.weight_offset[i] + c.tap_count[i]);
}

TEST(FilterCoeffs, UpscaleBilinearOneToThree) {
    // Enlarging one sample to three clips every window to that sample, so normalising gives it the
    // whole 2^22.
    const FilterCoeffs c = build_coeffs(3, 1, kernel_triangle, 1.0);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(c.tap_count[i], 1u);
        EXPECT_EQ(c.xmin[i], 0u);
        EXPECT_EQ(c.weights[c.weight_offset[i]], 4194304);
    }
}

TEST(FilterCoeffs, MatchNaiveWeightsOverRandomSizes) {
    std::mt19937 rng(7);
    // Random sizes from 1 to 300 and random filter codes: first tap, tap count and each fixed
    // weight must equal naive::fixed of the reference taps, and the f64 rows must equal the
    // unrounded reference exactly.
    for (int round = 0; round < 200; ++round) {
        const std::uint32_t in = 1 + rng() % 300, out = 1 + rng() % 300;
        const auto f = static_cast<ResampleFilter>(1 + rng() % 5);
        const FilterKernel fk = filter_from_resample(f);
        const FilterCoeffs c = build_coeffs(out, in, fk.kernel, fk.support);
        const FilterCoeffsF64 d = build_coeffs_f64(out, in, fk.kernel, fk.support);
        const double scale = double(in) / double(out);
        for (std::uint32_t i = 0; i < out; ++i) {
            const naive::Taps t = naive::taps(i, in, fk.kernel, fk.support, scale, 0.0, true);
            ASSERT_EQ(c.xmin[i], std::uint64_t(t.first));
            ASSERT_EQ(c.tap_count[i], t.w.size());
            for (std::size_t k = 0; k < t.w.size(); ++k) ASSERT_EQ(c.weights[c.weight_offset[i] + k], naive::fixed(t.w[k]));
            const naive::Taps tf = naive::taps(i, in, fk.kernel, fk.support, scale, 0.0, false);
            ASSERT_EQ(d.rows[i], tf.w) << in << "->" << out << " filter " << int(f) << " pos " << i;
        }
    }
}

TEST(FilterCoeffs, BoxedWithWholeAxisEqualsPlainTables) {
    for (std::uint32_t in : {5u, 37u, 200u})
        for (std::uint32_t out : {3u, 37u, 450u}) {
            const FilterKernel fk = filter_from_resample(ResampleFilter::Lanczos);
            // A box covering the whole source, [0, in), gives the same tables as the plain
            // builders, for shrinks, equal sizes and enlargements.
            EXPECT_EQ(precompute_coeffs_boxed(out, in, fk.kernel, 0.0f, float(in), fk.support),
                      build_coeffs(out, in, fk.kernel, fk.support));
            EXPECT_EQ(precompute_coeffs_f64_boxed(out, in, ResampleFilter::Lanczos, 0.0f, float(in)),
                      build_coeffs_f64(out, in, fk.kernel, fk.support));
        }
}

TEST(FilterCoeffs, BoxOutsideTheSourceNeverReadsOutside) {
    const FilterKernel fk = filter_from_resample(ResampleFilter::Bicubic);
    // A box from 30 to 50 lies wholly past a 10-sample source, so every position gets no taps.
    const FilterCoeffs c = precompute_coeffs_boxed(8, 10, fk.kernel, 30.0f, 50.0f, fk.support);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(c.tap_count[i], 0u);
    // A box starting at -20 keeps every window clipped to end at or before sample 10.
    const FilterCoeffs d = precompute_coeffs_boxed(8, 10, fk.kernel, -20.0f, 5.0f, fk.support);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_LE(d.xmin[i] + d.tap_count[i], 10u);
}

TEST(FilterCoeffCache, HitsMissesAndTelemetry) {
    TelemetryOn on;
    const auto a = precompute_coeffs(1001, 2001, ResampleFilter::Bicubic);
    // The second identical request is a hit and returns the same shared table.
    const auto b = precompute_coeffs(1001, 2001, ResampleFilter::Bicubic);
    EXPECT_EQ(a.get(), b.get());
    // Each take returns the counts and resets them, so the second read below covers only the f64
    // calls.
    const auto [hits, misses] = vellum::compute::take_resize_coeff_cache_stats();
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(misses, 1u);
    // The two caches count into the same record; kernels never share keys.
    const auto f1 = precompute_coeffs_f64(1001, 2001, kernel_lanczos3, 3.0);
    // The f64 cache is keyed by the kernel function too, so a different kernel with the same sizes
    // and support is a second miss, while f3 hits f1's entry.
    const auto f2 = precompute_coeffs_f64(1001, 2001, f_kernel_lanczos3, 3.0);
    const auto f3 = precompute_coeffs_f64(1001, 2001, kernel_lanczos3, 3.0);
    EXPECT_NE(f1.get(), f2.get());
    EXPECT_EQ(f1.get(), f3.get());
    const auto [h2, m2] = vellum::compute::take_resize_coeff_cache_stats();
    EXPECT_EQ(h2, 1u);
    EXPECT_EQ(m2, 2u);
}

TEST(FilterCoeffCache, TelemetryOffCountsNothing) {
    // With telemetry off, the miss and the hit below record nothing; the stats are drained first
    // so only these calls could count.
    vellum::compute::set_pipeline_telemetry_enabled(false);
    vellum::compute::take_resize_coeff_cache_stats();
    precompute_coeffs(1003, 2003, ResampleFilter::Bilinear);
    precompute_coeffs(1003, 2003, ResampleFilter::Bilinear);
    const auto [hits, misses] = vellum::compute::take_resize_coeff_cache_stats();
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(misses, 0u);
}

TEST(FilterCoeffCache, LeastRecentlyUsedIsEvictedAndOversizeNeverKept) {
    TelemetryOn on;
    // Sixteen small distinct tables fill the cache; touching the first keeps it.
    for (std::uint32_t i = 0; i < 16; ++i) precompute_coeffs(3, 500 + i, ResampleFilter::Box);
    // After this hit, 501 is the least recently used of the sixteen entries.
    precompute_coeffs(3, 500, ResampleFilter::Box);                  // hit: moves to the front
    precompute_coeffs(3, 900, ResampleFilter::Box);                  // 17th: evicts 501
    EXPECT_EQ(coeff_cache_len(), 16u);
    vellum::compute::take_resize_coeff_cache_stats();
    // 500 survived the eviction and hits; 501 was evicted and misses, being built again.
    precompute_coeffs(3, 500, ResampleFilter::Box);
    precompute_coeffs(3, 501, ResampleFilter::Box);
    auto [hits, misses] = vellum::compute::take_resize_coeff_cache_stats();
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(misses, 1u);

    // About 40 bytes a position: 300,000 positions exceed 8 MiB.
    const auto big = precompute_coeffs(300000, 1000, ResampleFilter::Bilinear);
    EXPECT_GT(big->size_bytes(), COEFF_CACHE_MAX_BYTES);
    // A table larger than COEFF_CACHE_MAX_BYTES is not stored, so the repeat request misses as
    // well.
    precompute_coeffs(300000, 1000, ResampleFilter::Bilinear);
    std::tie(hits, misses) = vellum::compute::take_resize_coeff_cache_stats();
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(misses, 2u);

    // An empty table (output size 0) has size 0 and is kept.
    const auto empty = precompute_coeffs(0, 77, ResampleFilter::Bilinear);
    EXPECT_EQ(empty->size_bytes(), 0u);
    // The zero-size table is stored, so the repeat request returns the same object.
    EXPECT_EQ(precompute_coeffs(0, 77, ResampleFilter::Bilinear).get(), empty.get());
}

}  // namespace
