/*
 * Tests the helpers that turn pipeline-op parameters into the words handed to GPU shaders. Each
 * factor converter gives back an integer or single-precision form, or nothing when that form could
 * round differently from the CPU path. gpu_shader_contract_is_supported decides per op kind
 * whether a shader may run it, and extract_params packs an op's fields into 32-bit words. The
 * coverage collector is process-wide state, so each coverage test switches it off again before it
 * ends.
 */
#include "vellum/compute/registry/gpu_params.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "vellum/compute/shader_coverage.hpp"

namespace {

using namespace vellum::compute::registry::gpu_params;
using vellum::pipeline::PipelineOp;

// Every converter is fed a quiet NaN, and each one must refuse it rather than produce a word.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

TEST(GpuFactors, BrightnessAcceptsOnlyFactorsWhoseThousandthsAgree) {
    EXPECT_EQ(gpu_brightness_factor_int(0.5), 500u);
    EXPECT_EQ(gpu_brightness_factor_int(1.0), 1000u);
    // A negative brightness maps to 0 rather than being refused; saturation and sharpness below
    // refuse negatives instead.
    EXPECT_EQ(gpu_brightness_factor_int(-1.0), 0u);
    // 0.57 × 100 truncates to 56 in double, but 570 × 100 / 1000 gives 57.
    EXPECT_FALSE(gpu_brightness_factor_int(0.57));
    // Large factors are refused as well as non-finite ones, so the integer form has an upper bound
    // too.
    EXPECT_FALSE(gpu_brightness_factor_int(16843.01));
    EXPECT_FALSE(gpu_brightness_factor_int(NaN));
    EXPECT_FALSE(gpu_brightness_factor_int(std::numeric_limits<double>::infinity()));
}

// The replay follows the CPU kernel's order, T(m (1 - f) + f v): these factors
// pass the other order's replay but round differently from the integer form for
// some (mean, value) pair, e.g. 0.3 at mean 1, value 31 (CPU 9, integer 10).
TEST(GpuFactors, ContrastReplayUsesTheCpuOrder) {
    // Unlike brightness, contrast admits negative factors such as -0.1 and -1.0, because the CPU
    // rule extrapolates away from the mean.
    for (double f : {0.3, -2.1, 0.05}) EXPECT_FALSE(gpu_contrast_factor_int(f)) << f;
    for (double f : {0.1, 0.45, 1.25, -0.1, -1.0, 2.0}) EXPECT_TRUE(gpu_contrast_factor_int(f)) << f;
    // The admitted integer form equals the CPU's rule on every pair.
    for (double f : {0.1, 0.45, 1.25, -0.1, 2.0}) {
        // k is the factor in thousandths, e.g. 1.25 gives 1250, matching 1.0 giving 1000 below.
        const auto k = *gpu_contrast_factor_int(f);
        for (int m = 0; m < 256; ++m)
            for (int v = 0; v < 256; ++v) {
                // The CPU reference works in double, clamps to 0..255 and truncates toward zero.
                const double cpu = m * (1.0 - f) + f * v;
                const int want = cpu <= 0.0 ? 0 : cpu >= 255.0 ? 255 : static_cast<int>(cpu);
                // Worked pair: f 0.45, k 450, m 100, v 200 gives n = 100 × 550 + 450 × 200 =
                // 145000, so q is 145; the CPU gets 55 + 90 = 145.
                const std::int64_t n = std::int64_t{m} * (1000 - k) + std::int64_t{k} * v;
                // C++ division truncates toward zero, so negative numerators are rounded down
                // explicitly: n = -25500 gives -((25500 + 999) / 1000) = -26, the floor of -25.5.
                const std::int64_t q = n >= 0 ? n / 1000 : -((-n + 999) / 1000);
                // ASSERT rather than EXPECT stops at the first mismatching pair instead of
                // reporting up to 65536 failures per factor.
                ASSERT_EQ(std::clamp<std::int64_t>(q, 0, 255), want) << f << " " << m << " " << v;
            }
    }
}

TEST(GpuFactors, ContrastSaturationSharpnessRanges) {
    EXPECT_EQ(gpu_contrast_factor_int(1.0), 1000);
    EXPECT_EQ(gpu_contrast_factor_int(0.0), 0);
    EXPECT_FALSE(gpu_contrast_factor_int(0.0001));     // f × 1000 not integral
    EXPECT_FALSE(gpu_contrast_factor_int(8420.505));   // k beyond 8420504
    EXPECT_FALSE(gpu_contrast_factor_int(NaN));

    EXPECT_EQ(gpu_color_saturation_factor_int(1.5), 1500u);
    EXPECT_EQ(gpu_color_saturation_factor_int(-0.0), 0u);  // −0 passes
    // Saturation refuses any negative factor, yet -0.0 above passes, so the test is on the sign,
    // not on the bit pattern.
    EXPECT_FALSE(gpu_color_saturation_factor_int(-0.5));
    EXPECT_FALSE(gpu_color_saturation_factor_int(8421.505));

    EXPECT_EQ(gpu_sharpness_factor_int(2.0), 2000u);
    EXPECT_FALSE(gpu_sharpness_factor_int(8420.505));
    EXPECT_FALSE(gpu_sharpness_factor_int(-1.0));
}

// Blend alpha and the chops pair are accepted only when each double converts to a finite float
// with no change in value.
TEST(GpuBlendAndChops, AcceptOnlyExactSinglePrecisionForms) {
    EXPECT_EQ(gpu_blend_alpha_params(0.0), 0.0f);
    EXPECT_EQ(gpu_blend_alpha_params(1.0), 1.0f);
    EXPECT_FALSE(gpu_blend_alpha_params(NaN));
    EXPECT_FALSE(gpu_blend_alpha_params(1e300));  // rounds to infinity in single precision

    const auto unit = gpu_chops_affine_params(false, 1.0, 0.0);
    ASSERT_TRUE(unit);
    EXPECT_EQ(unit->first, 1.0f);
    EXPECT_EQ(unit->second, 0.0f);
    // With the first argument true the pair (2, 128) is still accepted, so that flag does not
    // restrict these values.
    EXPECT_TRUE(gpu_chops_affine_params(true, 2.0, 128.0));
    // A zero scale is refused.
    EXPECT_FALSE(gpu_chops_affine_params(false, 0.0, 0.0));
    EXPECT_FALSE(gpu_chops_affine_params(false, 1.0, 0.1));  // 0.1 is not a single-precision value
    EXPECT_FALSE(gpu_chops_affine_params(false, NaN, 0.0));
}

// A triple is radius r, weight w and extra e, with w = floor(2^24 / (2r + 1)) and e half of what
// the 2r + 1 taps leave short of 2^24. For r = 64: 129 × 130055 = 16777095, which leaves 121, so e
// is 60.
TEST(GpuBoxWeights, DocumentedTriples) {
    using T = BoxParams;
    EXPECT_EQ(separable_box_blur_params_f32(64.0f), (T{64, 130055, 60}));
    // Radius 0 is the identity triple: one tap carrying the whole 2^24.
    EXPECT_EQ(separable_box_blur_params_f32(0.0f), (T{0, 16777216, 0}));
    EXPECT_EQ(separable_box_blur_params_f32(-0.0f), (T{0, 16777216, 0}));
    // For r = 1 the three taps cover 16777215, which leaves 1, and 1 / 2 gives e = 0.
    EXPECT_EQ(separable_box_blur_params_f32(1.0f), (T{1, 5592405, 0}));  // 2^24/3 = 5592405.33
    // The box form returns an optional and refuses a fractional radius, a negative radius or NaN;
    // the Gaussian form below always returns a triple.
    EXPECT_FALSE(separable_box_blur_params_f32(64.5f));
    EXPECT_FALSE(separable_box_blur_params_f32(-1.0f));
    EXPECT_FALSE(separable_box_blur_params_f32(std::numeric_limits<float>::quiet_NaN()));

    EXPECT_EQ(separable_gaussian_blur_params(0.0f), (T{0, 16777216, 0}));
    // An infinite radius yields the identity triple instead of a refusal.
    EXPECT_EQ(separable_gaussian_blur_params(std::numeric_limits<float>::infinity()), (T{0, 16777216, 0}));
    // A radius far beyond the 64-pixel box limit falls back to the identity triple.
    EXPECT_EQ(separable_gaussian_blur_params(1000.0f), (T{0, 16777216, 0}));
    // A moderate radius gives a box of some width whose weights cover at most 2^24.
    const auto [r, w, e] = separable_gaussian_blur_params(3.0f);
    EXPECT_GE(r, 1u);
    EXPECT_LE(std::uint64_t{w} * (2 * r + 1), 16777216u);
    EXPECT_EQ(e, (16777216 - std::uint64_t{w} * (2 * r + 1)) / 2);
    // The sign of the radius does not matter.
    EXPECT_EQ(separable_gaussian_blur_params(-3.0f), separable_gaussian_blur_params(3.0f));
}

TEST(GpuFilterKernels, ExactAndRationalPredicates) {
    std::array<float, 9> ones{};
    ones.fill(1.0f);
    EXPECT_TRUE(gpu_filter_kernel_is_exact(ones, 9.0f, 0.0f));

    std::array<float, 9> big{};
    big[4] = 100000.0f;
    // 100000 × 255 + 0.5 = 25500000.5 is past 16777215 (2^24 - 1), so the exact predicate refuses
    // the kernel while the rational one still admits it.
    EXPECT_FALSE(gpu_filter_kernel_is_exact(big, 1.0f, 0.0f));  // 25,500,000.5 > 16777215
    EXPECT_TRUE(gpu_filter_rational_denominator(big, 1.0f, 0.0f));

    // Weights of 1/3 are not exact dyadic values; d = 3 rebuilds them bit for bit.
    std::array<float, 9> thirds{};
    thirds.fill(1.0f);
    // With scale 3 each weight is 1/3, which binary cannot hold exactly.
    EXPECT_TRUE(gpu_filter_rational_denominator(thirds, 3.0f, 0.0f));

    // Offset must be finite, integral and within 32 bits; scale finite and non-zero.
    EXPECT_FALSE(gpu_filter_kernel_is_exact(ones, 9.0f, 0.5f));
    EXPECT_FALSE(gpu_filter_kernel_is_exact(ones, 0.0f, 0.0f));
    // An offset of 2^32 does not fit in 32 bits, so it is refused even though it is integral.
    EXPECT_FALSE(gpu_filter_rational_denominator(ones, 9.0f, 4294967296.0f));
    // Weights so large that 2A + d passes 2^31 for every d.
    std::array<float, 9> huge{};
    huge.fill(1e7f);
    EXPECT_FALSE(gpu_filter_rational_denominator(huge, 1.0f, 0.0f));
}

// The contract is checked per op kind; the cases below cover colour ordering, convert targets and
// options, factor validity, table length and alpha source mode.
TEST(GpuContract, PerKindRules) {
    PipelineOp::Colorize c;
    c.mid = std::array<std::uint8_t, 3>{1, 2, 3};
    c.black_point = 10;
    c.mid_point = 5;
    c.white_point = 200;
    // With a mid colour set, a mid point of 5 below the black point of 10 is refused.
    EXPECT_FALSE(gpu_shader_contract_is_supported(c));
    c.mid.reset();
    EXPECT_TRUE(gpu_shader_contract_is_supported(c));  // without a mid colour only black ≤ white counts

    PipelineOp::Convert conv;
    conv.mode = vellum::pipeline::ConvertMode::RGB;
    conv.option = 2;
    EXPECT_TRUE(gpu_shader_contract_is_supported(conv));
    // The shader's targets: L, LA, RGB, RGBA, CMYK, YCbCr, HSV (from a table of the
    // CPU's bytes), I and F; P and "1" need the quantiser.
    using vellum::pipeline::ConvertMode;
    for (ConvertMode t : {ConvertMode::L, ConvertMode::LA, ConvertMode::RGBA, ConvertMode::CMYK, ConvertMode::YCbCr,
                          ConvertMode::HSV, ConvertMode::I, ConvertMode::F}) {
        conv.mode = t;
        EXPECT_TRUE(gpu_shader_contract_is_supported(conv)) << static_cast<int>(t);
        // A supported Convert packs exactly one word, the target mode's enum value.
        EXPECT_EQ(extract_params(conv), (std::vector<std::uint32_t>{static_cast<std::uint32_t>(t)}));
    }
    for (ConvertMode t : {ConvertMode::P, ConvertMode::One}) {
        conv.mode = t;
        EXPECT_FALSE(gpu_shader_contract_is_supported(conv)) << static_cast<int>(t);
    }
    conv.mode = ConvertMode::L;
    conv.option = 0;  // dithering
    EXPECT_FALSE(gpu_shader_contract_is_supported(conv));
    conv.option = 2;
    conv.mode = vellum::pipeline::ConvertMode::RGB;
    // An explicit 12-float conversion matrix makes the op unsupported even with an admitted mode
    // and option.
    conv.matrix = std::make_shared<const std::vector<float>>(12, 0.0f);
    EXPECT_FALSE(gpu_shader_contract_is_supported(conv));

    PipelineOp::Brightness b;
    b.factor = 0.57;
    EXPECT_FALSE(gpu_shader_contract_is_supported(b));
    b.factor = 0.5;
    EXPECT_TRUE(gpu_shader_contract_is_supported(b));

    PipelineOp::Color3DLut lut;
    lut.size1 = lut.size2 = lut.size3 = 2;
    lut.channels = 3;
    // A 2 × 2 × 2 table with 3 channels needs 24 entries; 23 is refused, so the table length must
    // match the sizes.
    lut.table = std::make_shared<const std::vector<double>>(24, 0.5);
    EXPECT_TRUE(gpu_shader_contract_is_supported(lut));
    lut.table = std::make_shared<const std::vector<double>>(23, 0.5);
    EXPECT_FALSE(gpu_shader_contract_is_supported(lut));

    PipelineOp::PutAlpha pa;
    pa.source_mode = vellum::pipeline::PixelMode::One;
    // A PutAlpha whose source is in mode One is refused.
    EXPECT_FALSE(gpu_shader_contract_is_supported(pa));
    EXPECT_TRUE(gpu_shader_contract_is_supported(PipelineOp::Invert{}));
}

// Float parameters travel as their raw bit patterns, so expected words are built with bit_cast.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(GpuParams, WordsOfRepresentativeKinds) {
    PipelineOp::Crop crop;
    crop.x0 = 2;
    crop.y0 = 3;
    crop.x1 = 10;
    crop.y1 = 7;
    // Crop packs x0, y0, then width 10 - 2 = 8 and height 7 - 3 = 4.
    EXPECT_EQ(extract_params(crop), (std::vector<std::uint32_t>{2, 3, 8, 4}));

