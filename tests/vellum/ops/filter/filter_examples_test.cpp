// Worked examples of the filter kernels, the weight arithmetic, the kind test of
// every adapter, and the defined results of extreme parameters.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "reference_filters.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/ops/box_blur.hpp"
#include "vellum/ops/color3dlut.hpp"
#include "vellum/ops/convolve.hpp"
#include "vellum/ops/filter.hpp"
#include "vellum/ops/filter_register.hpp"
#include "vellum/ops/rank_filter.hpp"

namespace {

using namespace filter_ref;
using vellum::compute::registry::execute_cpu;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;

// Wraps w*h row-major bytes as a one-channel 8-bit image; the from_raw result is dereferenced
// without a check, so the byte count must fit the size.
DynamicImage grey(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> v) {
    return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(v)));
}
template <typename T>
DynamicImage words(std::uint32_t w, std::uint32_t h, std::vector<T> v) {
    std::vector<std::uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(b)));
}
template <typename T>
T word_at(const DynamicImage& d, std::size_t i) {
    T v;
    std::memcpy(&v, d.as_bytes().data() + 4 * i, 4);
    return v;
}
// Copies a named builtin kernel into the op of its size: 9 weights for a 3x3, otherwise 25 for a
// 5x5, along with its scale and offset. The lookup is dereferenced directly, so the name must
// exist.
PipelineOp builtin(const char* name) {
    const auto* k = vellum::ops::filter::find_builtin(name);
    if (k->size == 3) {
        PipelineOp::Filter3x3 op;
        std::copy_n(k->weights.begin(), 9, op.kernel.begin());
        op.scale = k->scale;
        op.offset = k->offset;
        return op;
    }
    PipelineOp::Filter5x5 op;
    std::copy_n(k->weights.begin(), 25, op.kernel.begin());
    op.scale = k->scale;
    op.offset = k->offset;
    return op;
}

// Only pixels with a full window change. The one-pixel ring of a 3x3 result keeps its input, and
// images narrower or shorter than the kernel, like 2x3 under SMOOTH and 4x5 under BLUR, come back
// unchanged.
TEST(FilterExamples, BuiltinKernelsOnSmallImages) {
    struct Row { const char* name; std::vector<std::uint8_t> in; std::uint32_t w, h; std::vector<std::uint8_t> want; };
    const std::vector<std::uint8_t> uniform(25, 77);
    std::vector<std::uint8_t> emboss(25, 77), contour(25, 77);
    // The interior 3x3 of a 5x5 is where EMBOSS expects 128 and CONTOUR 255 from a flat 77; the
    // border ring stays 77.
    for (std::uint32_t y = 1; y < 4; ++y)
        for (std::uint32_t x = 1; x < 4; ++x) emboss[y * 5 + x] = 128, contour[y * 5 + x] = 255;
    const Row rows[] = {
        {"SMOOTH", {10, 10, 10, 10, 100, 10, 10, 10, 10}, 3, 3, {10, 10, 10, 10, 45, 10, 10, 10, 10}},
        {"EMBOSS", uniform, 5, 5, emboss},
        {"CONTOUR", uniform, 5, 5, contour},
        {"SMOOTH", {1, 2, 3, 4, 5, 6}, 2, 3, {1, 2, 3, 4, 5, 6}},           // narrower than the kernel
        {"BLUR", std::vector<std::uint8_t>(20, 9), 4, 5, std::vector<std::uint8_t>(20, 9)},  // 4 wide
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        auto out = execute_cpu(builtin(r.name), grey(r.w, r.h, r.in), std::nullopt);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(of(*out).b, r.want);
    }
}

// The weight row 0 applies to the row below the centre: a kernel with a single
// 1 in its first row copies the pixel below.
TEST(FilterExamples, WeightRowZeroReadsTheRowBelow) {
    PipelineOp::Filter3x3 op;
    op.kernel = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    auto out = execute_cpu(op, grey(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}), std::nullopt);
    ASSERT_TRUE(out.has_value());
    // Of the 3x3 values 1 to 9 the centre is 5; weight index 1 (row 0, column 1) lands on 8, the
    // centre column one row down.
    EXPECT_EQ(of(*out).b[4], 8);
}

