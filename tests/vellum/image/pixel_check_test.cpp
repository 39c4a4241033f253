// The check that produced pixels fit the image they become: buffer length,
// storage layout for the mode, and the size the image reports.
#include "vellum/image/pixel_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vellum/image.hpp"
#include "vellum/pipeline.hpp"

namespace {

using vellum::image::check_batch_result;
using vellum::image::check_materialized;
using vellum::image::check_result_pixels;
using vellum::image::Image;
using vellum::image::layout_holds_mode;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::DynamicTag;
using vellum::raster::dynamic::ImageLuma16;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

std::string check_text(const vellum::error::VlmResult<void>& r) {
    if (r) return "ok";
    const std::string* t = r.error().text();
    return t ? *t : std::string("(no text)");
}

DynamicImage rgb_bytes(std::uint32_t w, std::uint32_t h, std::size_t n) {
    std::vector<std::uint8_t> bytes(n, 17);
    return ImageRgb8(*ImageRgb8::from_raw(w, h, std::move(bytes)));
}

TEST(PixelCheck, LayoutsThatHoldEachMode) {
    struct Row {
        DynamicTag layout;
        const char* mode;
        bool holds;
    };
    const Row rows[] = {
        {DynamicTag::ImageLuma8, "L", true},      {DynamicTag::ImageLuma8, "1", true},
        {DynamicTag::ImageLuma8, "P", true},      {DynamicTag::ImageLumaA8, "PA", true},
        {DynamicTag::ImageRgb8, "RGB", true},     {DynamicTag::ImageRgb16, "RGB", true},
        {DynamicTag::ImageRgb8, "YCbCr", true},   {DynamicTag::ImageRgba8, "RGBX", true},
        {DynamicTag::ImageRgb8, "RGBX", false},   {DynamicTag::ImageRgb8, "RGBa", false},
        {DynamicTag::ImageLumaA8, "RGBA", false}, {DynamicTag::ImageRgba8, "CMYK", true},
        {DynamicTag::ImageRgb8, "CMYK", false},   {DynamicTag::ImageRgba8, "F", true},
        {DynamicTag::ImageRgba32F, "F", false},   {DynamicTag::ImageLuma16, "I;16B", true},
        {DynamicTag::ImageLuma8, "I;16", false},  {DynamicTag::ImageRgb8, "PA", false},
        {DynamicTag::ImageLumaA16, "LA", true},   {DynamicTag::ImageRgba8, "LAB", false},
    };
    for (const Row& r : rows) EXPECT_EQ(layout_holds_mode(r.layout, r.mode), r.holds) << r.mode;
}

TEST(PixelCheck, MislabelledBuffersAreInternalErrorsNamingModeLayoutAndSizes) {
    struct Case {
        DynamicImage pixels;
        const char* mode;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> expected;
        const char* message;  // empty: the pixels pass
    };
    const Case cases[] = {
        {rgb_bytes(2, 1, 6), "RGB", std::pair{2u, 1u}, ""},
        {rgb_bytes(2, 1, 6), "RGB", std::nullopt, ""},
        // A buffer longer than its size: readers take its length for the pixels.
        {rgb_bytes(2, 1, 9), "RGB", std::nullopt,
         "GPU batch result for mode \"RGB\" in ImageRgb8 2x1 holds 9 bytes where 6 are required"},
        // The reported size and the pixels disagree (a 6 x 6 image holding 4 x 2).
        {rgb_bytes(4, 2, 24), "RGB", std::pair{6u, 6u},
         "GPU batch result for mode \"RGB\" in ImageRgb8 is 4x2 (24 bytes) where the image is 6x6 (108 bytes)"},
        // A four-byte mode held three bytes a pixel.
        {rgb_bytes(2, 1, 6), "RGBX", std::pair{2u, 1u},
         "GPU batch result for mode \"RGBX\" in ImageRgb8 2x1: the mode cannot be held in this layout"},
        {ImageLuma16(3, 1), "CMYK", std::nullopt,
         "GPU batch result for mode \"CMYK\" in ImageLuma16 3x1: the mode cannot be held in this layout"},
        {ImageRgba8(3, 1), "I", std::pair{3u, 1u}, ""},
    };
    for (const Case& c : cases) {
        const auto r = check_result_pixels(c.pixels, c.mode, c.expected, "GPU batch result");
        if (std::string(c.message).empty()) {
            EXPECT_TRUE(r) << check_text(r);
            continue;
        }
        ASSERT_FALSE(r) << c.message;
        EXPECT_EQ(r.error().kind(), vellum::error::VlmError::Kind::InternalError);
        EXPECT_EQ(check_text(r), c.message);
    }
}

TEST(PixelCheck, HeldPixelsInTheWrongLayoutAreNeverHandedOut) {
    // What a drawing once left behind: "RGBX" pixels in three-byte storage.
    const Image bad = Image::from_dynamic(rgb_bytes(2, 2, 12), std::string("RGBX"));
    EXPECT_EQ(check_text(check_materialized(bad)),
              "image pixels for mode \"RGBX\" in ImageRgb8 2x2: the mode cannot be held in this layout");
    EXPECT_FALSE(bad.materialized_shared());
    EXPECT_FALSE(bad.tobytes());
    // Its pipelines inherit the refusal instead of reading the short rows.
    EXPECT_FALSE(bad.push_op(vellum::pipeline::PipelineOp::Invert{}).tobytes());
    const Image good = Image::from_dynamic(ImageRgba8(2, 2), std::string("RGBX"));
    EXPECT_TRUE(check_materialized(good));
    ASSERT_TRUE(good.tobytes());
    EXPECT_EQ(good.tobytes()->size(), 16u);
}

TEST(PixelCheck, BatchResultsAreComparedWithThePredictedSizeAndMode) {
    using vellum::pipeline::PipelineOp;
    PipelineOp::Scale half;
    half.filter = 1, half.factor = 0.5;
    const PipelineOp ops[] = {PipelineOp::Transpose{2}, half};  // 9 x 5 -> 5 x 9 -> 2 x 4 (2.5 rounds to even)
    const DynamicImage source = rgb_bytes(9, 5, 135);
    EXPECT_TRUE(check_batch_result(ops, source, std::nullopt, rgb_bytes(2, 4, 24), "CPU batch result"));
    // The size the ops before the scale did not change.
    EXPECT_EQ(check_text(check_batch_result(ops, source, std::nullopt, rgb_bytes(4, 2, 24), "CPU batch result")),
              "CPU batch result for mode \"RGB\" in ImageRgb8 is 4x2 (24 bytes) where the image is 2x4 (24 bytes)");
    // A grey result for an image that stays "RGB".
    const DynamicImage grey = vellum::raster::dynamic::ImageLuma8(2, 4);
    EXPECT_FALSE(check_batch_result(ops, source, std::nullopt, grey, "CPU batch result"));
    // After a grayscale it is the grey result that fits.
    const PipelineOp to_grey[] = {PipelineOp::Transpose{2}, half, PipelineOp::Grayscale{}};
    EXPECT_TRUE(check_batch_result(to_grey, source, std::nullopt, grey, "CPU batch result"));
}

TEST(PixelCheck, EqualizeOfAlphaPixelsWithoutAModeKeepsItsLayout) {
    // A palette image's colours reach a batch as RGBA (or LA) storage with no mode,
    // and the pending mode names that expansion: Equalize keeps the alpha layout.
    using vellum::pipeline::PipelineOp;
    const PipelineOp ops[] = {PipelineOp::Equalize{}};
    const DynamicImage rgba = vellum::raster::dynamic::ImageRgba8(3, 2);
    const DynamicImage la = vellum::raster::dynamic::ImageLumaA8(3, 2);
    EXPECT_TRUE(check_batch_result(ops, rgba, std::nullopt, rgba, "CPU batch result"));
    EXPECT_TRUE(check_batch_result(ops, la, std::nullopt, la, "CPU batch result"));
    EXPECT_FALSE(check_batch_result(ops, rgba, std::nullopt, rgb_bytes(3, 2, 18), "CPU batch result"));
    EXPECT_FALSE(check_batch_result(ops, rgba, std::string("RGBA"), rgb_bytes(3, 2, 18), "CPU batch result"));
}

}  // namespace
