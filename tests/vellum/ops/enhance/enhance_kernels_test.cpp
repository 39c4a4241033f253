// The enhancement kernels against references written straight from their rules: an
// 8-bit RGBA (alpha and CMYK paths) or RGB (colour path) work buffer changed sample
// by sample, then the grey+alpha form taken from bytes 0 and 3 or the input's layout
// restored. The kernels take shortcuts (tables, working in the input's own layout,
// rows on the pool); these tests show the bytes are the same for every layout,
// factors of every kind (negative, above 1, NaN, infinities) and sizes on both
// sides of the pool threshold.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "vellum/color/formulas.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/ops/enhance_kernels.hpp"
#include "vellum/ops/sharpness.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::compute::registry::execute_cpu;
using vellum::pipeline::PipelineOp;
using Mode = std::optional<std::string>;

// Reference clamp to a byte, used for every reference output sample. NaN and anything at or below
// 0 give 0, anything at or above 255 gives 255, and the rest truncate, so 127.9 becomes 127. This
// also covers 0*infinity, which is NaN and so gives 0.
std::uint8_t T(double p) {
    if (std::isnan(p) || p <= 0) return 0;
    if (p >= 255) return 255;
    return static_cast<std::uint8_t>(p);
}

using vellum_test::make;

// About one sample in five (rng()%5==0) is forced to 0 or 255 so the clamp ends are exercised; the
// rest are uniform bytes. Each sample takes one or two draws, so the image depends only on the
// seed and the call order.
DynamicImage random_image(std::mt19937& rng, std::uint32_t c, std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b(std::size_t{w} * h * c);
    for (auto& v : b) v = rng() % 5 == 0 ? static_cast<std::uint8_t>(rng() % 2 * 255) : static_cast<std::uint8_t>(rng());
    return make(c, w, h, std::move(b));
}

// The three paths of the enhancement rules, spelled out: `colour(v, pixel, k)` gives
// a changed colour sample; on CMYK `ink(k, pixel)` gives each of the four.
template <typename Colour, typename Ink>
DynamicImage reference(const DynamicImage& in, const Mode& mode, Colour colour, Ink ink) {
    const std::uint32_t w = in.width(), h = in.height();
    // CMYK path: the four stored bands are rewritten by ink(k, px), where px is a copy taken
    // before any band changes. That way the fourth band's rule sees the original first three
    // bands.
    if (mode && *mode == "CMYK") {
        ImageRgba8 work = in.to_rgba8();
        auto* p = work.inner_pixels_mut().data();
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            std::uint8_t px[4] = {p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]};
            for (int k = 0; k < 4; ++k) p[4 * i + k] = ink(k, px);
        }
        return DynamicImage(std::move(work));
    }
    // Alpha layouts are worked as RGBA: colour rewrites only bands 0 to 2, and alpha is left as it
    // was.
    if (in.holds<ImageLumaA8>() || in.holds<ImageRgba8>()) {
        ImageRgba8 work = in.to_rgba8();
        auto* p = work.inner_pixels_mut().data();
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            std::uint8_t px[4] = {p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]};
            for (int k = 0; k < 3; ++k) p[4 * i + k] = colour(px[k], px, k);
        }
        if (!in.holds<ImageLumaA8>()) return DynamicImage(std::move(work));
        // Grey+alpha input comes back as two bands: byte 0 of the RGBA work buffer as grey and
        // byte 3 as alpha.
        std::vector<std::uint8_t> la(std::size_t{w} * h * 2);
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            la[2 * i] = p[4 * i];
            la[2 * i + 1] = p[4 * i + 3];
        }
        return make(2, w, h, std::move(la));
    }
    // Every other layout is worked as RGB and then turned back into the input's own tag by
    // preserve_mode.
    ImageRgb8 work = in.to_rgb8();
    auto* p = work.inner_pixels_mut().data();
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        std::uint8_t px[3] = {p[3 * i], p[3 * i + 1], p[3 * i + 2]};
        for (int k = 0; k < 3; ++k) p[3 * i + k] = colour(px[k], px, k);
    }
    return vellum::image::preserve_mode(in.tag(), DynamicImage(std::move(work)));
}

// Grey of a pixel's first three bytes through grey_from_rgb with the flag set. The colour rule
// calls it on the unchanged pixel copy, so all three bands share one grey.
int luma(const std::uint8_t* px) { return vellum::color::grey_from_rgb(px[0], px[1], px[2], true); }