    PipelineOp::Rotate rot;
    rot.angle = 90.0;
    rot.fill = 0x11223344u;
    rot.expand = true;
    // The angle is negated and turned into radians; the words are its cosine and sine as floats,
    // then the fill colour and 1 for expand.
    const double theta = 90.0 * -0.017453292519943295;
    EXPECT_EQ(extract_params(rot), (std::vector<std::uint32_t>{bits(static_cast<float>(std::cos(theta))),
                                                               bits(static_cast<float>(std::sin(theta))), 0x11223344u, 1}));

    PipelineOp::BoxBlur box;
    box.radius = 100;  // clamped to 64
    // BoxBlur packs one triple per axis; radius 100 clamps to 64, and 16777216 / 129 = 130055.
    EXPECT_EQ(extract_params(box), (std::vector<std::uint32_t>{64, 16777216 / 129, 0, 64, 16777216 / 129, 0}));

    PipelineOp::BoxBlurXY bxy;
    bxy.x_radius = 64.0f;
    bxy.y_radius = 65.0f;  // refused radius: identity triple
    // The y radius of 65 is past the limit, so the y axis gets the identity triple while x keeps
    // its normal triple.
    EXPECT_EQ(extract_params(bxy), (std::vector<std::uint32_t>{64, 130055, 60, 0, 16777216, 0}));

