// The separable resize of one buffer against the naive reference, and its edges.
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

#include "../../one_thread.hpp"
#include "test_images.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/resize/nearest.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::vlm_resize;
using vellum::error::VlmError;

TEST(VlmResize, MatchesNaiveReferenceOverRandomSizesFiltersAndModes) {
    std::mt19937 rng(2024);
    const std::optional<std::string_view> modes[] = {std::nullopt, "RGBA", "LA", "PA", "RGBa", "CMYK"};
    // Each of the 160 rounds uses a random source of 1 to 40 pixels a side, a random output of 1
    // to 48, and 1 to 4 channels.
    for (int round = 0; round < 160; ++round) {
        const std::uint32_t w = 1 + rng() % 40, h = 1 + rng() % 40;
        const std::uint32_t ow = 1 + rng() % 48, oh = 1 + rng() % 48;
        const std::size_t ch = 1 + rng() % 4;
        // Filter codes 1 to 5 are drawn, never 0; kernels are compared with the naive reference
        // here.
        const auto filter = static_cast<ResampleFilter>(1 + rng() % 5);
        const auto mode = modes[rng() % 6];
        const DynamicImage src = image8(w, h, ch, random_bytes(rng, std::size_t{w} * h * ch, ch, true));
        const auto got = vlm_resize(src, ow, oh, filter, mode);
        ASSERT_TRUE(got.has_value());
        // An unchanged size must return the source itself, so no resampling is compared.
        if (ow == w && oh == h) {
            EXPECT_EQ(*got, src);
            continue;
        }
        // The premultiplied reference is chosen from the channel count, then cancelled by the
        // three modes. For example, 4 channels with no mode gives alpha, 4 with "CMYK" does not,
        // and 2 with "RGBA" still does.
        const bool alpha = (ch == 2 || ch == 4) && !(mode && (*mode == "PA" || *mode == "RGBa" || *mode == "CMYK"));
        const FilterKernel fk = filter_from_resample(filter);
        const naive::Img8 want =
            naive::resize8(as_naive(src), ow, oh, fk.kernel, fk.support, 0, 0, double(w), double(h), alpha);
        ASSERT_EQ(got->tag(), src.tag());
        ASSERT_EQ(bytes_of(*got), want.px) << w << "x" << h << "x" << ch << " -> " << ow << "x" << oh << " filter "
                                           << int(filter) << " mode " << (mode ? std::string(*mode) : "-");
    }
}

TEST(VlmResize, LargeIntermediateRowsMatchNaive) {
    // 1000 rows into 300 columns: a large intermediate, rows split over the pool.
    std::mt19937 rng(5);
    // 20 x 1000 pixels to 300 x 7: the horizontal pass leaves 1000 rows of 300 pixels (900000
    // bytes) for the vertical pass.
    const DynamicImage src = image8(20, 1000, 3, random_bytes(rng, 20 * 1000 * 3, 3, false));
    const auto got = vlm_resize(src, 300, 7, ResampleFilter::Bicubic, std::nullopt);
    ASSERT_TRUE(got);
    const FilterKernel fk = filter_from_resample(ResampleFilter::Bicubic);
    EXPECT_EQ(bytes_of(*got), naive::resize8(as_naive(src), 300, 7, fk.kernel, fk.support, 0, 0, 20, 1000, false).px);
}

TEST(VlmResize, SameSizeCopiesAndZeroSidesGiveEmptyRgba) {
    std::mt19937 rng(1);
    const DynamicImage src = image8(5, 4, 2, random_bytes(rng, 40, 2, true));
    EXPECT_EQ(*vlm_resize(src, 5, 4, ResampleFilter::Lanczos, std::nullopt), src);
    // A zero output side gives an empty RGBA image of that size, whatever the source layout.
    for (auto [ow, oh] : {std::pair{0u, 3u}, {3u, 0u}}) {
        const auto r = vlm_resize(src, ow, oh, ResampleFilter::Bilinear, std::nullopt);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->tag(), DynamicTag::ImageRgba8);
        EXPECT_EQ(r->dimensions(), (std::pair{ow, oh}));
    }
    // A source with zero width gives a 4 x 2 RGBA image equal to a newly constructed one.
    const auto from_empty = vlm_resize(DynamicImage(ImageLuma8(0, 3)), 4, 2, ResampleFilter::Bilinear, std::nullopt);
    ASSERT_TRUE(from_empty);
    EXPECT_EQ(*from_empty, DynamicImage(ImageRgba8(4, 2)));
}

