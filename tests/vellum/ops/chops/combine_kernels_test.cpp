// The Merge, BlendModule and CompositeModule kernels: the interleave of each target
// layout, the blend formula's f64 steps and paths, the composite formula and its
// regions, and operands that their own pipelines left smaller than expected.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/combine_kernels.hpp"
#include "vellum/ops/combine_register.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::image::Image;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::ImageRef;
using vellum::pipeline::PipelineOp;
namespace cb = vellum::ops::combine_kernels;

using vellum_test::text_of;
using vellum_test::shared;
using vellum_test::bytes_of;
DynamicImage grey(std::uint32_t w, std::uint32_t h, std::uint8_t v) { return DynamicImage(ImageLuma8::from_pixel(w, h, {{v}})); }

PipelineOp merge_op(ConvertMode mode, std::string name, std::vector<DynamicImage> bands) {
    auto refs = std::make_shared<std::vector<ImageRef>>();
    for (auto& b : bands) refs->push_back(shared(std::move(b)));
    PipelineOp::Merge m;
    m.mode = mode;
    m.bands = std::move(refs);
    m.mode_name = std::move(name);
    return m;
}

TEST(MergeKernel, InterleavesPlanesByTargetLayout) {
    struct Case {
        ConvertMode mode;
        const char* name;
        std::vector<std::uint8_t> values;
        DynamicTag tag;
        std::vector<std::uint8_t> pixel;
    } cases[] = {
        {ConvertMode::RGB, "RGB", {10, 0, 255}, DynamicTag::ImageRgb8, {10, 0, 255}},
        {ConvertMode::RGB, "LAB", {10, 0, 255}, DynamicTag::ImageRgb8, {10, 128, 127}},
        {ConvertMode::LA, "PA", {3, 200}, DynamicTag::ImageLumaA8, {3, 200}},
        {ConvertMode::CMYK, "CMYK", {1, 2, 3, 4}, DynamicTag::ImageRgba8, {1, 2, 3, 4}},
        {ConvertMode::RGBA, "RGBX", {1, 2, 3, 4}, DynamicTag::ImageRgba8, {1, 2, 3, 4}},
        {ConvertMode::P, "P", {77}, DynamicTag::ImageLuma8, {77}},
        {ConvertMode::YCbCr, "YCbCr", {5, 6, 7}, DynamicTag::ImageRgb8, {5, 6, 7}},
    };
    for (const Case& c : cases) {
        std::vector<DynamicImage> bands;
        for (std::uint8_t v : c.values) bands.push_back(grey(3, 2, v));
        const DynamicImage first = bands[0];
        auto out = cb::cpu_merge(first, merge_op(c.mode, c.name, std::move(bands)), std::nullopt);
        ASSERT_TRUE(out.has_value()) << c.name;
        EXPECT_EQ(out->tag(), c.tag) << c.name;
        std::vector<std::uint8_t> want;
        for (int i = 0; i < 6; ++i) want.insert(want.end(), c.pixel.begin(), c.pixel.end());
        EXPECT_EQ(bytes_of(*out), want) << c.name;
    }
}

TEST(MergeKernel, ScalarTargetsKeepTheBandAndSmallBandsAreRefused) {
    const DynamicImage i16(ImageLuma16::from_pixel(2, 2, {{40000}}));
    auto copy = cb::cpu_merge(i16, merge_op(ConvertMode::I, "I;16", {i16}), std::nullopt);
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(*copy, i16);
    // A band its own pipeline made smaller than band 0 is refused, never read past.
    auto small = cb::cpu_merge(grey(4, 4, 1), merge_op(ConvertMode::RGB, "RGB", {grey(4, 4, 1), grey(4, 3, 2), grey(4, 4, 3)}),
                               std::nullopt);
    ASSERT_FALSE(small.has_value());
    EXPECT_EQ(text_of(small.error()), "size mismatch");
    // A larger band is read at its own row length.
    DynamicImage wide(ImageLuma8::from_fn(3, 2, [](auto x, auto y) { return Luma<std::uint8_t>{{static_cast<std::uint8_t>(10 * y + x)}}; }));
    auto la = cb::cpu_merge(grey(2, 2, 0), merge_op(ConvertMode::LA, "LA", {grey(2, 2, 0), wide}), std::nullopt);
    ASSERT_TRUE(la.has_value());
    EXPECT_EQ(bytes_of(*la), (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 10, 0, 11}));
}

