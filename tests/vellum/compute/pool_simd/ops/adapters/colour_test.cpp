/*
 * Checks the vector colour adapters and row kernels against the CPU backend, byte for byte. It
 * covers mode conversions, the brightness, contrast, saturation, autocontrast, equalize, grayscale
 * and colorize operations, and the cases the adapters refuse. Small builders turn a mode or factor
 * into a PipelineOp. on_both_row_sets runs a check once on the vector rows and once on the forced
 * scalar rows, then selects the vector rows again. Exhaustive tests push every 24-bit colour or
 * every 16-bit grey through the kernels; the others use noise images from image_of with widths
 * around the group size, or compare whole batches through simd_diff::simd_matches_cpu.
 */
#include "vellum/compute/pool_simd/ops/adapters/colour.hpp"
#include "vellum/compute/pool_simd/ops/adapters/contrast.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "../../differential.hpp"
#include "noise_images.hpp"
#include "vellum/compute/pool_simd.hpp"
#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/hsv_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/convert.hpp"
#include "vellum/ops/convert_rows.hpp"
#include "vellum/ops/imageops_kernels.hpp"

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
namespace kn = vellum::compute::pool_simd::ops::kernels;
using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::ImageLuma16;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

using simd_test_images::image_of;
using simd_test_images::noise_bytes;

// Wraps a conversion target in a Convert op; the Convert struct converts implicitly to PipelineOp
// on return, as each builder below relies on.
PipelineOp convert(ConvertMode m) {
    PipelineOp::Convert c;
    c.mode = m;
    return c;
}

PipelineOp brightness(double f) {
    PipelineOp::Brightness b;
    b.factor = f;
    return b;
}

PipelineOp contrast(double f) {
    PipelineOp::Contrast c;
    c.factor = f;
    return c;
}

PipelineOp saturation(double f) {
    PipelineOp::ColorSaturation c;
    c.factor = f;
    return c;
}

// The cutoff is passed through unchanged; the tests use 0, 2 and 30 to cover no clipping and
// growing clipped tails.
PipelineOp autocontrast(double cutoff) {
    PipelineOp::Autocontrast a;
    a.cutoff = cutoff;
    return a;
}

// Fixed colours and points, so the expected bytes in ColorizeByteLayout can be worked out by hand;
// mid adds the optional middle colour at mid_point 100.
PipelineOp colorize(bool mid) {
    PipelineOp::Colorize c;
    c.black = {10, 200, 30};
    c.white = {250, 5, 128};
    c.black_point = 20;
    c.white_point = 230;
    c.mid_point = 100;
    if (mid) c.mid = std::array<std::uint8_t, 3>{128, 0, 255};
    return c;
}

// Runs `f` once on the vector rows and once on the scalar rows.
template <class F>
void on_both_row_sets(F&& f) {
    // The scalar pass comes second, and the flag is reset afterwards, so later tests start on the
    // vector rows even if f fails an assertion and returns early.
    for (const bool scalar : {false, true}) {
        kn::force_scalar_point_rows_for_tests(scalar);
        f(scalar);
    }
    kn::force_scalar_point_rows_for_tests(false);
}

// Every 24-bit colour once (a 4096 x 4096 image) through each vector conversion
// target, byte for byte against the CPU kernel.
TEST(SimdColourConvert, EveryRgbColourMatchesTheCpu) {
    // 3 << 24 bytes hold 16777216 pixels of 3 bytes, exactly 4096 x 4096, so each 24-bit colour
    // appears once.
    std::vector<std::uint8_t> all(std::size_t{3} << 24);
    for (std::uint32_t c = 0; c < (1u << 24); ++c) {
        // The colour's high byte goes to red: c = 0x0A141E gives R 10, G 20, B 30.
        all[3 * std::size_t{c}] = static_cast<std::uint8_t>(c >> 16);
        all[3 * std::size_t{c} + 1] = static_cast<std::uint8_t>(c >> 8);
        all[3 * std::size_t{c} + 2] = static_cast<std::uint8_t>(c);
    }
    const DynamicImage rgb(*ImageRgb8::from_raw(4096, 4096, std::move(all)));
    // P and 1 are left out, because the vector rows refuse them (see UnmadeTargetsAreRefused).
    for (const ConvertMode m : {ConvertMode::L, ConvertMode::LA, ConvertMode::CMYK, ConvertMode::YCbCr,
                                ConvertMode::HSV, ConvertMode::I, ConvertMode::F}) {
        const auto got = ad::simd_convert(rgb, convert(m), std::nullopt);
        const auto want = vellum::ops::convert::convert_image(rgb, m, std::nullopt);
        ASSERT_TRUE(got.has_value()) << got.error().to_string();
        ASSERT_TRUE(want.has_value());
        // The tag is compared as well as the bytes, so an output of the right length but the wrong
        // storage type still fails.
        EXPECT_EQ(got->tag(), want->tag()) << static_cast<int>(m);
        EXPECT_TRUE(std::ranges::equal(got->as_bytes(), want->as_bytes())) << "target " << static_cast<int>(m);
    }
}