TEST(VlmResize, OneColumnUpscaleRepeatsTheColumn) {
    const DynamicImage src = image8(1, 3, 1, {10, 200, 77});
    const auto r = vlm_resize(src, 3, 3, ResampleFilter::Bilinear, std::nullopt);
    ASSERT_TRUE(r);
    // The height is unchanged and every output column reads the single source column, so each row
    // repeats its one value.
    EXPECT_EQ(bytes_of(*r), (std::vector<std::uint8_t>{10, 10, 10, 200, 200, 200, 77, 77, 77}));
}

TEST(VlmResize, TransparentNeighboursGiveNoColour) {
    // LA: a transparent black pixel next to opaque white, 2 -> 3 wide.
    const DynamicImage src = image8(2, 1, 2, {0, 0, 255, 255});
    const auto la = vlm_resize(src, 3, 1, ResampleFilter::Bilinear, "LA");
    ASSERT_TRUE(la);
    const auto b = bytes_of(*la);
    // After premultiplying, the transparent pixel adds no colour, so dividing by the mixed alpha
    // gives 255 again.
    EXPECT_EQ(b[2], 255);  // middle pixel: partial alpha, colour back to white
    EXPECT_GT(b[3], 0);
    EXPECT_LT(b[3], 255);
    // "PA" data is interpolated channel by channel: the middle colour is grey.
    const auto pa = vlm_resize(src, 3, 1, ResampleFilter::Bilinear, "PA");
    // Without premultiplying, 0 and 255 mix to a value below 255.
    EXPECT_LT(bytes_of(*pa)[2], 255);
}

TEST(VlmResize, AllZeroSourceSkipsTheTables) {
    vellum::compute::set_pipeline_telemetry_enabled(true);
    // This call drops whatever counts are pending before the resize, so the second call reflects
    // this resize.
    vellum::compute::take_resize_coeff_cache_stats();
    const auto r = vlm_resize(DynamicImage(ImageRgba8(123, 45)), 17, 9, ResampleFilter::Lanczos, "RGBA");
    const auto [hits, misses] = vellum::compute::take_resize_coeff_cache_stats();
    vellum::compute::set_pipeline_telemetry_enabled(false);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, DynamicImage(ImageRgba8(17, 9)));
    // No cache hit or miss means no coefficient table was looked up for the all-zero source.
    EXPECT_EQ(hits + misses, 0u);
}

TEST(VlmResize, NearestUsesAccumulatedPositionsAndNeverPremultiplies) {
    std::mt19937 rng(3);
    const DynamicImage src = image8(7, 5, 4, random_bytes(rng, 7 * 5 * 4, 4, true));
    const auto r = vlm_resize(src, 11, 3, ResampleFilter::Nearest, "RGBA");
    ASSERT_TRUE(r);
    const auto* s = src.get_if<ImageRgba8>();
    const auto* o = r->get_if<ImageRgba8>();
    ASSERT_TRUE(o);
    // Positions start half a step in and grow by repeated addition. With a step of 7/11, column 0
    // sits at 0.318 and column 10 at about 6.68, and the clamp keeps every index at most 6.
    double step_x = 7.0 / 11.0, z = step_x * 0.5;
    std::vector<std::uint32_t> cols;
    for (int x = 0; x < 11; ++x, z += step_x) cols.push_back(std::min<std::uint32_t>(std::uint32_t(z), 6));
    const std::uint32_t rows[3] = {0, 2, 4};  // 5/3 steps: 0.83, 2.5, 4.17
    for (std::uint32_t y = 0; y < 3; ++y)
        for (std::uint32_t x = 0; x < 11; ++x) EXPECT_EQ(o->get_pixel(x, y), s->get_pixel(cols[x], rows[y]));
}