TEST(MergeKernel, PooledAndSequentialRowsInterleaveAlike) {
    for (std::uint32_t w : {511u, 512u}) {
        auto plane = [w](std::uint32_t salt) {
            return DynamicImage(ImageLuma8::from_fn(w, 512, [salt](auto x, auto y) { return Luma<std::uint8_t>{{static_cast<std::uint8_t>(x + 3 * y + salt)}}; }));
        };
        auto out = cb::cpu_merge(plane(0), merge_op(ConvertMode::RGBA, "RGBA", {plane(0), plane(1), plane(2), plane(3)}), std::nullopt);
        ASSERT_TRUE(out.has_value());
        const auto b = out->as_bytes();
        for (std::uint32_t y = 0; y < 512; y += 37)
            for (std::uint32_t x = 0; x < w; x += 13)
                for (std::uint32_t k = 0; k < 4; ++k)
                    ASSERT_EQ(b[(std::size_t{y} * w + x) * 4 + k], static_cast<std::uint8_t>(x + 3 * y + k)) << w;
    }
}

TEST(BlendKernel, FormulaStepsInF64) {
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double alpha;
        std::uint8_t a, b, want;
    } cases[] = {
        {0.5, 0, 255, 127}, {2.0, 100, 50, 0}, {2.0, 50, 200, 255}, {-1.0, 200, 10, 255}, {0.0, 9, 200, 9},
        {1.0, 9, 200, 200}, {nan, 9, 200, 0},  {inf, 9, 200, 0},  {1e300, 9, 200, 255}, {0.3, 10, 20, 13},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cb::blend_sample(1.0 - c.alpha, c.alpha, c.a, c.b), c.want) << c.alpha;
        PipelineOp::BlendModule op;
        op.alpha = c.alpha;
        op.other = shared(grey(5, 1, c.b));
        auto out = cb::cpu_blend(grey(5, 1, c.a), op, std::nullopt);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(out->tag(), DynamicTag::ImageLuma8);
        EXPECT_EQ(bytes_of(*out), std::vector<std::uint8_t>(5, c.want)) << c.alpha << " " << int(c.a) << " " << int(c.b);
    }
    // Every pair of the fast row paths against the scalar steps: weights exact in
    // 20-bit fixed point (integer rows), others (f64 rows, truncated before the
    // clamp while both weights are within 2^22), and weights beyond the integer
    // rows' range and beyond 2^22.
    for (double alpha : {0.25, 0.5, 2.0, -1.0, 0.0, 1.0, 0.3, 0.7, 0.1, 0.9, 1.0 / 3.0, -0.4, 1.7, 1.9, 1e-7,
                         0.123456789, -0.999, 0.75, -0.5, 1.5, 2.5, -1.2, 7.0, -2.0, 4194303.5, -4194303.0,
                         4194305.5, -4194304.5, 1e12 + 0.3}) {
        const DynamicImage a(ImageLuma8::from_fn(256, 256, [](auto x, auto) { return Luma<std::uint8_t>{{static_cast<std::uint8_t>(x)}}; }));
        PipelineOp::BlendModule op;
        op.alpha = alpha;
        op.other = shared(DynamicImage(ImageLuma8::from_fn(256, 256, [](auto, auto y) { return Luma<std::uint8_t>{{static_cast<std::uint8_t>(y)}}; })));
        auto out = cb::cpu_blend(a, op, std::nullopt);
        ASSERT_TRUE(out.has_value());
        const auto g = out->as_bytes();
        for (unsigned b = 0; b < 256; ++b)
            for (unsigned x = 0; x < 256; ++x) {
                const double v = (1.0 - alpha) * x + alpha * b;
                const unsigned want = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<unsigned>(v);
                ASSERT_EQ(g[b * 256 + x], want) << alpha << " " << x << " " << b;
            }
    }
}