// CMYK takes its grey from cmyk_to_grayscale; other modes use vlm_grayscale_inner. The 64-bit sum
// is averaged, rounded half up and capped at 255: a sum of 1001 over 4 pixels gives 250.25 + 0.5,
// truncated to 250. An empty image gives 0, so nothing is divided by zero.
int mean_grey(const DynamicImage& in, const Mode& mode) {
    const bool cmyk = mode && *mode == "CMYK";
    auto grey = cmyk ? vellum::color::cmyk_to_grayscale(in) : vellum::color::vlm_grayscale_inner(in, true);
    EXPECT_TRUE(grey.has_value());
    std::uint64_t s = 0;
    for (std::uint8_t g : grey->as_raw()) s += g;
    const double n = double(in.width()) * in.height();
    return n == 0 ? 0 : static_cast<int>(std::fmin(std::trunc(double(s) / n + 0.5), 255.0));
}

// Band count of the random input and the mode text handed to the kernel; nullopt means no text,
// used with a three-band image.
struct Case {
    std::uint32_t channels;
    Mode mode;
};

// The CMYK case uses a four-band image, as RGBA does, so the only thing that sends those bytes
// down the ink path instead of the alpha path is the mode text.
const std::vector<Case> CASES = {{1, "L"}, {2, "LA"}, {3, "RGB"}, {4, "RGBA"}, {4, "CMYK"}, {3, std::nullopt}};
// 1e-300 is a positive factor so small that every product truncates to 0; negatives clamp to 0
// through T, and infinities and NaN reach T's NaN and clamp branches.
const std::vector<double> FACTORS = {0.0,  0.57, 0.29, 1.0, 1.3, 2.0, -1.0, -0.4, 1e-300,
                                     std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                                     std::numeric_limits<double>::quiet_NaN()};

template <typename Op>
PipelineOp factor_op(double f) {
    Op op;
    op.factor = f;
    return PipelineOp(op);
}

// Compares tag, dimensions and then every byte; each check is an ASSERT, so the first mismatch
// ends the test with the case label.
void expect_same(const DynamicImage& got, const DynamicImage& want, const std::string& what) {
    ASSERT_EQ(got.tag(), want.tag()) << what;
    ASSERT_EQ(got.dimensions(), want.dimensions()) << what;
    const auto a = got.as_bytes(), b = want.as_bytes();
    ASSERT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << what;
}

TEST(EnhanceKernels, MatchTheirRulesOnEveryLayoutFactorAndSize) {
    std::mt19937 rng(7);
    // 7x5 and 515x512 fall on either side of the pool threshold, so both the single-threaded and
    // the pooled row paths are compared.
    for (const auto& [w, h] : {std::pair{7u, 5u}, std::pair{515u, 512u}}) {
        for (const Case& c : CASES) {
            const DynamicImage in = random_image(rng, c.channels, w, h);
            // The mean is taken once per input image, because the contrast reference for every
            // factor reuses it.
            const int m = mean_grey(in, c.mode);
            for (double f : FACTORS) {
                const std::string what = std::to_string(w) + " " + c.mode.value_or("-") + " f=" + std::to_string(f);
                auto bright = execute_cpu(factor_op<PipelineOp::Brightness>(f), in, c.mode);
                ASSERT_TRUE(bright.has_value()) << what;
                expect_same(*bright,
                            reference(
                                in, c.mode, [&](std::uint8_t v, auto, int) { return T(double(v) * f); },
                                [&](int k, const std::uint8_t* px) { return T(double(px[k]) * f); }),
                            "brightness " + what);

                auto contrast = execute_cpu(factor_op<PipelineOp::Contrast>(f), in, c.mode);
                ASSERT_TRUE(contrast.has_value()) << what;
                // Colour samples become m*(1-f) + f*v: with m=100 and f=0.5, cc=50 and v=200 gives
                // 150. In CMYK the first three bands are only scaled by f, and the fourth is
                // pulled toward 255-m instead.
                const double cc = m * (1.0 - f), ck = (1.0 - f) * (255.0 - m);
                expect_same(*contrast,
                            reference(
                                in, c.mode, [&](std::uint8_t v, auto, int) { return T(cc + f * double(v)); },
                                [&](int k, const std::uint8_t* px) {
                                    return k == 3 ? T(ck + f * double(px[3])) : T(f * double(px[k]));
                                }),
                            "contrast " + what);

                auto colour = execute_cpu(factor_op<PipelineOp::ColorSaturation>(f), in, c.mode);
                ASSERT_TRUE(colour.has_value()) << what;
                expect_same(*colour,
                            reference(
                                in, c.mode,
                                [&](std::uint8_t v, const std::uint8_t* px, int) {
                                    // Each band moves away from the pixel's own grey by f: f=0
                                    // gives the grey, f=1 leaves the pixel unchanged, and f=2
                                    // doubles the distance.
                                    const int g = luma(px);
                                    return T(double(g) + double(int(v) - g) * f);
                                },
                                [&](int k, const std::uint8_t* px) {
                                    if (k < 3) return T(double(px[k]) * f);
                                    // For the fourth CMYK band, RGB is rebuilt in integer math as
                                    // (255-K)*(255-band)/255. With all four bands 0 this gives
                                    // (255,255,255), so the band blends toward 255 minus its luma,
                                    // which is 0.
                                    const unsigned nk = 255u - px[3];
                                    const std::uint8_t rgb[3] = {static_cast<std::uint8_t>(nk * (255u - px[0]) / 255u),
                                                                 static_cast<std::uint8_t>(nk * (255u - px[1]) / 255u),
                                                                 static_cast<std::uint8_t>(nk * (255u - px[2]) / 255u)};
                                    return T(double(px[3]) * f + (1.0 - f) * double(255 - luma(rgb)));
                                }),
                            "colour " + what);
            }
        }
    }
}