TEST(VlmResize, OutputsBeyondThePixelLimitFailBeforeAllocating) {
    const DynamicImage src = image8(4, 4, 3, std::vector<std::uint8_t>(48, 9));
    // 100000 x 100000 output pixels are over the limit, so the call fails with a dimension error.
    const auto r = vlm_resize(src, 100000, 100000, ResampleFilter::Bilinear, std::nullopt);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), VlmError::Kind::DimensionError);
    // A legal output whose horizontal intermediate (out_w x in_h) would not be.
    const DynamicImage tall = image8(1, 100000, 1, std::vector<std::uint8_t>(100000, 9));
    // 100000 x 1 is a legal output, but the horizontal pass would hold 100000 columns by 100000
    // rows.
    const auto t = vlm_resize(tall, 100000, 1, ResampleFilter::Bilinear, std::nullopt);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error().kind(), VlmError::Kind::DimensionError);
}

TEST(VlmResize, Luma16ByteOrderAndSaturation) {
    std::mt19937 rng(11);
    std::vector<std::uint16_t> v(9 * 6);
    for (auto& s : v) s = std::uint16_t(rng());
    const DynamicImage src(*ImageLuma16::from_raw(9, 6, v));
    const FilterKernel fk = filter_from_resample(ResampleFilter::Lanczos);
    // The reference treats the samples as one channel of 9 x 6, resized to 5 x 11.
    const auto want = naive::resize16(v, 9, 6, 1, 5, 11, fk.kernel, fk.support);
    // The storage holds sample values in every byte order of the mode.
    for (const char* m : {"I;16", "I;16L", "I;16B", "I;16N"}) {
        const auto r = vlm_resize(src, 5, 11, ResampleFilter::Lanczos, m);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->get_if<ImageLuma16>()->as_raw(), want) << m;
    }
    // Overshoot above 65535 saturates rather than keeping the low byte.
    EXPECT_EQ(luma16_resample_write(70000.0), 65535);
    EXPECT_EQ(luma16_resample_write(-3.0), 0);
    EXPECT_EQ(luma16_resample_write(2.5), 3);
    // This is a hard step from 0 to 65535, where Lanczos overshoots. The largest output sample
    // must be exactly 65535.
    const DynamicImage edge(*ImageLuma16::from_raw(6, 1, {0, 0, 0, 65535, 65535, 65535}));
    const auto up = vlm_resize(edge, 23, 1, ResampleFilter::Lanczos, std::nullopt);
    std::uint16_t top = 0;
    for (auto s : up->get_if<ImageLuma16>()->as_raw()) top = std::max(top, s);
    EXPECT_EQ(top, 65535);
}

TEST(VlmResize, SixteenBitAndFloatLayoutsKeepTheirPrecision) {
    std::mt19937 rng(17);
    std::vector<std::uint16_t> v(8 * 5 * 3);
    for (auto& s : v) s = std::uint16_t(rng());
    const FilterKernel fk = filter_from_resample(ResampleFilter::Bicubic);
    // The 16-bit RGB layout survives, and its samples match the 3-channel 16-bit reference bit for
    // bit.
    const auto r = vlm_resize(DynamicImage(*ImageRgb16::from_raw(8, 5, v)), 13, 3, ResampleFilter::Bicubic, "RGB");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->tag(), DynamicTag::ImageRgb16);
    EXPECT_EQ(r->get_if<ImageRgb16>()->as_raw(), naive::resize16(v, 8, 5, 3, 13, 3, fk.kernel, fk.support));

    // Float samples: a ramp stays a ramp (values between the source's, not bytes).
    std::vector<float> f(6 * 2 * 3);
    // The ramp starts at -0.02 and rises by 0.001 per sample, so it has negative and fractional
    // values.
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = 0.001f * float(i) - 0.02f;
    // The width halves and the height stays 2, so only the horizontal box averages.
    const auto rf = vlm_resize(DynamicImage(*ImageRgb32F::from_raw(6, 2, f)), 3, 2, ResampleFilter::Box, std::nullopt);
    ASSERT_TRUE(rf);
    ASSERT_EQ(rf->tag(), DynamicTag::ImageRgb32F);
    const auto& o = rf->get_if<ImageRgb32F>()->as_raw();
    // Box 2:1 horizontally: the mean of two neighbouring pixels.
    for (std::size_t y = 0; y < 2; ++y)
        for (std::size_t x = 0; x < 3; ++x)
            for (std::size_t c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(o[(y * 3 + x) * 3 + c],
                                0.5f * (f[(y * 6 + 2 * x) * 3 + c] + f[(y * 6 + 2 * x + 1) * 3 + c]));

    // Nearest keeps the layout and whole samples.
    const auto rn = vlm_resize(DynamicImage(*ImageRgb16::from_raw(8, 5, v)), 4, 5, ResampleFilter::Nearest, std::nullopt);
    ASSERT_EQ(rn->tag(), DynamicTag::ImageRgb16);
    // Halving 8 to 4, output column 1 is centred at 1.5 * 2 = 3, so it takes source column 3; the
    // rows are unchanged.
    EXPECT_EQ(rn->get_if<ImageRgb16>()->get_pixel(1, 2), (ImageRgb16::from_raw(8, 5, v)->get_pixel(3, 2)));
}