// Both row sets of the HSV conversion give the CPU's single-pixel bytes for every
// 24-bit colour, from 3- and 4-byte pixels, over row lengths that end in every
// partial group.
TEST(SimdColourConvert, HsvRowsMatchTheCpuPixelForEveryColour) {
    // Lengths of 4099 down to 4096 leave remainders of 3, 2, 1 and 0 after four-pixel groups.
    constexpr std::size_t ROW = 4099;  // not a multiple of the four-pixel group
    std::vector<std::uint8_t> in3(3 * ROW), in4(4 * ROW), out3(3 * ROW), out4(3 * ROW);
    // The same sweep runs on the scalar rows and on the rows chosen for this machine; the pointer
    // identity labels any failure.
    for (const kn::HsvRows* rows : {&kn::scalar_hsv_rows(), &kn::hsv_rows()}) {
        std::size_t mismatches = 0;
        std::size_t n = 0;
        // start advances by the previous row's length n, so consecutive rows cover the 2^24
        // colours without gaps or overlap.
        for (std::uint32_t start = 0, row = 0; start < (1u << 24); start += static_cast<std::uint32_t>(n), ++row) {
            // row % 4 cycles the length through 4099, 4098, 4097 and 4096; the last row is clipped
            // to the colours that remain.
            n = std::min<std::size_t>(ROW - row % 4, (1u << 24) - start);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t c = start + static_cast<std::uint32_t>(i);
                for (std::size_t k = 0; k < 3; ++k) {
                    // in3 and in4 get the same R, G, B bytes (k = 0 takes c >> 16, k = 2 takes c),
                    // so both layouts must give the same HSV bytes.
                    in3[3 * i + k] = in4[4 * i + k] = static_cast<std::uint8_t>(c >> (16 - 8 * k));
                }
                // The fourth byte varies with the colour, so a 4-byte kernel that let it leak into
                // the result would produce mismatches.
                in4[4 * i + 3] = static_cast<std::uint8_t>(c * 7);
            }
            // The second argument is the source pixel stride. Both calls write 3 bytes per pixel,
            // which is why out4 holds 3 * ROW bytes.
            rows->convert(in3.data(), 3, out3.data(), n);
            rows->convert(in4.data(), 4, out4.data(), n);
            for (std::size_t i = 0; i < n; ++i) {
                // The reference is the CPU's single-pixel rgb_to_hsv on the 3-byte input; out4 is
                // checked against the same value.
                const auto want = vellum::ops::convert::rgb_to_hsv(in3[3 * i], in3[3 * i + 1], in3[3 * i + 2]);
                for (std::size_t k = 0; k < 3; ++k)
                    mismatches += (out3[3 * i + k] != want[k]) + (out4[3 * i + k] != want[k]);
            }
        }
        EXPECT_EQ(mismatches, 0u) << (rows == &kn::scalar_hsv_rows() ? "scalar" : "vector");
    }
}