// Sharpness: smoothing in f32 in the fixed order, then the f64 blend, on an RGB (or
// CMYK RGBA) work buffer; alpha comes back from the input.
DynamicImage sharpness_reference(const DynamicImage& in, const Mode& mode, double f) {
    const bool cmyk = mode && *mode == "CMYK";
    const std::uint32_t w = in.width(), h = in.height(), c = cmyk ? 4 : 3;
    // The work buffer has four bands in CMYK mode and three otherwise, so in CMYK the fourth band
    // is smoothed and blended too.
    std::vector<std::uint8_t> W;
    if (cmyk) {
        W = in.to_rgba8().into_raw();
    } else {
        W = in.to_rgb8().into_raw();
    }
    // S starts as a copy of W, so border pixels keep their values. Smoothing reads only W, so each
    // result uses unsmoothed neighbours.
    std::vector<std::uint8_t> S = W;
    // Eight neighbours weigh 1/13 each and the centre 5/13, which sums to 13/13.
    const float k = 1.0f / 13.0f, k5 = 5.0f / 13.0f;
    auto P = [&](std::uint32_t x, std::uint32_t y, std::uint32_t ch) { return float(W[(std::size_t{y} * w + x) * c + ch]); };
    // Only interior pixels of images at least 3x3 are smoothed. In 2x5 or 5x2 images S equals W
    // everywhere, and the blend then works on identical inputs.
    if (w >= 3 && h >= 3)
        for (std::uint32_t y = 1; y + 1 < h; ++y)
            for (std::uint32_t x = 1; x + 1 < w; ++x)
                for (std::uint32_t ch = 0; ch < c; ++ch) {
                    // The float sum runs in a fixed order: bottom row, then +0.5, then middle row,
                    // then top row. Float addition is not associative, so this order fixes the
                    // bytes, and the +0.5 makes T's truncation round.
                    float a = (P(x - 1, y + 1, ch) * k + P(x, y + 1, ch) * k) + P(x + 1, y + 1, ch) * k;
                    a = a + 0.5f;
                    const float b = (P(x - 1, y, ch) * k + P(x, y, ch) * k5) + P(x + 1, y, ch) * k;
                    a = a + b;
                    const float t = (P(x - 1, y - 1, ch) * k + P(x, y - 1, ch) * k) + P(x + 1, y - 1, ch) * k;
                    a = a + t;
                    S[(std::size_t{y} * w + x) * c + ch] = T(a);
                }
    // The blend is done in double: f=1 returns the original, f=0 the smoothed image, and f=2 moves
    // away from the smoothed image.
    const double g = 1.0 - f;
    std::vector<std::uint8_t> out(W.size());
    for (std::size_t i = 0; i < W.size(); ++i) out[i] = T(g * S[i] + f * W[i]);
    if (cmyk) return make(4, w, h, std::move(out));
    // For alpha layouts, alpha is taken unchanged from the input's RGBA view; LA then keeps byte 0
    // as grey and byte 3 as alpha.
    if (in.holds<ImageLumaA8>() || in.holds<ImageRgba8>()) {
        const ImageRgba8 alpha = in.to_rgba8();
        std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            std::copy_n(out.begin() + 3 * i, 3, rgba.begin() + 4 * i);
            rgba[4 * i + 3] = alpha.as_raw()[4 * i + 3];
        }
        if (in.holds<ImageRgba8>()) return make(4, w, h, std::move(rgba));
        std::vector<std::uint8_t> la(std::size_t{w} * h * 2);
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
            la[2 * i] = rgba[4 * i];
            la[2 * i + 1] = rgba[4 * i + 3];
        }
        return make(2, w, h, std::move(la));
    }
    return vellum::image::preserve_mode(in.tag(), make(3, w, h, std::move(out)));
}