TEST(FilterExamples, IntegerModeClipsAndSaturates) {
    struct Row { std::int32_t centre; float offset; std::int32_t want; };
    // Each row runs the identity kernel plus an offset, clamped to 0 through 2147483647. So 0-6.2
    // and -40 give 0, 2e9+1e9 saturates at 2147483647, and 12+0.4 gives 12.
    const Row rows[] = {{0, -6.2f, 0}, {2000000000, 1e9f, 2147483647}, {12, 0.4f, 12}, {-40, 0, 0}};
    for (const Row& r : rows) {
        PipelineOp::Filter3x3 op;
        op.kernel = {0, 0, 0, 0, 1, 0, 0, 0, 0};
        op.offset = r.offset;
        std::vector<std::int32_t> v(9, 0);
        v[4] = r.centre;
        // Mode "I" reads each pixel's four bytes as one int32 word.
        auto out = execute_cpu(op, words(3, 3, v), std::string("I"));
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(word_at<std::int32_t>(*out, 4), r.want) << r.centre << " + " << r.offset;
        // The same buffer without the mode is four 8-bit channels.
        auto as_bytes = execute_cpu(op, words(3, 3, v), std::nullopt);
        ASSERT_TRUE(as_bytes.has_value());
        EXPECT_EQ(as_bytes->tag(), DynamicTag::ImageRgba8);
    }
}

TEST(FilterExamples, BoxWeightsAndGaussianRadius) {
    const auto half = vellum::ops::box_blur::box_params(0.5f);
    EXPECT_EQ(half.ri, 0u);
    // At radius 0.5 the whole weight is 2^23 and each fractional edge weight is 2^22, together
    // 2^24.
    EXPECT_EQ(half.ww, 8388608u);
    EXPECT_EQ(half.fw, 4194304u);
    const auto two = vellum::ops::box_blur::box_params(2.0f);
    // At radius 2, five whole weights and two fractional ones sum to 16777215.
    EXPECT_EQ(two.ww * 5 + 2 * two.fw, 16777215u);
    // The sign of the sigma is ignored: 2 and -2 both give 1.375.
    EXPECT_EQ(vellum::ops::box_blur::gaussian_box_radius(2.0), 1.375f);
    EXPECT_EQ(vellum::ops::box_blur::gaussian_box_radius(-2.0), 1.375f);

    // With weights 1/4, 1/2, 1/4 and edges repeated, 10,20,30 gives 10*0.25+10*0.5+20*0.25 = 12.5,
    // rounded to 13. The middle stays 20, and the right gives 27.5, rounded to 28. The single row
    // makes the vertical pass a no-op.
    auto row = execute_cpu(PipelineOp::BoxBlurXY{0.5f, 0.5f, 1}, grey(3, 1, {10, 20, 30}), std::nullopt);
    ASSERT_TRUE(row.has_value());
    EXPECT_EQ(of(*row).b, (std::vector<std::uint8_t>{13, 20, 28}));

    std::mt19937 rng(3);
    const Img img = random_img(rng, 9, 8, 3);
    // A Gaussian must equal three box passes at gaussian_box_radius, checked here against the
    // reference box_blur at 1.375.
    auto plus = execute_cpu(PipelineOp::GaussianBlur{2.0f}, to_dynamic(img), std::nullopt);
    auto minus = execute_cpu(PipelineOp::GaussianBlur{-2.0f}, to_dynamic(img), std::nullopt);
    ASSERT_TRUE(plus && minus);
    EXPECT_EQ(*plus, *minus);
    EXPECT_EQ(of(*plus).b, box_blur(img, 3, 1.375f, 1.375f).b);
}