// The process's YCbCr forms have 16-bit forms: each found form gives its table's
// entry for every byte, and the rows give the CPU's pixel for every byte in each
// channel (the adapters' tests cover every colour).
TEST(SimdColourConvert, YcbcrNarrowFormsOfTheProcessTables) {
    // The eight forms come from the process tables; the test can only run once they have been
    // found.
    const auto& forms = vellum::ops::convert_rows::ycbcr_forms();
    ASSERT_TRUE(forms.has_value());
    kn::ColourPlan plan;
    plan.target = kn::ColourTarget::YCbCr;
    for (std::size_t k = 0; k < 8; ++k) {
        plan.mul[k] = (*forms)[k].mul;
        plan.add[k] = (*forms)[k].add;
    }
    // fit_ycbcr_narrow derives whole, frac, low and bias for each form; the loop below rebuilds
    // each form from those parts in 64-bit arithmetic.
    ASSERT_TRUE(kn::fit_ycbcr_narrow(plan));
    for (std::size_t k = 0; k < 8; ++k)
        for (int v = 0; v < 256; ++v) {
            // For a byte v, the narrow form is v * whole plus the rounded fractional part ((v <<
            // 8) * frac >> 16 + low) / 256, plus min(v, bias). It must equal form_at at all 256
            // values of v.
            const std::int64_t got = std::int64_t{v} * plan.whole[k] + (((std::int64_t{v} << 8) * plan.frac[k] >> 16) + plan.low[k]) / 256 +
                                     std::min<std::int64_t>(v, plan.bias[k]);
            ASSERT_EQ(got, vellum::ops::convert_rows::form_at((*forms)[k], v)) << k << " " << v;
        }
    for (const std::size_t c : {std::size_t{3}, std::size_t{4}})
        for (const kn::ColourRows* rows : {&kn::scalar_colour_rows(), &kn::colour_rows()}) {
            // The plan is reused for both the 3-byte and the 4-byte source stride, and for both
            // row sets.
            plan.source = c;
            for (int shift = 0; shift < 3; ++shift) {
                // Every other channel is filled with 77. shift puts the 0..255 ramp into R, G or B
                // in turn; for 4-byte pixels the fourth byte stays 77.
                std::vector<std::uint8_t> in(c * 256, 77), out(3 * 256);
                for (int v = 0; v < 256; ++v) in[c * v + shift] = static_cast<std::uint8_t>(v);
                rows->convert(in.data(), out.data(), 256, plan);
                for (int v = 0; v < 256; ++v) {
                    const std::uint8_t* p = in.data() + c * v;
                    // The expected value uses the pixel's real bytes, including the 77 fill in the
                    // other channels, through the CPU's rgb_to_ycbcr.
                    const auto want = vellum::ops::convert::rgb_to_ycbcr(p[0], p[1], p[2]);
                    ASSERT_EQ(out[3 * v], want[0]) << c << " " << shift << " " << v;
                    ASSERT_EQ(out[3 * v + 1], want[1]) << c << " " << shift << " " << v;
                    ASSERT_EQ(out[3 * v + 2], want[2]) << c << " " << shift << " " << v;
                }
            }
        }
}