TEST(VlmResize, WideAlphaLayoutsArePremultiplied) {
    // Opaque white next to transparent black, 2 -> 5 wide: every partly opaque
    // output pixel stays white; with "RGBa" (already premultiplied) it darkens.
    const DynamicImage rgba16(*ImageRgba16::from_raw(2, 1, {65535, 65535, 65535, 65535, 0, 0, 0, 0}));
    const auto r = vlm_resize(rgba16, 5, 1, ResampleFilter::Bilinear, "RGBA");
    ASSERT_TRUE(r);
    ASSERT_EQ(r->tag(), DynamicTag::ImageRgba16);
    bool partial = false;
    for (std::uint32_t x = 0; x < 5; ++x) {
        const auto p = r->get_if<ImageRgba16>()->get_pixel(x, 0);
        // Fully transparent outputs are skipped, since their colour carries no weight.
        if (p.data[3] == 0) continue;
        partial |= p.data[3] < 65535;
        // The black pixel's colour is weighted by its zero alpha, so the colour stays at 65535.
        EXPECT_EQ(p.data[0], 65535) << x;
    }
    EXPECT_TRUE(partial);
    const auto plain = vlm_resize(rgba16, 5, 1, ResampleFilter::Bilinear, "RGBa");
    // "RGBa" data is taken as already premultiplied and mixed as is, so pixel 2 falls below white.
    EXPECT_LT(plain->get_if<ImageRgba16>()->get_pixel(2, 0).data[0], 65535);

    // In float RGBA, an opaque (0.5, 0.25, 1.0) pixel sits next to a transparent zero pixel.
    const DynamicImage la32(*ImageRgba32F::from_raw(2, 1, {0.5f, 0.25f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}));
    const auto rf = vlm_resize(la32, 5, 1, ResampleFilter::Bicubic, std::nullopt);
    for (std::uint32_t x = 0; x < 5; ++x) {
        const auto p = rf->get_if<ImageRgba32F>()->get_pixel(x, 0);
        // Bicubic alpha can ring to 0 or below, so those outputs have no defined colour and are
        // skipped.
        if (p.data[3] <= 0.0f) continue;
        EXPECT_NEAR(p.data[0], 0.5f, 1e-6) << x;
        EXPECT_NEAR(p.data[1], 0.25f, 1e-6) << x;
    }
}

