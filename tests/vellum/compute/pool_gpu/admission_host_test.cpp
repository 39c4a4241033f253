// Host-side admission facts of the colour shaders: the Contrast midpoint against
// the CPU kernel, the batch refusals that follow from it, and the table words.
#include "vellum/compute/pool_gpu/admission.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/convert.hpp"

namespace {

using vellum::compute::ModeText;
using vellum::compute::PipelineOp;
using namespace vellum::compute::pool_gpu;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

// Wraps raw bytes in a DynamicImage of layout Buf; the result of from_raw is dereferenced
// directly, so the byte count must match w * h times the layout's sample count.
template <typename Buf>
DynamicImage image(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> bytes) {
    return DynamicImage(*Buf::from_raw(w, h, std::move(bytes)));
}

// Builds a Contrast op with factor f.
PipelineOp contrast(double f) { return PipelineOp(PipelineOp::Contrast{f}); }

// The CPU kernel's result of Contrast with factor 0: every colour sample becomes
// the midpoint (C, M, Y become 0 and K 255 - midpoint in CMYK).
int cpu_midpoint(const DynamicImage& img, const ModeText& mode) {
    auto out = vellum::compute::registry::execute_cpu(contrast(0.0), img, mode);
    EXPECT_TRUE(out.has_value());
    // Byte 3 is the K sample of the first pixel, and 255 - K recovers the midpoint from CMYK's K =
    // 255 - midpoint.
    const int first = out->as_bytes()[mode && *mode == "CMYK" ? 3 : 0];
    return mode && *mode == "CMYK" ? 255 - first : first;
}

// Checks each case against cpu_midpoint, the value the GPU path must reproduce exactly so that its
// Contrast agrees with the CPU kernel.
TEST(GpuContrastMean, EqualsTheCpuKernelsMidpoint) {
    // Grey means that round half up, RGB through the rounded luma, CMYK through its
    // RGB colour; the alpha bands are ignored.
    struct Case {
        DynamicImage img;
        ModeText mode;
    };
    std::vector<Case> cases;
    // The grey mean of 10 and 11 is 10.5, which rounds half up to 11.
    cases.push_back({image<ImageLuma8>(2, 1, {10, 11}), std::nullopt});          // 10.5 rounds up
    cases.push_back({image<ImageLuma8>(3, 1, {10, 20, 30}), std::string("L")});  // 20
    // Only the colour samples 200 and 101 count, so the mean 150.5 becomes 151; the alpha samples
    // 0 and 255 are skipped.
    cases.push_back({image<ImageLumaA8>(2, 1, {200, 0, 101, 255}), std::string("LA")});
    cases.push_back({image<ImageRgb8>(2, 1, {255, 0, 0, 0, 52, 184}), std::string("RGB")});
    cases.push_back({image<ImageRgba8>(1, 1, {9, 200, 77, 0}), std::nullopt});
    cases.push_back({image<ImageRgba8>(2, 1, {0, 0, 0, 0, 100, 30, 250, 77}), std::string("CMYK")});
    std::vector<std::uint8_t> wide(3 * 97);
    // Ninety-seven pixels of varied bytes (i * 151 mod 256) exercise a longer sum than the small
    // cases.
    for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<std::uint8_t>(i * 151 % 256);
    cases.push_back({image<ImageRgb8>(97, 1, wide), std::nullopt});
    for (const Case& c : cases) {
        const auto m = gpu_contrast_mean(c.img, c.mode);
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(*m, cpu_midpoint(c.img, c.mode)) << c.mode.value_or("-");
    }
    EXPECT_EQ(gpu_contrast_mean(image<ImageLuma8>(3, 1, {10, 20, 30}), std::nullopt), 20);
    // A pure red pixel gives 76, its rounded luma, not the plain sample mean of 85.
    EXPECT_EQ(gpu_contrast_mean(image<ImageRgb8>(1, 1, {255, 0, 0}), std::nullopt), 76);
}

TEST(GpuContrastMean, NoValueForOtherModesAndEmptyImages) {
    const DynamicImage l = image<ImageLuma8>(2, 1, {1, 2});
    // A Luma8 image carries no mean under any of these mode texts, "RGB" and "CMYK" included,
    // because they do not describe grey samples.
    for (const char* m : {"P", "1", "I", "RGB", "CMYK"}) EXPECT_FALSE(gpu_contrast_mean(l, std::string(m))) << m;
    EXPECT_FALSE(gpu_contrast_mean(image<ImageRgba8>(1, 1, {1, 2, 3, 4}), std::string("RGBX")));
    // A 0 x 0 image has no samples, so there is no mean.
    EXPECT_FALSE(gpu_contrast_mean(DynamicImage(ImageLuma8(0, 0)), std::nullopt));
}

// Only a Contrast at index 0 of the batch gets a midpoint; host_param_words returns it as that
// op's single parameter word and no words for other ops.
TEST(GpuContrastMean, OnlyTheBatchsOneLeadingContrastHasAMidpoint) {
    const DynamicImage l = image<ImageLuma8>(2, 1, {0, 100});
    const std::vector<PipelineOp> first = {contrast(0.5), PipelineOp(PipelineOp::Invert{})};
    // The samples 0 and 100 give a mean of 50.
    EXPECT_EQ(gpu_contrast_mean_after_exact_prefix(l, first, std::nullopt), 50);
    EXPECT_FALSE(contrast_midpoint_refusal(first, l, std::nullopt));
    EXPECT_EQ(host_param_words(first, 0, l, std::nullopt), (std::vector<std::uint32_t>{50}));
    EXPECT_TRUE(host_param_words(first, 1, l, std::nullopt).empty());

    const std::vector<PipelineOp> later = {PipelineOp(PipelineOp::Invert{}), contrast(0.5)};
    EXPECT_FALSE(gpu_contrast_mean_after_exact_prefix(l, later, std::nullopt));
    // Behind an Invert the image the Contrast sees exists only on the device, so the batch is
    // refused with this reason.
    EXPECT_EQ(contrast_midpoint_refusal(later, l, std::nullopt), "Contrast midpoint requires the current host image");

    // Two Contrasts in one batch give no mean either; the refusal text differs from the
    // later-position case.
    const std::vector<PipelineOp> twice = {contrast(0.5), contrast(2.0)};
    EXPECT_FALSE(gpu_contrast_mean_after_exact_prefix(l, twice, std::nullopt));
    EXPECT_EQ(contrast_midpoint_refusal(twice, l, std::nullopt), "Contrast midpoint is unavailable for this image layout");

    // After a pixel write the midpoint is that of the written image: {255, 100}.
    PipelineOp::PutPixel put;
    put.value = 255;
    const std::vector<PipelineOp> written = {PipelineOp(put), contrast(0.5)};
    EXPECT_EQ(gpu_contrast_mean_after_exact_prefix(l, written, std::nullopt), 178);
    EXPECT_EQ(host_param_words(written, 1, l, std::nullopt), (std::vector<std::uint32_t>{178}));
    put.flag = 1;  // a palette index write
    const std::vector<PipelineOp> indexed = {PipelineOp(put), contrast(0.5)};
    // A palette index write gives no mean.
    EXPECT_FALSE(gpu_contrast_mean_after_exact_prefix(l, indexed, std::nullopt));
    put.flag = 0;
    put.x = 2;  // outside the image
    const std::vector<PipelineOp> outside = {PipelineOp(put), contrast(0.5)};
    // x = 2 lies outside a 2-pixel-wide image, and such a write gives no mean.
    EXPECT_FALSE(gpu_contrast_mean_after_exact_prefix(l, outside, std::nullopt));
    const std::vector<PipelineOp> third = {PipelineOp(PipelineOp::Invert{}), PipelineOp(put), contrast(0.5)};
    // An Invert before the write means the Contrast's input is no longer known on the host, so
    // there is no mean.
    EXPECT_FALSE(gpu_contrast_mean_after_exact_prefix(l, third, std::nullopt));

    const std::vector<PipelineOp> alone = {contrast(0.5)};
    // A lone leading Contrast is still refused when the mode text "P" does not describe the grey
    // layout.
    EXPECT_EQ(contrast_midpoint_refusal(alone, l, std::string("P")), "Contrast midpoint is unavailable for this image layout");
    // An empty batch has no Contrast and so no mean.
    EXPECT_FALSE(gpu_contrast_mean_after_exact_prefix(l, {}, std::nullopt));
}

// Each value becomes a 16-bit word with 1.0 as 4080: -1.0 is 65536 - 4080 = 0xF010, 8.04 * 4080 is
// about 32803 and clamps to 0x7FFF, -8.04 clamps to 0x8000, and 0.25 gives 1020.
TEST(GpuColor3dLut, TableWordsAreSixteenBitSamples) {
    const std::vector<double> values = {0.0, 1.0, -1.0, 8.04, -8.04, 0.25};
    auto words = color3dlut_table_words(values);
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, (std::vector<std::uint32_t>{0, 4080, 0xF010, 0x7FFF, 0x8000, 1020}));
    // A NaN or an infinity anywhere fails the whole conversion with an error text.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        const std::vector<double> v = {0.5, bad};
        auto e = color3dlut_table_words(v);
        ASSERT_FALSE(e.has_value());
        ASSERT_NE(e.error().text(), nullptr);
        EXPECT_EQ(*e.error().text(), "GPU Color3DLut table contains a non-finite value");
    }
}