// Known single-pixel results: (source layout bytes, mode, target, expected bytes).
TEST(SimdColourConvert, KnownPixelsAsATable) {
    struct Case {
        std::vector<std::uint8_t> px;
        ModeText mode;
        ConvertMode target;
        std::vector<std::uint8_t> want;
    };
    const std::vector<Case> cases = {
        {{255, 0, 0}, std::nullopt, ConvertMode::YCbCr, {76, 84, 255}},
        {{10, 20, 30}, std::nullopt, ConvertMode::YCbCr, {18, 134, 122}},
        {{200}, std::nullopt, ConvertMode::CMYK, {0, 0, 0, 55}},
        {{200}, std::nullopt, ConvertMode::YCbCr, {200, 128, 128}},
        {{10, 20, 30}, std::nullopt, ConvertMode::CMYK, {245, 235, 225, 0}},
        {{255, 255, 255}, std::nullopt, ConvertMode::L, {255}},
        {{10, 20, 30, 40}, std::string("RGBX"), ConvertMode::RGBA, {10, 20, 30, 255}},
        {{10, 20, 30, 40}, std::string("RGBX"), ConvertMode::LA, {18, 255}},
        {{10, 20, 30, 40}, std::string("RGBA"), ConvertMode::LA, {18, 40}},
        {{10, 20, 30, 40}, std::string("RGBa"), ConvertMode::RGBA, {10, 20, 30, 40}},
        {{77, 9}, std::nullopt, ConvertMode::RGBA, {77, 77, 77, 9}},
        {{255, 255, 255}, std::nullopt, ConvertMode::I, {255, 0, 0, 0}},
        {{1, 0, 0}, std::nullopt, ConvertMode::F, {0x87, 0x16, 0x99, 0x3e}},  // 0.299f
        {{100}, std::nullopt, ConvertMode::F, {0, 0, 0xc8, 0x42}},            // 100.0f
        {{10, 20, 30}, std::nullopt, ConvertMode::HSV, {148, 170, 30}},
        {{200, 200, 0}, std::nullopt, ConvertMode::HSV, {42, 255, 200}},
        {{255, 0, 0}, std::nullopt, ConvertMode::HSV, {0, 255, 255}},
        {{0, 0, 255}, std::nullopt, ConvertMode::HSV, {170, 255, 255}},
        {{1, 0, 1}, std::string("RGB"), ConvertMode::HSV, {212, 255, 1}},
        {{90, 90, 90, 7}, std::string("RGBA"), ConvertMode::HSV, {0, 0, 90}},
        {{10, 20, 30, 40}, std::string("RGBX"), ConvertMode::HSV, {148, 170, 30}},
        {{77, 9}, std::nullopt, ConvertMode::HSV, {0, 0, 77}},
        {{77}, std::nullopt, ConvertMode::HSV, {0, 0, 77}},
    };
    for (const Case& c : cases) {
        // 17 equal pixels: a whole vector group and a one-pixel tail.
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 17; ++i) bytes.insert(bytes.end(), c.px.begin(), c.px.end());
        // The pixel's byte count picks the layout: 1 byte gives Luma8, 2 LumaA8, 3 Rgb8 and 4
        // Rgba8; the mode text then gives 4-byte pixels their meaning.
        const DynamicImage img = c.px.size() == 1   ? DynamicImage(*ImageLuma8::from_raw(17, 1, bytes))
              : c.px.size() == 2 ? DynamicImage(*ImageLumaA8::from_raw(17, 1, bytes))
              : c.px.size() == 3 ? DynamicImage(*ImageRgb8::from_raw(17, 1, bytes))
                                 : DynamicImage(*ImageRgba8::from_raw(17, 1, bytes));
        on_both_row_sets([&](bool scalar) {
            // Each case runs on both row sets, so the scalar tail path and the vector group path
            // must both give the table's bytes.
            const auto out = ad::simd_convert(img, convert(c.target), c.mode);
            ASSERT_TRUE(out.has_value()) << out.error().to_string();
            const auto b = out->as_bytes();
            ASSERT_EQ(b.size(), 17 * c.want.size());
            // Pixel 0 lies in the full group and pixel 16 is the tail, so both paths are checked.
            for (std::size_t p : {std::size_t{0}, std::size_t{16}})
                EXPECT_TRUE(std::equal(c.want.begin(), c.want.end(), b.begin() + p * c.want.size()))
                    << "pixel " << p << " target " << static_cast<int>(c.target) << (scalar ? " scalar" : " vector");
        });
    }
}

// Every admitted layout and mode, every vector target, widths around the group
// size and odd heights, on both row sets, against the CPU backend.
TEST(SimdColourConvert, LayoutsWidthsAndTargetsMatchTheCpu) {
    struct Src {
        std::size_t channels;
        ModeText mode;
    };
    // nullopt modes check the layout-only defaults for 1 and 4 channels next to each named mode of
    // the same size.
    const std::vector<Src> sources = {{1, std::nullopt}, {1, "L"},  {2, "LA"},   {3, "RGB"},
                                      {4, "RGBA"},       {4, "RGBX"}, {4, "RGBa"}, {4, std::nullopt}};
    const ConvertMode targets[] = {ConvertMode::L,    ConvertMode::LA,   ConvertMode::RGB,
                                   ConvertMode::RGBA, ConvertMode::CMYK, ConvertMode::YCbCr,
                                   ConvertMode::I,    ConvertMode::F,    ConvertMode::HSV};
    on_both_row_sets([&](bool scalar) {
        for (const Src& s : sources)
            for (const std::uint32_t w : {1u, 7u, 8u, 15u, 16u, 17u, 33u, 1000u})
                for (const ConvertMode t : targets) {
                    // The 1000-wide image gets only 3 rows to bound the run time; the other widths
                    // get 5, an odd height.
                    const std::uint32_t h = w == 1000 ? 3 : 5;
                    // The seed mixes width and target, so each combination sees different noise.
                    const DynamicImage img = image_of(s.channels, w, h, w * 7 + static_cast<std::uint32_t>(t));
                    EXPECT_TRUE(simd_diff::simd_matches_cpu({convert(t)}, img, s.mode))
                        << s.channels << " " << s.mode.value_or("-") << " w " << w << " target " << static_cast<int>(t)
                        << (scalar ? " scalar" : " vector");
                }
    });
}

