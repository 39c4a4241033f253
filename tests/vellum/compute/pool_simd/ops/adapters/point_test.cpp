/*
 * Tests the point adapters: Solarize, Posterize, Eval, Invert and InvertChops. A table checks each
 * adapter's error text for a wrong operation, a bad parameter or an unsupported layout or mode.
 * Further tests cover the shared helpers: `native_tone_rows` for band counts, `native_point_lut`
 * and `native_lut_apply` for table application, and in-place invert. The last test goes through
 * SimdPool and checks three results: the executor's own refusal text, a chained Invert and
 * Posterize result, and the Posterize error that surfaces when nine bits are asked for.
 */
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/compute/pool_simd.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/ops/imageops_kernels.hpp"

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb8;

// Fills byte i with i * 37 modulo 256, so neighbouring pixels differ. For example, i = 7 gives
// 259, stored as 3.
DynamicImage grey(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b(std::size_t{w} * h);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37);
    return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(b)));
}

PipelineOp posterize(std::uint8_t bits) {
    PipelineOp::Posterize p;
    p.bits = bits;
    return p;
}

// Wraps `table` as the shared, read-only lookup table of an Eval operation.
PipelineOp eval(std::vector<std::uint8_t> table) {
    PipelineOp::Eval e;
    e.table = std::make_shared<const std::vector<std::uint8_t>>(std::move(table));
    return e;
}

// Each adapter's errors: (adapter, operation, image, mode, expected text).
TEST(SimdPointAdapters, ErrorsAsATable) {
    using Adapter = vellum::compute::VlmResult<DynamicImage> (*)(const DynamicImage&, const PipelineOp&, const ModeText&);
    // A two-band LumaA8 image, the layout Posterize and InvertChops refuse in the table below.
    const DynamicImage la(*ImageLumaA8::from_raw(2, 1, {1, 2, 3, 4}));
    struct Case {
        Adapter f;
        PipelineOp op;
        DynamicImage image;
        ModeText mode;
        std::string text;
    };
    // The first three cases pass the wrong operation type. The rest pass the right type with a bad
    // parameter, a bad layout or mode, an empty image, or a 512-entry Eval table.
    const std::vector<Case> cases = {
        {&ad::simd_solarize, PipelineOp::Invert{}, grey(2, 2), std::nullopt, "expected Solarize op"},
        {&ad::simd_posterize, PipelineOp::Invert{}, grey(2, 2), std::nullopt, "expected Posterize op"},
        {&ad::simd_eval, PipelineOp::Invert{}, grey(2, 2), std::nullopt, "expected Eval op"},
        {&ad::simd_posterize, posterize(9), grey(2, 2), std::nullopt, "posterize bits must be at most 8"},
        {&ad::simd_posterize, posterize(3), la, std::nullopt, "SIMD posterize requires a validated native L or RGB byte image"},
        {&ad::simd_posterize, posterize(3), grey(0, 3), std::nullopt, "SIMD posterize requires a validated native L or RGB byte image"},
        {&ad::simd_solarize, PipelineOp::Solarize{}, grey(2, 2), std::string("P"),
         "SIMD Solarize is unsupported for the validated image layout/parameters"},
        {&ad::simd_invert, PipelineOp::Invert{}, grey(2, 2), std::string("RGB"),
         "SIMD Invert is unsupported for the validated image layout/parameters"},
        {&ad::simd_invert_chops, PipelineOp::Invert{}, la, std::string("L"),
         "SIMD InvertChops is unsupported for the validated image layout/parameters"},
        {&ad::simd_eval, eval(std::vector<std::uint8_t>(512)), grey(2, 2), std::nullopt,
         "SIMD Eval is unsupported for the validated image layout/parameters"},
    };
    for (const Case& c : cases) {
        const auto out = c.f(c.image, c.op, c.mode);
        ASSERT_FALSE(out.has_value()) << c.text;
        EXPECT_EQ(out.error().to_string(), c.text);
    }
}

// An identity table gives a copy; on an image 0 wide any other table is refused.
// Solarize and Posterize rows: one- and three-band byte layouts of a non-empty image.
TEST(SimdPointAdapters, ToneRowsTakeGreyAndRgbBytesOnly) {
    // `native_tone_rows` gives the band count, 1 for grey bytes and 3 for RGB. It gives no value
    // for an "HSV" mode, LA storage, a "P" mode, or a zero width or height.
    EXPECT_EQ(ad::native_tone_rows(grey(7, 3), std::nullopt), 1u);
    EXPECT_EQ(ad::native_tone_rows(DynamicImage(ImageRgb8::new_(2, 2)), std::string("RGB")), 3u);
    EXPECT_FALSE(ad::native_tone_rows(DynamicImage(ImageRgb8::new_(2, 2)), std::string("HSV")));
    EXPECT_FALSE(ad::native_tone_rows(DynamicImage(ImageLumaA8::new_(2, 2)), std::nullopt));
    EXPECT_FALSE(ad::native_tone_rows(grey(7, 3), std::string("P")));
    EXPECT_FALSE(ad::native_tone_rows(grey(0, 3), std::nullopt));
    EXPECT_FALSE(ad::native_tone_rows(grey(7, 0), std::nullopt));
}