TEST(RawToDynamic, WrapsByChannelCountAndZeroFillsShortInput) {
    // Channel counts 1, 2 and 3 pick their own layouts, and 7 falls to RGBA (3 * 2 * 4 = 24
    // bytes).
    EXPECT_EQ(raw_to_dynamic(std::vector<std::uint8_t>(6, 1), 3, 2, 1).tag(), DynamicTag::ImageLuma8);
    EXPECT_EQ(raw_to_dynamic(std::vector<std::uint8_t>(12, 1), 3, 2, 2).tag(), DynamicTag::ImageLumaA8);
    EXPECT_EQ(raw_to_dynamic(std::vector<std::uint8_t>(18, 1), 3, 2, 3).tag(), DynamicTag::ImageRgb8);
    EXPECT_EQ(raw_to_dynamic(std::vector<std::uint8_t>(24, 1), 3, 2, 7).tag(), DynamicTag::ImageRgba8);
    // Five bytes are short of 3 * 2. The result equals an empty Luma8 image, so the given bytes of
    // 1 are not kept at all.
    EXPECT_EQ(raw_to_dynamic(std::vector<std::uint8_t>(5, 1), 3, 2, 1), DynamicImage(ImageLuma8(3, 2)));
}

}  // namespace

namespace {

using vellum_test::on_one_thread;

// Large enough that the banded passes cut the rows into several bands (a band holds
// about 8 MiB of intermediate rows): the result is the two whole passes' bytes, on
// the pool and on one thread.
TEST(VlmResize, BandedPassesMatchTheWholePassesAcrossBands) {
    // Every case's intermediate is above 8 MiB. For example, 3000 * 900 * 4 is 10.8 MB, and 2999 *
    // 3000 * 2 is 18 MB.
    std::mt19937 rng(77);
    struct Case {
        std::uint32_t w, h, ow, oh;
        std::size_t ch;
        ResampleFilter filter;
        bool alpha;
    };
    const Case cases[] = {
        {1500, 900, 3000, 1800, 4, ResampleFilter::Bicubic, true},    // x2 up, premultiplied
        {1500, 1200, 3000, 2400, 3, ResampleFilter::Bilinear, false},  // x2 up
        {2000, 2600, 1900, 700, 3, ResampleFilter::Lanczos, false},   // down, tall taps
        {4000, 3000, 3600, 2700, 1, ResampleFilter::Hamming, false},  // x0.9
        {3000, 2000, 2999, 2001, 2, ResampleFilter::Box, true},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> src = random_bytes(rng, std::size_t{c.w} * c.h * c.ch, c.ch, true);
        // The horizontal table maps w to ow and the vertical table maps h to oh; both the
        // reference and the banded call use them.
        const SharedCoeffs h = precompute_coeffs(c.ow, c.w, c.filter);
        const SharedCoeffs v = precompute_coeffs(c.oh, c.h, c.filter);
        std::vector<std::uint8_t> inter(std::size_t{c.ow} * c.h * c.ch);
        horizontal_pass_rows(src.data(), c.w, c.h, c.ow, c.ch, *h, c.alpha, inter.data());
        std::vector<std::uint8_t> want(std::size_t{c.ow} * c.oh * c.ch);
        // With alpha, the horizontal pass premultiplies, and the vertical pass must be the alpha
        // variant that finishes the rows.
        if (c.alpha)
            vertical_pass_rows_alpha(inter.data(), c.h, c.ow, c.oh, c.ch, *v, want.data());
        else
            vertical_pass_rows(inter.data(), c.h, c.ow, c.oh, c.ch, *v, want.data());
        ASSERT_GT(inter.size(), std::size_t{8} << 20) << "the case must span several bands";
        // The fill values differ (0xA5 here, 0x5A below), so an output byte the banded pass never
        // writes would show as a mismatch.
        std::vector<std::uint8_t> all(want.size(), 0xA5);
        resize_rows_banded(src.data(), c.w, c.ow, c.oh, c.ch, *h, *v, c.alpha, all.data());
        EXPECT_TRUE(all == want) << c.w << "x" << c.h << "x" << c.ch << " -> " << c.ow << "x" << c.oh;
        // The same banded resize runs again on one thread. Its bytes must match, so banding does
        // not depend on how rows are split across threads.
        const auto one = on_one_thread([&] {
            std::vector<std::uint8_t> out(want.size(), 0x5A);
            resize_rows_banded(src.data(), c.w, c.ow, c.oh, c.ch, *h, *v, c.alpha, out.data());
            return out;
        });
        EXPECT_TRUE(one == want) << c.w << "x" << c.h << "x" << c.ch << " -> " << c.ow << "x" << c.oh;
    }
}

}  // namespace