// A 2 x 2 x 2 table holds 8 entries of 4 channels, 32 values; a lut that turns RGB into RGBA is
// admitted only as the last op of the batch.
TEST(GpuColor3dLut, AModeChangeBeforeLaterOpsIsRefused) {
    PipelineOp::Color3DLut lut;
    lut.size1 = lut.size2 = lut.size3 = 2;
    lut.channels = 4;
    lut.source_mode = vellum::pipeline::PixelMode::RGB;
    lut.target_mode = vellum::pipeline::PixelMode::RGBA;
    lut.table = std::make_shared<const std::vector<double>>(32, 0.5);
    const DynamicImage rgb = image<ImageRgb8>(1, 1, {1, 2, 3});
    const std::vector<PipelineOp> last = {PipelineOp(PipelineOp::Invert{}), PipelineOp(lut)};
    EXPECT_FALSE(auxiliary_input_refusal(last, rgb, std::nullopt));
    const std::vector<PipelineOp> before = {PipelineOp(lut), PipelineOp(PipelineOp::Invert{})};
    EXPECT_EQ(auxiliary_input_refusal(before, rgb, std::nullopt), "Color3DLut mode change before later operations");
    lut.target_mode = vellum::pipeline::PixelMode::RGB;
    lut.channels = 3;
    // Keeping RGB with 3 channels needs 8 x 3 = 24 values, and such a lut may be followed by other
    // ops.
    lut.table = std::make_shared<const std::vector<double>>(24, 0.5);
    const std::vector<PipelineOp> same = {PipelineOp(lut), PipelineOp(PipelineOp::Invert{})};
    EXPECT_FALSE(auxiliary_input_refusal(same, rgb, std::nullopt));
    auto words = shader_table_words(PipelineOp(lut));
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(words->size(), 24u);
    // The table words use the same 16-bit scale as color3dlut_table_words.
    EXPECT_EQ((*words)[0], 2040u);  // 0.5 * 4080
}