// Radii that would overflow 32-bit sums or index arithmetic give the reference's
// 64-bit result, in time proportional to the image.
TEST(FilterExamples, ExtremeRadiiAreDefined) {
    std::mt19937 rng(4);
    const Img img = random_img(rng, 40, 30, 2);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row pairs an op with the reference's pass count and radius. BoxBlur's integer radius is
    // compared at the same value as a float, and a NaN Gaussian is compared with three passes at
    // radius NaN.
    const struct { PipelineOp op; std::uint32_t passes; float r; } rows[] = {
        {PipelineOp::BoxBlurXY{4e9f, 4e9f, 1}, 1, 4e9f},
        {PipelineOp::BoxBlur{4000000000u}, 1, 4e9f},
        {PipelineOp::GaussianBlur{nan}, 3, nan},
        {PipelineOp::BoxBlurXY{1e30f, 1e30f, 1}, 1, 1e30f},
        {PipelineOp::BoxBlurXY{70000.0f, 70000.0f, 2}, 2, 70000.0f},
    };
    for (const auto& r : rows) {
        const auto t0 = std::chrono::steady_clock::now();
        auto out = execute_cpu(r.op, to_dynamic(img), std::nullopt);
        ASSERT_TRUE(out.has_value());
        // Five seconds bounds each run, so work that grew with the radius rather than the image
        // would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));
        EXPECT_EQ(of(*out).b, box_blur(img, r.passes, r.r, r.r).b) << r.r;
    }
}

TEST(FilterExamples, RankExamples) {
    std::vector<std::uint8_t> field(49, 0);
    field[3 * 7 + 3] = 255;
    field[0] = 255;
    // A 3x3 maximum spreads the centre's 255 over x and y from 2 to 4. The corner 255 spreads only
    // over x and y from 0 to 1, the part of its square inside the image.
    auto max = execute_cpu(PipelineOp::MaxFilter{3}, grey(7, 7, field), std::nullopt);
    ASSERT_TRUE(max.has_value());
    for (std::uint32_t y = 0; y < 7; ++y)
        for (std::uint32_t x = 0; x < 7; ++x) {
            const bool square = (x >= 2 && x <= 4 && y >= 2 && y <= 4) || (x <= 1 && y <= 1);
            EXPECT_EQ(of(*max).b[y * 7 + x], square ? 255 : 0) << x << "," << y;
        }

    // At a corner the pixel counts four times, its edge neighbours twice and the
    // diagonal once: corner and diagonal 9 make five nines of nine samples.
    for (auto [diagonal, want] : {std::pair{9, 9}, {1, 1}}) {
        const std::uint8_t d = static_cast<std::uint8_t>(diagonal);
        // Sorted, the fifth of nine samples is the median. With diagonal 9 there are five nines,
        // so 9; with diagonal 1 there are only four, so 1.
        auto corner = execute_cpu(PipelineOp::MedianFilter{3}, grey(3, 3, {9, 1, 1, 1, d, 1, 1, 1, 1}), std::nullopt);
        ASSERT_TRUE(corner.has_value());
        EXPECT_EQ(of(*corner).b[0], want);
    }

    // "F" reads words as floats. The centre's window covers the whole image, whose sorted values
    // are -2, six zeros, 1.5 and 7, so the fifth is 0.
    auto f = execute_cpu(PipelineOp::MedianFilter{3}, words<float>(3, 3, {1.5f, -2.0f, 7.0f, 0, 0, 0, 0, 0, 0}),
                         std::string("F"));
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(word_at<float>(*f, 4), 0.0f);

    // A window of 65,535 x 65,535 samples on a tiny image: memory and time follow
    // the image, and the extremes are the image's.
    const std::vector<float> fv{3, -1, 8, 2, 5, 0};
    // At 65535 every window covers the whole 3x2 image, so each output is its maximum 8 or minimum
    // -1. Rank 4000000000 is limited to the last rank, the maximum.
    for (auto [op, want] : {std::pair{PipelineOp(PipelineOp::MaxFilter{65535}), 8.0f},
                            {PipelineOp(PipelineOp::MinFilter{65535}), -1.0f},
                            {PipelineOp(PipelineOp::RankFilter{65535, 4000000000u}), 8.0f}}) {
        auto out = execute_cpu(op, words<float>(3, 2, fv), std::string("F"));
        ASSERT_TRUE(out.has_value());
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(word_at<float>(*out, i), want);
        auto g = execute_cpu(op, grey(3, 2, {3, 1, 8, 2, 5, 0}), std::nullopt);
        ASSERT_TRUE(g.has_value());
        // The grey copy holds 0 where the floats hold -1, so its minimum is 0.
        EXPECT_EQ(of(*g).b, std::vector<std::uint8_t>(6, static_cast<std::uint8_t>(want < 0 ? 0 : want)));
    }
}