// Targets the vector rows do not make ("P", "1") are refused before anything runs,
// with the executor's reason, and so fall back to the CPU; "HSV" runs.
TEST(SimdColourConvert, UnmadeTargetsAreRefused) {
    // The whole pool is used here rather than the adapter, to check that refusal happens at the
    // executor with its own message.
    const vellum::compute::pool_simd::SimdPool simd;
    const DynamicImage rgb = image_of(3, 9, 3, 1);
    for (const ConvertMode t : {ConvertMode::P, ConvertMode::One}) {
        const auto out = simd.execute_batch(std::vector<PipelineOp>{convert(t)}, rgb, std::string("RGB"));
        ASSERT_FALSE(out.has_value()) << static_cast<int>(t);
        EXPECT_EQ(out.error().to_string(), "SIMD does not support Convert for the current image layout/mode");
    }
    // "HSV" is made by the vector rows, with the CPU's bytes.
    const auto hsv = simd.execute_batch(std::vector<PipelineOp>{convert(ConvertMode::HSV)}, rgb, std::string("RGB"));
    ASSERT_TRUE(hsv.has_value()) << hsv.error().to_string();
    const auto want = vellum::ops::convert::convert_image(rgb, ConvertMode::HSV, std::string("RGB"));
    ASSERT_TRUE(want.has_value());
    EXPECT_TRUE(std::ranges::equal(hsv->as_bytes(), want->as_bytes()));
    // A palette source is refused as well (indices are not colours).
    const auto p = simd.execute_batch(std::vector<PipelineOp>{convert(ConvertMode::RGB)}, image_of(1, 9, 3, 2),
                                      std::string("P"));
    EXPECT_FALSE(p.has_value());
}

TEST(SimdColourTables, BrightnessTableUsesTheCpuClamp) {
    // The expected entries match truncating v * factor: 100 * 0.57 is just under 57 in double
    // arithmetic, so the entry is 56, and 255 * 0.57 = 145.35 gives 145.
    const auto t = ad::brightness_table(0.57);
    EXPECT_EQ(t[100], 56);
    EXPECT_EQ(t[255], 145);
    const auto up = ad::brightness_table(3.0);
    EXPECT_EQ(up[0], 0);
    // With factor 3, 85 * 3 = 255 is the first value to reach the top, and 84 gives 252.
    EXPECT_EQ(up[85], 255);
    EXPECT_EQ(up[84], 252);
    // A NaN factor must still give a defined table; entry 200 is expected to be 0.
    const auto nan = ad::brightness_table(std::nan(""));
    EXPECT_EQ(nan[200], 0);
}