// The f64 row at each instruction level (the x86-64-v4 clone, the hand-written
// 256-bit row, the baseline clone) over every length up to four 16-sample steps
// and a tail, from every start offset within a vector: each sample the scalar
// steps' byte, and nothing written past the row.
TEST(BlendKernel, F64RowsAtEachLevelOverEveryLengthAndOffset) {
    using pictor::cpu::Level;
    std::vector<std::uint8_t> a(80), b(80);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(i * 37 + 11);
        b[i] = static_cast<std::uint8_t>(i * 101 + 200);
    }
    for (Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        for (double alpha : {0.3, 0.7, 0.999, 1e-9, 0.0, 1.0, 1.0 / 3.0, -0.4, 1.7, 4194303.5, -4194304.0, 1e7, -3e9})
            for (std::size_t offset = 0; offset < 4; ++offset)
                for (std::size_t n = 0; n <= 67; ++n) {
                    std::vector<std::uint8_t> out(offset + n + 16, 0xA5);
                    cb::blend_row_f64(out.data() + offset, a.data() + offset, b.data() + offset, n, 1.0 - alpha, alpha);
                    const std::string what = std::to_string(alpha) + " offset " + std::to_string(offset) + " n " +
                                             std::to_string(n) + " level " + pictor::cpu::level_name(cap);
                    for (std::size_t i = 0; i < offset; ++i) ASSERT_EQ(out[i], 0xA5) << what;
                    for (std::size_t i = offset; i < offset + n; ++i)
                        ASSERT_EQ(out[i], cb::blend_sample(1.0 - alpha, alpha, a[i], b[i])) << what << " at " << i;
                    for (std::size_t i = offset + n; i < out.size(); ++i) ASSERT_EQ(out[i], 0xA5) << what;
                }
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
}

// Weight pairs the f64 row takes in different forms at the x86-64-v3 level: within
// 0..1 (1 - alpha and alpha, sums landing on and next to whole numbers for 0.3, 0.7,
// 1/3, 0.1), magnitudes at the edges of the scaled form (2^-948 and 2^22 are in,
// 2^-949 and tiny subnormals out), products that cancel to sums far below 2^-948
// (and to subnormals in the scaled form), negative weights and weights above 1.
struct WeightPair {
    double one_minus, alpha;
};
const WeightPair ROW_WEIGHTS[] = {
    {0.7, 0.3}, {1.0 - 0.3, 0.3}, {1.0 - 0.7, 0.7}, {1.0 - 0.999, 0.999}, {1.0 - 1e-9, 1e-9}, {1.0 - 1.0 / 3.0, 1.0 / 3.0},
    {0.9, 0.1}, {1.0 - 0.1, 0.1}, {1.0, 0.0}, {0.0, 1.0}, {0.5, 0.5}, {1.0 - 0.123456789, 0.123456789},
    {0x1p-948, 1.0}, {0x1p-949, 1.0}, {1.0, 0x1p-948}, {1.0, -0x1p-949}, {1e-310, 0.3}, {0x1p22, -0x1p22 + 1.0},
    {0x1p-900, -0x1p-900}, {0x1p-930, -0x1.0000000000001p-930}, {-0x1.8p-948, 0x1.8p-948}, {-0.4, 1.4}, {1.7, -0.7},
    {2.5, -1.5}, {-4194303.0, 4194304.0}, {4194304.0, -4194303.0}};