TEST(GpuConvert, TableHoldsTheCpusYcbcrCoefficients) {
    PipelineOp::Convert c;
    c.mode = vellum::pipeline::ConvertMode::YCbCr;
    c.option = 2;
    auto words = shader_table_words(PipelineOp(c));
    ASSERT_TRUE(words.has_value());
    ASSERT_EQ(words->size(), 8u * 256);
    // Entry v of table k is trunc(v * coefficient * 64 + 0.5): 255 * 0.299 * 64 + 0.5
    // is 4880.18, and the negative Cb red term of 255 is -2753.
    EXPECT_EQ((*words)[255], 4880u);
    // Table 3 begins at word 3 * 256; reading the word as int32 shows the negative coefficient
    // stored in two's complement.
    EXPECT_EQ(static_cast<std::int32_t>((*words)[3 * 256 + 255]), -2753);
    // Ops without a table give an empty word list.
    EXPECT_TRUE(shader_table_words(PipelineOp(PipelineOp::Invert{}))->empty());
}

TEST(GpuConvert, HsvTableHoldsTheCpusBytesForEveryColour) {
    // The shader's lookup, replayed here for all 2^24 colours: the hue byte at
    // 3 range (range - 1) + p for the hue position p, the saturation byte at
    // 195840 + 256 max + range; a grey is (0, 0, max) without the table.
    PipelineOp::Convert c;
    c.mode = vellum::pipeline::ConvertMode::HSV;
    c.option = 2;
    auto words = shader_table_words(PipelineOp(c));
    ASSERT_TRUE(words.has_value());
    // The bytes are packed four to a word; 195840 is 3 * 256 * 255 hue bytes and 65536 is 256 *
    // 256 saturation bytes.
    ASSERT_EQ(words->size(), (195840u + 65536u) / 4);
    // Byte i sits in word i / 4 at bit 8 * (i % 4), lowest byte first.
    const auto byte = [&](std::uint32_t i) { return ((*words)[i / 4] >> (8 * (i % 4))) & 0xffu; };
    std::uint32_t wrong = 0;
    for (std::uint32_t rgb = 0; rgb < (1u << 24); ++rgb) {
        const std::int32_t r = rgb >> 16, g = (rgb >> 8) & 255, b = rgb & 255;
        const std::int32_t mx = std::max({r, g, b}), range = mx - std::min({r, g, b});
        const auto want = vellum::ops::convert::rgb_to_hsv(static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                                                           static_cast<std::uint8_t>(b));
        std::uint32_t hue = 0, sat = 0;
        if (range != 0) {
            // The hue position starts at 0, 2 * range or 4 * range for a red, green or blue
            // maximum, and is wrapped into 0 to 6 * range - 1; with range 255 the largest hue
            // index is 3 * 255 * 254 + 1529 = 195839.
            std::int32_t p = r == mx ? g - b : g == mx ? 2 * range + b - r : 4 * range + r - g;
            if (p < 0) p += 6 * range;
            hue = byte(static_cast<std::uint32_t>(3 * range * (range - 1) + p));
            sat = byte(static_cast<std::uint32_t>(195840 + 256 * mx + range));
        }
        // Mismatches are summed and reported by one check at the end instead of one failure per
        // colour.
        wrong += hue != want[0] || sat != want[1] || static_cast<std::uint8_t>(mx) != want[2];
    }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace

namespace {

// Wraps a second image into a Multiply op through a shared Image.
PipelineOp multiply_by(DynamicImage other) {
    PipelineOp::Multiply m;
    m.other = std::make_shared<const vellum::image::Image>(vellum::image::Image::from_dynamic(std::move(other)));
    return PipelineOp(m);
}

// Both a different layout and a different size give the same refusal text; what matters is the
// image shape at the op's position, not the source's.
TEST(GpuChannelOperand, SecondImageMustMatchLayoutAndSizeWhereTheOpRuns) {
    const DynamicImage rgb = image<ImageRgb8>(2, 1, {1, 2, 3, 4, 5, 6});
    const char* reason = "unsafe or incomplete image dimensions";
    const std::vector<PipelineOp> same = {multiply_by(image<ImageRgb8>(2, 1, {9, 9, 9, 9, 9, 9}))};
    EXPECT_FALSE(auxiliary_input_refusal(same, rgb, std::nullopt));
    const std::vector<PipelineOp> layout = {multiply_by(image<ImageRgba8>(2, 1, std::vector<std::uint8_t>(8, 9)))};
    EXPECT_EQ(auxiliary_input_refusal(layout, rgb, std::nullopt), reason);
    const std::vector<PipelineOp> size = {multiply_by(image<ImageRgb8>(1, 2, std::vector<std::uint8_t>(6, 9)))};
    EXPECT_EQ(auxiliary_input_refusal(size, rgb, std::nullopt), reason);
    // After a transpose the op runs on a 1 x 2 image.
    const std::vector<PipelineOp> turned = {PipelineOp(PipelineOp::Transpose{5}),
                                            multiply_by(image<ImageRgb8>(1, 2, std::vector<std::uint8_t>(6, 9)))};
    EXPECT_FALSE(auxiliary_input_refusal(turned, rgb, std::nullopt));
}

// Each operand texel becomes one word with the first sample in the lowest byte and 0xFF in the top
// byte; a grey sample is repeated across the three colour bytes.
TEST(GpuChannelOperand, TableWordsAreTheSecondImagesTexelsThenTheScaledResults) {
    auto words = shader_table_words(multiply_by(image<ImageLuma8>(2, 1, {7, 200})));
    ASSERT_TRUE(words.has_value());
    EXPECT_EQ(*words, (std::vector<std::uint32_t>{0xFF070707u, 0xFFC8C8C8u}));
    PipelineOp::Subtract s;
    s.scale = 2.0;
    s.offset = 10.0;
    s.other = std::make_shared<const vellum::image::Image>(
        vellum::image::Image::from_dynamic(image<ImageRgb8>(1, 1, {1, 2, 3})));
    words = shader_table_words(PipelineOp(s));
    ASSERT_TRUE(words.has_value());
    // One texel word is followed by 511 entries, one for each difference a - b from -255 to 255.
    ASSERT_EQ(words->size(), 1u + 511u);
    EXPECT_EQ((*words)[0], 0xFF030201u);
    // Entry k is a - b = k - 255: 10 + (k - 255) / 2, clipped to 0..255.
    EXPECT_EQ((*words)[1 + 0], 0u);
    EXPECT_EQ((*words)[1 + 255], 10u);
    EXPECT_EQ((*words)[1 + 510], 137u);
}

}  // namespace

namespace {

// Each case is labelled in its what field with the range or reason it tests; the check takes one
// op at a time and uses no image.
TEST(GpuOperationIsSafe, ParameterRangesAndReplays) {
    struct Case {
        PipelineOp op;
        bool safe;
        const char* what;
    };
    const double inf = std::numeric_limits<double>::infinity();
    auto gauss = [](float r) { return PipelineOp(PipelineOp::GaussianBlur{r}); };
    auto reduce = [](std::uint32_t x, std::uint32_t y) { return PipelineOp(PipelineOp::Reduce{x, y}); };
    auto median = [](std::uint32_t s) { return PipelineOp(PipelineOp::MedianFilter{s}); };
    auto perspective = [](std::uint32_t w, std::uint32_t h) {
        PipelineOp::Transform t;
        t.method = 1;
        t.width = w;
        t.height = h;
        t.coefficients = std::make_shared<const std::vector<double>>(8, 0.5);
        return PipelineOp(t);
    };
    auto affine = [](double c) {
        PipelineOp::Transform t;
        t.width = t.height = 4;
        t.coefficients = std::make_shared<const std::vector<double>>(std::vector<double>{1, 0, c, 0, 1, 0});
        return PipelineOp(t);
    };
    PipelineOp::Add add;
    add.scale = 0.1;  // no exact single-precision form
    PipelineOp::Subtract sub;
    sub.scale = 2.0;
    sub.offset = 10.0;
    PipelineOp::AlphaComposite moved;
    moved.source_x = 1;
    PipelineOp::Rotate turned;
    turned.angle = 30.0;
    turned.center = std::pair{std::nan(""), 1.0};
    const std::vector<Case> cases = {
        {gauss(0.0f), true, "gaussian radius 0"},
        {gauss(5.0f), true, "gaussian radius 5"},
        {gauss(std::nanf("")), false, "gaussian NaN"},
        {gauss(std::numeric_limits<float>::infinity()), false, "gaussian infinite"},
        {gauss(200.0f), false, "gaussian box radius above 64"},
        {reduce(1, 64), true, "reduce 1, 64"},
        {reduce(0, 2), false, "reduce 0, 2"},
        {reduce(65, 1), false, "reduce 65, 1"},
        {median(15), true, "median 15"},
        {median(16), false, "median 16"},
        {median(17), false, "median 17"},
        {PipelineOp(add), false, "add scale 0.1"},
        {PipelineOp(sub), true, "subtract scale 2 offset 10"},
        {PipelineOp(PipelineOp::Brightness{0.0}), true, "brightness 0"},
        {PipelineOp(PipelineOp::Brightness{-1.0}), true, "brightness -1"},
        {PipelineOp(PipelineOp::Brightness{16843.01}), false, "brightness 16843.01"},
        {PipelineOp(PipelineOp::Contrast{1.0005}), false, "contrast 1.0005"},
        {PipelineOp(PipelineOp::Contrast{0.3}), false, "contrast 0.3 (replay mismatch)"},
        {PipelineOp(PipelineOp::Contrast{1.25}), true, "contrast 1.25"},
        {PipelineOp(PipelineOp::Posterize{0}), false, "posterize 0"},
        {PipelineOp(PipelineOp::Posterize{9}), false, "posterize 9"},
        {PipelineOp(PipelineOp::Posterize{8}), true, "posterize 8"},
        {PipelineOp(PipelineOp::Scale{0, 1e-6}), false, "scale below one 65536th"},
        {PipelineOp(PipelineOp::Scale{0, 0.5}), true, "scale 0.5"},
        {PipelineOp(PipelineOp::Scale{0, inf}), false, "scale infinite"},
        {PipelineOp(moved), false, "alpha composite with an offset"},
        {PipelineOp(PipelineOp::AlphaComposite{}), true, "alpha composite"},
        {PipelineOp(PipelineOp::ExtractBand{4}), false, "band 4"},
        {PipelineOp(PipelineOp::Autocontrast{1e39, nullptr}), false, "cutoff beyond single precision"},
        {PipelineOp(PipelineOp::EffectNoise{inf}), false, "noise sigma infinite"},
        {PipelineOp(PipelineOp::EffectSpread{0x80000000u}), false, "spread distance beyond i32"},
        {perspective(1607, 1607), false, "perspective 2,582,449 pixels"},
        {perspective(1606, 1607), true, "perspective 2,580,842 pixels"},
        {affine(1e39), false, "affine coefficient beyond single precision"},
        {affine(3.0), true, "affine"},
        {PipelineOp(turned), false, "rotate about a NaN centre"},
        {PipelineOp(PipelineOp::Invert{}), true, "invert"},
    };
    for (const Case& c : cases) EXPECT_EQ(gpu_operation_is_safe(c.op), c.safe) << c.what;
    // Posterize has a shader, but 0 bits lies outside its proof: the registry's
    // contract takes it, the safety check does not.
    EXPECT_EQ(vellum::compute::registry::gpu_supports(PipelineOp(PipelineOp::Posterize{0})), true);
    const std::vector<PipelineOp> batch = {PipelineOp(PipelineOp::Invert{}), PipelineOp(PipelineOp::Posterize{0}),
                                           PipelineOp(add)};
    // The reason names Posterize, the earlier of the two unsafe ops in the batch; the unsafe Add
    // after it is not reported.
    EXPECT_EQ(validate_gpu_operations(batch), "GPU operation 'Posterize' exceeds the bounded shader safety limits");
    // A batch of safe ops gives no reason.
    EXPECT_FALSE(validate_gpu_operations(std::vector<PipelineOp>{PipelineOp(PipelineOp::Invert{})}));
}

}  // namespace

namespace {

// The reason, or "admitted", of a batch's preflight on the default contract.
std::string verdict(const std::vector<PipelineOp>& ops, const DynamicImage& source, const ModeText& mode) {
    // The preflight result is a variant: a Refusal gives its reason, any other alternative counts
    // as "admitted", and a failed preflight gives "error" along with a test failure.
    auto v = preflight_batch(ops, source, mode, vellum::compute::gpu::DeviceLimits{});
    EXPECT_TRUE(v.has_value());
    if (!v) return "error";
    if (const auto* r = std::get_if<Refusal>(&*v)) return r->reason;
    return "admitted";
}

// Operation safety, operand shape and Contrast midpoint refusals each come out of preflight_batch
// as the batch's reason.
TEST(GpuPreflightHooks, SafetyAuxiliaryInputsAndMidpointInTheirOrder) {
    const DynamicImage l = image<ImageLuma8>(2, 1, {0, 100});
    EXPECT_EQ(verdict({PipelineOp(PipelineOp::Posterize{3})}, l, std::nullopt), "admitted");
    // A shader exists, but 0 bits lies outside its proof.
    EXPECT_EQ(verdict({PipelineOp(PipelineOp::Posterize{0})}, l, std::nullopt),
              "GPU operation 'Posterize' exceeds the bounded shader safety limits");
    EXPECT_EQ(verdict({PipelineOp(PipelineOp::Invert{}), contrast(0.5)}, l, std::nullopt),
              "Contrast midpoint requires the current host image");
    EXPECT_EQ(verdict({contrast(0.5)}, l, std::nullopt), "admitted");
    const DynamicImage rgb = image<ImageRgb8>(2, 1, {1, 2, 3, 4, 5, 6});
    EXPECT_EQ(verdict({multiply_by(image<ImageRgb8>(1, 2, std::vector<std::uint8_t>(6, 9)))}, rgb, std::nullopt),
              "unsafe or incomplete image dimensions");
    EXPECT_EQ(verdict({multiply_by(image<ImageRgb8>(2, 1, std::vector<std::uint8_t>(6, 9)))}, rgb, std::nullopt),
              "admitted");
}

}  // namespace