// Brightness, autocontrast, grayscale and colorize on every layout their kernels
// take, widths around the block size, against the CPU backend, in a batch (the
// second operation runs in place on the executor's intermediate).
TEST(SimdColourTables, OperationsMatchTheCpu) {
    struct Case {
        std::size_t channels;
        ModeText mode;
        std::vector<PipelineOp> ops;
    };
    std::vector<Case> cases;
    // Single-channel grey is tried both without a mode and as "L", with zero, negative and
    // above-one factors.
    for (const ModeText& m : {ModeText{}, ModeText{"L"}})
        for (const double f : {0.0, 0.57, 1.0, 1.9, -2.0})
            cases.push_back({1, m, {brightness(f), brightness(1.3)}});
    // Two-op batches send their second op through the executor's intermediate image, as the
    // comment above notes.
    cases.push_back({2, "LA", {brightness(0.57), brightness(2.5)}});
    cases.push_back({3, "RGB", {brightness(1.7)}});
    cases.push_back({3, "HSV", {brightness(0.4)}});
    cases.push_back({3, "YCbCr", {brightness(1.4)}});
    cases.push_back({4, "RGBA", {brightness(0.8), brightness(1.1)}});
    cases.push_back({4, "CMYK", {brightness(0.8)}});
    for (const double cut : {0.0, 2.0, 30.0}) {
        cases.push_back({1, "L", {autocontrast(cut)}});
        cases.push_back({3, "RGB", {autocontrast(cut)}});
        // An autocontrast followed by brightness, on a 3-channel image with no mode text.
        cases.push_back({3, std::nullopt, {autocontrast(cut), brightness(0.9)}});
    }
    for (const auto& [c, m] : std::vector<std::pair<std::size_t, ModeText>>{
             {1, "L"}, {2, "LA"}, {3, "RGB"}, {4, "RGBA"}, {4, "RGBX"}, {3, std::nullopt}})
        cases.push_back({c, m, {PipelineOp::Grayscale{}}});
    cases.push_back({1, "L", {PipelineOp::Equalize{}}});
    // Equalize is checked both as the first op and after another op has changed the histogram.
    cases.push_back({1, std::nullopt, {brightness(0.6), PipelineOp::Equalize{}}});
    cases.push_back({3, "RGB", {PipelineOp::Equalize{}}});
    cases.push_back({3, std::nullopt, {PipelineOp::Equalize{}, brightness(0.9)}});
    for (const double f : {0.0, 0.5, 1.0, 1.8, -1.0}) {
        cases.push_back({1, "L", {contrast(f)}});
        cases.push_back({2, "LA", {contrast(f)}});
        cases.push_back({3, "RGB", {contrast(f), contrast(1.2)}});
        cases.push_back({4, "RGBA", {contrast(f)}});
        cases.push_back({4, "CMYK", {contrast(f)}});
    }
    // The extreme factors, 1e300 and -1e300, must still give the CPU's bytes.
    for (const double f : {0.0, 0.37, 1.0, 2.9, -1.5, 1e300, -1e300}) {
        cases.push_back({1, "L", {saturation(f)}});
        cases.push_back({2, "LA", {saturation(f)}});
        cases.push_back({3, "RGB", {saturation(f), saturation(0.8)}});
        cases.push_back({4, "RGBA", {saturation(f)}});
    }
    cases.push_back({1, "L", {colorize(false)}});
    cases.push_back({1, std::nullopt, {colorize(true)}});
    cases.push_back({1, "L", {colorize(true), brightness(0.5)}});
    on_both_row_sets([&](bool scalar) {
        for (const Case& c : cases)
            for (const std::uint32_t w : {1u, 7u, 8u, 15u, 16u, 17u, 33u, 1000u}) {
                const std::uint32_t h = w == 1000 ? 3 : 7;
                // The seed is the width, so each width gets its own noise, shared across cases.
                const DynamicImage img = image_of(c.channels, w, h, w);
                // Contrast refuses images of fewer than 8 bytes.
                const bool tiny = std::uint64_t{w} * h * c.channels < 8;
                EXPECT_TRUE(simd_diff::simd_matches_cpu(c.ops, img, c.mode, tiny))
                    << c.ops.front().key() << " " << c.channels << " " << c.mode.value_or("-") << " w " << w
                    << (scalar ? " scalar" : " vector");
            }
    });
}