TEST(SharpnessKernel, MatchesItsRuleOnEveryLayoutFactorAndSize) {
    std::mt19937 rng(11);
    // 2x5 and 5x2 are too narrow on one side to smooth anything, and 515x512 crosses the pool
    // threshold.
    for (const auto& [w, h] : {std::pair{9u, 6u}, std::pair{2u, 5u}, std::pair{5u, 2u}, std::pair{515u, 512u}}) {
        for (const Case& c : CASES) {
            const DynamicImage in = random_image(rng, c.channels, w, h);
            for (double f : {0.0, 0.3, 0.5, 1.0, 2.0, -1.5, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()}) {
                const std::string what = std::to_string(w) + "x" + std::to_string(h) + " " + c.mode.value_or("-") +
                                         " f=" + std::to_string(f);
                auto got = execute_cpu(factor_op<PipelineOp::Sharpness>(f), in, c.mode);
                ASSERT_TRUE(got.has_value()) << what;
                expect_same(*got, sharpness_reference(in, c.mode, f), what);
            }
        }
    }
}

// Wide storage with alpha keeps its alpha and comes back as the 8-bit layout of the
// same bands; wide storage without alpha comes back as 8-bit RGB.
TEST(EnhanceKernels, WideStorageIsNarrowedToTheSameBands) {
    // A 16-bit value v*257 is expected to narrow to byte v: 200 for grey and 77 for alpha.
    ImageLumaA16 la(1, 1);
    la.inner_pixels_mut()[0] = 200 * 257;
    la.inner_pixels_mut()[1] = 77 * 257;
    ImageRgb16 rgb(1, 1);
    for (int k = 0; k < 3; ++k) rgb.inner_pixels_mut()[k] = 100 * 257;
    // Brightness halves the grey; a single pixel is not smoothed, so sharpness keeps it.
    for (const auto& [op, grey] : {std::pair{factor_op<PipelineOp::Brightness>(0.5), 50},
                                   std::pair{factor_op<PipelineOp::Sharpness>(0.5), 100}}) {
        auto a = execute_cpu(op, DynamicImage(la), std::nullopt);
        ASSERT_TRUE(a.has_value());
        ASSERT_TRUE(a->holds<ImageLumaA8>());
        // Brightness 0.5 halves grey 200 to 100. Sharpness keeps 200, because a single pixel has
        // no interior to smooth.
        EXPECT_EQ(a->as_bytes()[0], op.kind() == vellum::pipeline::OpKind::Brightness ? 100 : 200);
        EXPECT_EQ(a->as_bytes()[1], 77);
        auto b = execute_cpu(op, DynamicImage(rgb), std::nullopt);
        ASSERT_TRUE(b.has_value());
        ASSERT_TRUE(b->holds<ImageRgb8>());
        EXPECT_EQ(b->as_bytes()[0], grey);
    }
    // Contrast and colour saturation on the same pixel: one pixel is its own mean and
    // its own grey, so it stays.
    for (const PipelineOp& op : {factor_op<PipelineOp::Contrast>(3.0), factor_op<PipelineOp::ColorSaturation>(3.0)}) {
        auto a = execute_cpu(op, DynamicImage(la), std::nullopt);
        ASSERT_TRUE(a.has_value());
        ASSERT_TRUE(a->holds<ImageLumaA8>());
        EXPECT_EQ(a->as_bytes()[0], 200);
        EXPECT_EQ(a->as_bytes()[1], 77);
    }
}

TEST(EnhanceKernels, EmptyImagesAndWrongKinds) {
    // The image is zero wide but three high: each op must succeed and keep both dimensions rather
    // than treat it as 0x0.
    const DynamicImage empty(ImageRgb8(0, 3));
    for (const PipelineOp& op : {factor_op<PipelineOp::Brightness>(0.5), factor_op<PipelineOp::Contrast>(0.5),
                                 factor_op<PipelineOp::ColorSaturation>(0.5), factor_op<PipelineOp::Sharpness>(0.5)}) {
        auto r = execute_cpu(op, empty, std::nullopt);
        ASSERT_TRUE(r.has_value()) << op.key();
        EXPECT_EQ(r->width(), 0u);
        EXPECT_EQ(r->height(), 3u);
    }
    const DynamicImage one(ImageLuma8(1, 1));
    const PipelineOp other = factor_op<PipelineOp::Contrast>(1.0);
    const std::pair<vellum::ops::kernel_frame::VlmResult<DynamicImage> (*)(const DynamicImage&, const PipelineOp&,
                                                                           const Mode&),
                    const char*>
        adapters[] = {{&vellum::ops::enhance_kernels::cpu_brightness, "expected Brightness op"},
                      {&vellum::ops::enhance_kernels::cpu_color_saturation, "expected ColorSaturation op"},
                      {&vellum::ops::sharpness::cpu_sharpness, "expected Sharpness op"}};
    // Each adapter called directly with a Contrast op refuses it and names the kind it expected.
    for (const auto& [fn, text] : adapters) {
        auto r = fn(one, other, std::nullopt);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), text);
    }
}

}  // namespace