    PipelineOp::Filter3x3 f;
    f.kernel.fill(1.0f);
    f.scale = 9.0f;
    f.offset = -3.0f;
    // Filter3x3 packs eleven words: nine weights already divided by the scale, the offset as a
    // two's-complement integer, then a zero word.
    const auto fw = extract_params(f);
    ASSERT_EQ(fw.size(), 11u);
    EXPECT_EQ(fw[0], bits(1.0f / 9.0f));
    EXPECT_EQ(fw[9], static_cast<std::uint32_t>(-3));
    EXPECT_EQ(fw[10], 0u);

    PipelineOp::Transform t;
    t.width = 5;
    t.height = 6;
    t.filter = 2;
    t.option = 1;
    t.fill = 0xAABBCCDDu;
    t.coefficients = std::make_shared<const std::vector<double>>(std::vector<double>{1, 2, 3, 4});
    // Transform packs width, height, the four coefficients as floats, two zero words, the fill,
    // and finally 2, which equals the filter.
    EXPECT_EQ(extract_params(t), (std::vector<std::uint32_t>{5, 6, bits(1), bits(2), bits(3), bits(4), 0, 0,
                                                             0xAABBCCDDu, 2}));
    t.palette_fill = true;
    t.palette_index = 7;
    // A palette fill replaces the fill word with 0xFF000000 OR the palette index.
    EXPECT_EQ(extract_params(t)[8], 0xFF000007u);