// Every byte value through the equalize tables: grey and RGB images holding each
// value with uneven counts (and one image whose bands count differently), with and
// without a mask, give the CPU kernel's bytes.
TEST(SimdColourTables, EqualizeEveryValueMatchesTheCpu) {
    std::vector<std::uint8_t> grey;
    for (std::uint32_t v = 0; v < 256; ++v)
        for (std::uint32_t k = 0; k <= (v * 7) % 13; ++k) grey.push_back(static_cast<std::uint8_t>(v));
    // The image is a single row whose width is the total count of pixels.
    const auto w = static_cast<std::uint32_t>(grey.size());
    std::vector<std::uint8_t> rgb(3 * grey.size());
    for (std::size_t i = 0; i < grey.size(); ++i) {
        rgb[3 * i] = grey[i];
        rgb[3 * i + 1] = static_cast<std::uint8_t>(255 - grey[i]);
        // Green mirrors the grey counts. Blue takes grey at a scattered index divided by 3, so its
        // histogram differs from the other two bands.
        rgb[3 * i + 2] = static_cast<std::uint8_t>(grey[(i * 31) % grey.size()] / 3);
    }
    std::vector<std::uint8_t> mask_bytes(grey.size());
    // Every third mask byte is 0 and the rest hold the low byte of the index, so a masked equalize
    // counts only part of the pixels.
    for (std::size_t i = 0; i < mask_bytes.size(); ++i) mask_bytes[i] = i % 3 == 0 ? 0 : static_cast<std::uint8_t>(i);
    PipelineOp masked = PipelineOp::Equalize{};
    masked.as<PipelineOp::Equalize>().mask = std::make_shared<const vellum::image::Image>(
        vellum::image::Image::from_dynamic(DynamicImage(*ImageLuma8::from_raw(w, 1, mask_bytes)), "L"));
    const DynamicImage images[] = {DynamicImage(*ImageLuma8::from_raw(w, 1, grey)),
                                   DynamicImage(*ImageRgb8::from_raw(w, 1, rgb))};
    for (const DynamicImage& img : images) {
        const ModeText mode = img.channel_count() == 1 ? ModeText{"L"} : ModeText{"RGB"};
        for (const PipelineOp& op : {PipelineOp(PipelineOp::Equalize{}), masked}) {
            const auto cpu = vellum::ops::imageops_kernels::cpu_equalize(img, op, mode);
            const auto simd = ad::simd_equalize(img, op, mode);
            ASSERT_TRUE(cpu.has_value() && simd.has_value());
            EXPECT_TRUE(std::ranges::equal(cpu->as_bytes(), simd->as_bytes())) << *mode;
            // The output must also differ from the input, so an equalize that did nothing could
            // not pass just by matching an unchanged CPU result.
            EXPECT_FALSE(std::ranges::equal(img.as_bytes(), simd->as_bytes())) << *mode;
        }
    }
}

// Colorize writes R, G, B of each grey value from the CPU's three bands.
TEST(SimdColourTables, ColorizeByteLayout) {
    const DynamicImage g(*ImageLuma8::from_raw(3, 1, {0, 20, 255}));
    const auto out = ad::simd_colorize(g, colorize(false), std::nullopt);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->tag(), vellum::raster::dynamic::DynamicTag::ImageRgb8);
    // With black point 20 and white point 230, grey 0 and 20 get the black colour {10, 200, 30},
    // and 255 gets the white colour {250, 5, 128}.
    const std::vector<std::uint8_t> want = {10, 200, 30, 10, 200, 30, 250, 5, 128};
    EXPECT_TRUE(std::ranges::equal(out->as_bytes(), want));
}

// Refused layouts name the operation; an empty image is copied by autocontrast.
TEST(SimdColourTables, RefusalsAndEmptyImages) {
    // Grayscale refuses "RGBa" even though it takes "RGBA" and "RGBX" in OperationsMatchTheCpu;
    // the error names the operation.
    const auto rgba_grey = ad::simd_grayscale(image_of(4, 4, 2, 3), PipelineOp::Grayscale{}, std::string("RGBa"));
    ASSERT_FALSE(rgba_grey.has_value());
    EXPECT_EQ(rgba_grey.error().to_string(), "SIMD Grayscale is unsupported for the validated image layout/parameters");
    const auto p = ad::simd_brightness(image_of(1, 4, 2, 3), brightness(0.5), std::string("P"));
    ASSERT_FALSE(p.has_value());
    // Colorize only takes one-channel grey; a 3-channel image is refused.
    const auto rgb_colorize = ad::simd_colorize(image_of(3, 4, 2, 3), colorize(false), std::nullopt);
    ASSERT_FALSE(rgb_colorize.has_value());
    // A non-Convert op given to simd_convert fails with its own message, not a layout refusal.
    const auto wrong = ad::simd_convert(image_of(1, 4, 2, 3), brightness(0.5), std::nullopt);
    ASSERT_FALSE(wrong.has_value());
    EXPECT_EQ(wrong.error().to_string(), "expected Convert op");
    // A 0 x 5 image has no bytes; autocontrast must still succeed and keep the height.
    const DynamicImage empty(*ImageLuma8::from_raw(0, 5, {}));
    const auto a = ad::simd_autocontrast(empty, autocontrast(0.0), std::nullopt);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->height(), 5u);
}