// Every (a, b) byte pair through the f64 row at each level, against the scalar
// steps, for the weight pairs above: a row of all 65,536 pairs from an aligned and
// an odd start (each pair in two lanes; a tail of 3 and 2 samples).
TEST(BlendKernel, F64RowOfEveryPairAtEachLevel) {
    using pictor::cpu::Level;
    std::vector<std::uint8_t> a(65536 + 3), b(65536 + 3);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(i >> 8);
        b[i] = static_cast<std::uint8_t>(i);
    }
    std::vector<std::uint8_t> out(a.size());
    for (Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        for (const WeightPair& w : ROW_WEIGHTS)
            for (std::size_t offset : {0, 1}) {
                const std::size_t n = a.size() - offset;
                cb::blend_row_f64(out.data(), a.data() + offset, b.data() + offset, n, w.one_minus, w.alpha);
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_EQ(out[i], cb::blend_sample(w.one_minus, w.alpha, a[offset + i], b[offset + i]))
                        << w.one_minus << " " << w.alpha << " offset " << offset << " at " << i << " level "
                        << pictor::cpu::level_name(cap);
            }
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
}

// Weights exact in 20-bit fixed point take the integer rows (the hand-written
// 256-bit one at the x86-64-v3 level, the clones elsewhere): one "L" row of every
// (a, b) pair and a few samples more (a tail), and rows of every length to 67, at
// each level, against the scalar steps.
TEST(BlendKernel, FixedPointRowsAtEachLevel) {
    using pictor::cpu::Level;
    auto row_image = [](std::size_t w, auto sample) {
        return DynamicImage(ImageLuma8::from_fn(static_cast<std::uint32_t>(w), 1, [&](auto x, auto) {
            return Luma<std::uint8_t>{{static_cast<std::uint8_t>(sample(std::size_t{x}))}};
        }));
    };
    for (Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        for (double alpha : {0.5, 0.25, 0.75, 0.0, 1.0, 2.0, -1.0, -0.5, 1.5, -2.0, 0x1p-20, 1.0 - 0x1p-20}) {
            for (std::size_t w : {std::size_t{65536 + 7}, std::size_t{1}, std::size_t{31}, std::size_t{32},
                                  std::size_t{33}, std::size_t{63}, std::size_t{67}}) {
                auto fa = [](std::size_t i) { return (i >> 8) ^ (i >> 16); };
                auto fb = [](std::size_t i) { return i * 7 + (i >> 16); };
                PipelineOp::BlendModule op;
                op.alpha = alpha;
                op.other = shared(row_image(w, fb));
                auto out = cb::cpu_blend(row_image(w, fa), op, std::nullopt);
                ASSERT_TRUE(out.has_value());
                const auto g = out->as_bytes();
                ASSERT_EQ(g.size(), w);
                for (std::size_t i = 0; i < w; ++i)
                    ASSERT_EQ(g[i], cb::blend_sample(1.0 - alpha, alpha, static_cast<std::uint8_t>(fa(i)),
                                                     static_cast<std::uint8_t>(fb(i))))
                        << alpha << " w " << w << " at " << i << " level " << pictor::cpu::level_name(cap);
            }
        }
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
}

#if defined(__x86_64__)
// With the floating-point unit taking subnormal inputs as zero (a control word
// flag some libraries set), the f64 row still gives the scalar steps' bytes at
// each level: bytes read as subnormals would all blend to 0.
TEST(BlendKernel, F64RowWhereSubnormalInputsReadAsZero) {
    using pictor::cpu::Level;
    std::vector<std::uint8_t> a(65536), b(65536), out(65536);
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(i >> 8);
        b[i] = static_cast<std::uint8_t>(i);
    }
    const unsigned saved = _mm_getcsr();
    for (Level cap : {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        for (const WeightPair& w : {WeightPair{0.7, 0.3}, WeightPair{1.0 - 1.0 / 3.0, 1.0 / 3.0}, WeightPair{1.7, -0.7}}) {
            _mm_setcsr(saved | 0x40);
            cb::blend_row_f64(out.data(), a.data(), b.data(), a.size(), w.one_minus, w.alpha);
            _mm_setcsr(saved);
            for (std::size_t i = 0; i < a.size(); ++i)
                ASSERT_EQ(out[i], cb::blend_sample(w.one_minus, w.alpha, a[i], b[i]))
                    << w.alpha << " at " << i << " level " << pictor::cpu::level_name(cap);
        }
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
}
#endif

TEST(BlendKernel, PathsByModeAndLayout) {
    PipelineOp::BlendModule op;
    op.alpha = 0.5;
    // CMYK blends all four bytes and stays four-byte.
    op.other = shared(DynamicImage(ImageRgba8::from_pixel(1, 1, {{0, 0, 0, 0}})));
    auto cmyk = cb::cpu_blend(DynamicImage(ImageRgba8::from_pixel(1, 1, {{100, 50, 20, 200}})), op, std::string("CMYK"));
    ASSERT_TRUE(cmyk.has_value());
    EXPECT_EQ(bytes_of(*cmyk), (std::vector<std::uint8_t>{50, 25, 10, 100}));
    // Grey+alpha keeps its alpha band, also when stored with 16-bit samples.
    op.other = shared(DynamicImage(ImageLumaA8::from_pixel(1, 1, {{0, 0}})));
    auto la16 = cb::cpu_blend(DynamicImage(ImageLumaA16::from_pixel(1, 1, {{257 * 100, 65535}})), op, std::nullopt);
    ASSERT_TRUE(la16.has_value());
    EXPECT_EQ(la16->tag(), DynamicTag::ImageLumaA8);
    EXPECT_EQ(bytes_of(*la16), (std::vector<std::uint8_t>{50, 127}));
    // A second image its own pipeline made smaller: the common area.
    op.other = shared(DynamicImage(ImageRgb8::from_pixel(2, 1, {{200, 200, 200}})));
    auto small = cb::cpu_blend(DynamicImage(ImageRgb8::from_pixel(3, 2, {{0, 0, 0}})), op, std::nullopt);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
    EXPECT_EQ(bytes_of(*small), std::vector<std::uint8_t>(6, 100));
}

TEST(BlendKernel, EmptyResultsKeepTheLayoutOfAFullOne) {
    // An empty blend takes the same way back to the input's layout as a 1x1 one:
    // grey stays grey, the alpha layouts and CMYK keep their four or two bytes.
    struct Case {
        DynamicTag tag;
        const char* mode;
    } cases[] = {{DynamicTag::ImageLuma8, nullptr},
                 {DynamicTag::ImageLumaA8, nullptr},
                 {DynamicTag::ImageRgb8, nullptr},
                 {DynamicTag::ImageRgba8, nullptr},
                 {DynamicTag::ImageRgba8, "CMYK"},
                 {DynamicTag::ImageLuma16, nullptr}};
    const auto blank = [](DynamicTag tag, std::uint32_t w, std::uint32_t h) -> DynamicImage {
        switch (tag) {
            case DynamicTag::ImageLuma8: return ImageLuma8(w, h);
            case DynamicTag::ImageLumaA8: return ImageLumaA8(w, h);
            case DynamicTag::ImageRgb8: return ImageRgb8(w, h);
            case DynamicTag::ImageRgba8: return ImageRgba8(w, h);
            default: return ImageLuma16(w, h);
        }
    };
    for (const Case& c : cases) {
        const vellum::compute::ModeText mode = c.mode ? std::optional<std::string>(c.mode) : std::nullopt;
        PipelineOp::BlendModule one;
        one.alpha = 0.5;
        one.other = shared(blank(c.tag, 1, 1));
        const auto full = cb::cpu_blend(blank(c.tag, 1, 1), one, mode);
        ASSERT_TRUE(full.has_value());
        for (const auto& [w, h] : {std::pair{0u, 0u}, std::pair{5u, 0u}, std::pair{0u, 3u}}) {
            PipelineOp::BlendModule op;
            op.alpha = 0.5;
            op.other = shared(blank(c.tag, w, h));
            const auto out = cb::cpu_blend(blank(c.tag, w, h), op, mode);
            ASSERT_TRUE(out.has_value()) << static_cast<int>(c.tag);
            EXPECT_EQ(out->tag(), full->tag()) << static_cast<int>(c.tag) << " " << w << "x" << h;
            EXPECT_EQ(out->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{w, h}));
            EXPECT_TRUE(out->as_bytes().empty());
        }
    }
}

PipelineOp composite_op(DynamicImage other, DynamicImage mask, bool alpha) {
    PipelineOp::CompositeModule op;
    op.option = alpha ? 1 : 0;
    op.other = shared(std::move(other));
    op.mask = shared(std::move(mask));
    return op;
}

TEST(CompositeKernel, MaskWeightsRegionsAndPaths) {
    // Mask 255, 0 and 128 between a = 255 and b = 0.
    DynamicImage mask(*ImageLuma8::from_raw(3, 1, {255, 0, 128}));
    auto rgb = cb::cpu_composite(DynamicImage(ImageRgb8::from_pixel(3, 1, {{255, 255, 255}})),
                                 composite_op(DynamicImage(ImageRgb8::from_pixel(3, 1, {{0, 0, 0}})), mask, false), std::nullopt);
    ASSERT_TRUE(rgb.has_value());
    EXPECT_EQ(bytes_of(*rgb), (std::vector<std::uint8_t>{255, 255, 255, 0, 0, 0, 128, 128, 128}));
    // An RGBA mask weighs by its alpha band only.
    DynamicImage rgba_mask(ImageRgba8::from_pixel(1, 1, {{0, 0, 0, 255}}));
    auto by_alpha = cb::cpu_composite(grey(1, 1, 200), composite_op(grey(1, 1, 10), rgba_mask, true), std::nullopt);
    ASSERT_TRUE(by_alpha.has_value());
    EXPECT_EQ(bytes_of(*by_alpha), (std::vector<std::uint8_t>{200}));
    // RGBA images mix their alpha band by the same formula.
    auto rgba = cb::cpu_composite(DynamicImage(ImageRgba8::from_pixel(1, 1, {{255, 0, 0, 255}})),
                                  composite_op(DynamicImage(ImageRgba8::from_pixel(1, 1, {{0, 0, 255, 0}})), grey(1, 1, 128), false),
                                  std::nullopt);
    ASSERT_TRUE(rgba.has_value());
    EXPECT_EQ(bytes_of(*rgba), (std::vector<std::uint8_t>{128, 0, 127, 128}));
    // A larger image2 gives the result's size; only the common region is mixed.
    auto larger = cb::cpu_composite(grey(1, 1, 255), composite_op(grey(2, 2, 0), grey(1, 1, 255), false), std::nullopt);
    ASSERT_TRUE(larger.has_value());
    EXPECT_EQ(larger->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{2, 2}));
    EXPECT_EQ(bytes_of(*larger), (std::vector<std::uint8_t>{255, 0, 0, 0}));
    // The "P" path mixes index bytes as numbers, one byte a pixel.
    PipelineOp::CompositeModule p;
    p.other = std::make_shared<const Image>(*Image::new_palette_index(1, 1, 100));
    p.mask = shared(grey(1, 1, 128));
    auto indices = cb::cpu_composite(grey(1, 1, 200), p, std::string("P"));
    ASSERT_TRUE(indices.has_value());
    EXPECT_EQ(bytes_of(*indices), (std::vector<std::uint8_t>{150}));
    EXPECT_EQ(cb::composite_sample(128, 255, 0), 128);
}

TEST(CombineKernels, AreRegisteredAndRefuseOtherRecords) {
    for (const auto& b : vellum::ops::combine_register::combine_cpu_adapters()) {
        const auto entry = vellum::compute::registry::lookup(b.key);
        ASSERT_TRUE(entry.has_value() && *entry != nullptr) << b.key;
        EXPECT_EQ((*entry)->cpu.load(), b.adapter) << b.key;
        auto wrong = b.adapter(grey(1, 1, 0), PipelineOp::Duplicate{}, std::nullopt);
        ASSERT_FALSE(wrong.has_value()) << b.key;
        EXPECT_EQ(text_of(wrong.error()), "expected " + std::string(b.key) + " op");
    }
    PipelineOp::Merge bad;
    bad.mode = static_cast<ConvertMode>(11);
    auto unsupported = cb::cpu_merge(grey(1, 1, 0), bad, std::nullopt);
    ASSERT_FALSE(unsupported.has_value());
    EXPECT_EQ(text_of(unsupported.error()), "Unsupported merge mode");
}

}  // namespace