TEST(SimdPointAdapters, IdentityAndEmptyImages) {
    // `id` is the identity table. `other` swaps each even value with the next odd one, so 0 and 1
    // trade places, then 2 and 3, and so on.
    std::vector<std::uint8_t> id(256), other(256);
    for (std::size_t i = 0; i < 256; ++i) {
        id[i] = static_cast<std::uint8_t>(i);
        other[i] = static_cast<std::uint8_t>(i ^ 1);
    }
    const DynamicImage g = grey(5, 3);
    // An identity table yields output equal to the input bytes.
    const auto copy = ad::native_point_lut(g, std::nullopt, id);
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(std::ranges::equal(copy->as_bytes(), g.as_bytes()));
    // On an image 0 pixels wide, the identity table still succeeds, but the swapping table is
    // refused.
    EXPECT_TRUE(ad::native_point_lut(grey(0, 3), std::nullopt, id).has_value());
    EXPECT_FALSE(ad::native_point_lut(grey(0, 3), std::nullopt, other).has_value());
    std::vector<std::uint8_t> bytes(15);
    EXPECT_FALSE(ad::native_lut_apply(bytes, 4, 4, 1, other).ran);  // 15 bytes are not 4 x 4
    // A table shorter than 256 entries, here 255, is refused.
    EXPECT_FALSE(ad::native_lut_apply(bytes, 5, 3, 1, std::span(other).first(255)).ran);
    // A 5x3 image with one band is 15 bytes, so the apply runs. Byte 0 was 0, and the table maps
    // it to 0 ^ 1 = 1.
    EXPECT_TRUE(ad::native_lut_apply(bytes, 5, 3, 1, other).ran);
    EXPECT_EQ(bytes[0], 1);
}

TEST(SimdPointAdapters, InPlaceInvertRefusesWithoutWriting) {
    DynamicImage g = grey(3, 2);
    const std::vector<std::uint8_t> before(g.as_bytes().begin(), g.as_bytes().end());
    // Mode "RGB" on a grey image is refused, and the bytes that follow are checked to be
    // unchanged.
    EXPECT_FALSE(ad::native_invert_in_place(g, std::string("RGB")));
    EXPECT_TRUE(std::ranges::equal(g.as_bytes(), before));
    // Mode "P" is accepted, and each byte becomes 255 minus its old value.
    EXPECT_TRUE(ad::native_invert_in_place(g, std::string("P")));
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(g.as_bytes()[i], 255 - before[i]);
}

// The executor turns an admission refusal into its own error (called directly,
// without the dispatcher's fallback).
TEST(SimdPointAdapters, ExecutorRefusesALayoutTheKernelDoesNotTake) {
    const vellum::compute::pool_simd::SimdPool pool;
    const DynamicImage la(*ImageLumaA8::from_raw(2, 1, {1, 2, 3, 4}));
    const std::vector<PipelineOp> ops = {posterize(4)};
    // A two-band image with Posterize fails with the executor's own "does not support" message,
    // not the adapter's text.
    const auto out = pool.execute_batch(ops, la, std::nullopt);
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().to_string(), "SIMD does not support Posterize for the current image layout/mode");
    const std::vector<PipelineOp> ok = {PipelineOp::Invert{}, posterize(2)};
    // A trace of the expected bytes: Invert turns {0, 100, 255} into {255, 155, 0}. Posterize with
    // 2 bits then keeps the top two bits, so 255 becomes 192, 155 (0b10011011) becomes 128, and 0
    // stays 0.
    const auto rgb = pool.execute_batch(ok, DynamicImage(*ImageRgb8::from_raw(1, 1, {0, 100, 255})), std::nullopt);
    ASSERT_TRUE(rgb.has_value());
    EXPECT_TRUE(std::ranges::equal(rgb->as_bytes(), std::vector<std::uint8_t>{192, 128, 0}));
    // Nine bits cannot join a composed table: the operations run one by one and the
    // Posterize adapter reports the parameter.
    const std::vector<PipelineOp> nine = {PipelineOp::Invert{}, posterize(9)};
    // With nine bits, the error is the Posterize adapter's own parameter message, as the table
    // case for `posterize(9)` also shows.
    const auto bad = pool.execute_batch(nine, grey(3, 1), std::nullopt);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().to_string(), "posterize bits must be at most 8");
}

}  // namespace