// The mean grey 655 / 8 = 81.875 rounds to 82; factor 0.5 maps v to T(41 + v / 2).
// Fewer than 8 bytes are refused.
TEST(SimdColourTables, ContrastMeanExampleAndShortImages) {
    const DynamicImage g(*ImageLuma8::from_raw(8, 1, {0, 100, 200, 255, 10, 20, 30, 40}));
    const auto out = ad::simd_contrast(g, contrast(0.5), std::nullopt);
    ASSERT_TRUE(out.has_value()) << out.error().to_string();
    // 255 maps to 41 + 127.5 = 168.5, which is expected as 168.
    const std::vector<std::uint8_t> want = {41, 91, 141, 168, 46, 51, 56, 61};
    EXPECT_TRUE(std::ranges::equal(out->as_bytes(), want));
    const DynamicImage seven(*ImageLuma8::from_raw(7, 1, {1, 2, 3, 4, 5, 6, 7}));
    // The admission check and the adapter must agree on the 7-byte image.
    EXPECT_FALSE(ad::contrast_admits(contrast(0.5), seven, std::nullopt));
    const auto refused = ad::simd_contrast(seven, contrast(0.5), std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().to_string(), "SIMD Contrast is unsupported for the validated image layout/parameters");
}

// Every 16-bit grey value (a 256 x 256 image, plus a 17-wide one for the partial
// blocks) of each "I;16" mode into each 8-bit target, against the CPU kernel.
TEST(SimdColourConvert, EverySixteenBitGreyMatchesTheCpu) {
    std::vector<std::uint16_t> all(65536);
    // 40503 is odd, so v * 40503 modulo 65536 visits each 16-bit value exactly once, in scattered
    // order.
    for (std::size_t v = 0; v < all.size(); ++v) all[v] = static_cast<std::uint16_t>(v * 40503u);
    std::vector<std::uint16_t> tail(17 * 3);
    // 17 x 3 = 51 samples give widths that leave partial blocks.
    for (std::size_t v = 0; v < tail.size(); ++v) tail[v] = static_cast<std::uint16_t>(v * 997u);
    const DynamicImage images[] = {DynamicImage(*ImageLuma16::from_raw(256, 256, all)),
                                   DynamicImage(*ImageLuma16::from_raw(17, 3, tail))};
    on_both_row_sets([&](bool scalar) {
        for (const DynamicImage& img : images)
            for (const char* m : {"I;16", "I;16B", "I;16L"})
                for (const ConvertMode t :
                     {ConvertMode::L, ConvertMode::LA, ConvertMode::RGB, ConvertMode::RGBA, ConvertMode::CMYK}) {
                    const auto got = ad::simd_convert(img, convert(t), std::string(m));
                    const auto want = vellum::ops::convert::convert_image(img, t, std::string(m));
                    ASSERT_TRUE(got.has_value()) << got.error().to_string();
                    ASSERT_TRUE(want.has_value());
                    EXPECT_EQ(got->tag(), want->tag());
                    EXPECT_TRUE(std::ranges::equal(got->as_bytes(), want->as_bytes()))
                        << m << " target " << static_cast<int>(t) << (scalar ? " scalar" : " vector");
                }
    });
    // Targets beyond the 8-bit ones stay on the CPU.
    EXPECT_FALSE(ad::colour_admits(convert(ConvertMode::YCbCr), images[1], std::string("I;16")));
}

}  // namespace