    PipelineOp::Pad pad;
    pad.width = 10;
    pad.height = 20;
    pad.centering_x = 2.0;   // clamped to 1
    pad.centering_y = 0.25;
    // Centering is packed as 16.16 fixed point: the clamped 1.0 gives 65536 and 0.25 gives 16384.
    EXPECT_EQ(extract_params(pad), (std::vector<std::uint32_t>{10, 20, 0xFF000000u, 65536, 16384, 65536, 65536}));

    PipelineOp::Scale sc;
    sc.factor = 1e30;  // saturates
    // A scale factor too large for 32 bits saturates to 0xFFFFFFFF.
    EXPECT_EQ(extract_params(sc), (std::vector<std::uint32_t>{0xFFFFFFFFu}));

    PipelineOp::Brightness br;
    br.factor = 0.57;  // refused: word 0
    // A refused factor still packs one word, 0, so the word count does not depend on whether the
    // value was accepted.
    EXPECT_EQ(extract_params(br), (std::vector<std::uint32_t>{0}));
    // Kinds without parameters pack no words.
    EXPECT_TRUE(extract_params(PipelineOp::Invert{}).empty());
    EXPECT_TRUE(extract_params(PipelineOp::DrawLine{}).empty());
}

TEST(ShaderCoverage, CountsDispatchesOnlyWhileSwitchedOn) {
    using namespace vellum::compute;
    // A snapshot taken with true also empties the collector, which drops anything other tests left
    // behind.
    gpu_shader_coverage_snapshot(true);
    record_gpu_shader_dispatch("Invert", "invert.wgsl", 3);  // switched off: ignored
    EXPECT_TRUE(gpu_shader_coverage_snapshot(false).empty());
    set_gpu_shader_coverage_enabled(true);
    record_gpu_shader_dispatch("Invert", "invert.wgsl", 4);
    record_gpu_shader_dispatch("Invert", "invert.wgsl", 6);
    record_gpu_shader_dispatch("Crop", "crop.wgsl", 1);
    const auto snap = gpu_shader_coverage_snapshot(true);
    // The collector is switched off before the checks, so a failed assertion cannot leave it
    // counting for later tests.
    set_gpu_shader_coverage_enabled(false);
    ASSERT_EQ(snap.size(), 2u);
    EXPECT_EQ(snap[0].variant_name, "Crop");  // key order
    EXPECT_EQ(snap[1].variant_name, "Invert");
    // Entries are keyed by name: two Invert dispatches give a count of 2 and workgroups 4 + 6 =
    // 10.
    EXPECT_EQ(snap[1].entry.dispatches, 2u);
    EXPECT_EQ(snap[1].entry.workgroups, 10u);
    EXPECT_TRUE(gpu_shader_coverage_snapshot(false).empty());
}

TEST(ShaderCoverage, ClearDropsEveryEntry) {
    using namespace vellum::compute;
    set_gpu_shader_coverage_enabled(true);
    record_gpu_shader_dispatch("Invert", "invert.wgsl", 4);
    record_gpu_shader_dispatch("Crop", "crop.wgsl", 1);
    // Clearing drops the entries but leaves the collector switched on, as the next record shows.
    clear_gpu_shader_coverage();
    EXPECT_TRUE(gpu_shader_coverage_snapshot(false).empty());
    record_gpu_shader_dispatch("Crop", "crop.wgsl", 2);  // the collector keeps counting afresh
    const auto snap = gpu_shader_coverage_snapshot(true);
    set_gpu_shader_coverage_enabled(false);
    ASSERT_EQ(snap.size(), 1u);
    EXPECT_EQ(snap[0].entry.dispatches, 1u);
    EXPECT_EQ(snap[0].entry.workgroups, 2u);
}

}  // namespace