TEST(FilterExamples, LookupTableConversionAndIdentity) {
    using vellum::ops::color3dlut::table_entry_to_i16;
    // Entries scale by 4080 per unit, saturate at the int16 limits and map NaN to 0.
    EXPECT_EQ(table_entry_to_i16(1.0), 4080);
    EXPECT_EQ(table_entry_to_i16(0.5), 2040);
    EXPECT_EQ(table_entry_to_i16(-0.5), -2040);
    EXPECT_EQ(table_entry_to_i16(100.0), 32767);
    EXPECT_EQ(table_entry_to_i16(-100.0), -32768);
    EXPECT_EQ(table_entry_to_i16(std::nan("")), 0);

    std::vector<double> identity;
    // r varies fastest, then g, then b, and each grid point stores its own corner. So the 2x2x2
    // table of 3 channels has 24 entries and maps colours to themselves.
    for (int b = 0; b < 2; ++b)
        for (int g = 0; g < 2; ++g)
            for (int r = 0; r < 2; ++r) identity.insert(identity.end(), {double(r), double(g), double(b)});
    PipelineOp::Color3DLut op{2, 2, 2, 3, PixelMode::RGBA, PixelMode::RGBA,
                              std::make_shared<const std::vector<double>>(identity)};
    auto out = execute_cpu(op, DynamicImage(*ImageRgba8::from_raw(2, 1, {0, 0, 0, 7, 255, 255, 255, 9})), std::nullopt);
    ASSERT_TRUE(out.has_value());
    // The alpha bytes 7 and 9 pass through untouched.
    EXPECT_EQ(of(*out).b, (std::vector<std::uint8_t>{0, 0, 0, 7, 255, 255, 255, 9}));

    // A table that does not match its grid is refused, never read out of bounds.
    op.table = std::make_shared<const std::vector<double>>(23, 0.0);
    auto bad = execute_cpu(op, DynamicImage(ImageRgb8(2, 2)), std::nullopt);
    ASSERT_FALSE(bad.has_value());
    op.table = std::make_shared<const std::vector<double>>(identity);
    // A matching table with target mode L is also refused, with the message below.
    op.target_mode = PixelMode::L;
    bad = execute_cpu(op, DynamicImage(ImageRgb8(2, 2)), std::nullopt);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(*bad.error().text(), "validated color3dlut target mode was not RGB, RGBA, or CMYK");
}

TEST(FilterExamples, EveryAdapterRefusesAnotherKindNamingItsOwnKey) {
    const PipelineOp foreign = PipelineOp::Invert{};
    const DynamicImage img = grey(3, 3, std::vector<std::uint8_t>(9, 1));
    // Each adapter is handed Invert, a kind none of them takes, and its error must name its own
    // key.
    for (const auto& b : vellum::ops::filter_register::filter_cpu_adapters()) {
        auto out = b.adapter(img, foreign, std::nullopt);
        ASSERT_FALSE(out.has_value());
        EXPECT_EQ(*out.error().text(), "expected " + std::string(b.key) + " op");
    }
    // The box-blur adapter takes both of its kinds.
    for (PipelineOp op : {PipelineOp(PipelineOp::BoxBlur{1}), PipelineOp(PipelineOp::BoxBlurXY{1, 1, 1})})
        EXPECT_TRUE(vellum::ops::box_blur::cpu_box_blur(img, op, std::nullopt).has_value());
}

}  // namespace
