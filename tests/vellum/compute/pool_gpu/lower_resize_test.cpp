// Thumbnail lowering for the GPU and the identity test that lets an unchanged
// resize axis skip its pass.
#include "vellum/compute/pool_gpu/lower_resize.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>

#include "vellum/compute/pool_gpu/resample_passes.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"

namespace {

using namespace vellum::compute::pool_gpu;
using vellum::compute::ModeText;
using vellum::compute::PipelineOp;
using vellum::pipeline::OpKind;
using vellum::raster::dynamic::DynamicImage;
using namespace vellum::raster::dynamic;

PipelineOp thumbnail(std::uint32_t w, std::uint32_t h, std::uint8_t filter) {
    PipelineOp::Thumbnail t;
    t.width = w, t.height = h, t.filter = filter;
    return PipelineOp(t);
}

// A short description of a lowered list: "R5x5", "Z100x100/1", "T" for a thumbnail.
std::string shape(const std::vector<PipelineOp>& ops) {
    std::string s;
    for (const PipelineOp& op : ops) {
        if (!s.empty()) s += " ";
        if (const auto* r = op.get_if<PipelineOp::Reduce>())
            s += "R" + std::to_string(r->x_factor) + "x" + std::to_string(r->y_factor);
        else if (const auto* z = op.get_if<PipelineOp::Resize>())
            s += "Z" + std::to_string(z->width) + "x" + std::to_string(z->height) + "/" + std::to_string(z->filter);
        else if (op.kind() == OpKind::Thumbnail)
            s += "T";
        else
            s += "?";
    }
    return s;
}

DynamicImage image_of(DynamicTag tag, std::uint32_t w, std::uint32_t h) {
    switch (tag) {
        case DynamicTag::ImageLuma8: return DynamicImage(ImageLuma8(w, h));
        case DynamicTag::ImageLumaA8: return DynamicImage(ImageLumaA8(w, h));
        case DynamicTag::ImageRgb8: return DynamicImage(ImageRgb8(w, h));
        default: return DynamicImage(ImageRgba8(w, h));
    }
}

TEST(GpuLowerThumbnail, ReducesWhereTheCpuReducesAndResizesOtherwise) {
    struct Case {
        DynamicTag tag;
        ModeText mode;
        std::uint32_t w, h, tw, th;
        std::uint8_t filter;
        const char* want;
    };
    const Case cases[] = {
        // 1000 / 100 * 0.5 = 5 on both axes, dividing 1000.
        {DynamicTag::ImageRgb8, std::nullopt, 1000, 1000, 100, 100, 1, "R5x5 Z100x100/1"},
        // RGBA without a mode is never reduced first by the CPU.
        {DynamicTag::ImageRgba8, std::nullopt, 1000, 1000, 100, 100, 1, "Z100x100/1"},
        {DynamicTag::ImageLumaA8, ModeText("LA"), 1000, 1000, 100, 100, 3, "Z100x100/3"},
        {DynamicTag::ImageRgba8, ModeText("CMYK"), 40, 30, 10, 10, 2, "R2x1 Z10x10/2"},
        // 100 -> 30: factor 1, a plain resize; 100 -> 20: factor 2 divides 100.
        {DynamicTag::ImageRgb8, ModeText("RGB"), 100, 100, 30, 30, 1, "Z30x30/1"},
        {DynamicTag::ImageRgb8, ModeText("RGB"), 100, 100, 20, 20, 1, "R2x2 Z20x20/1"},
        // 101 -> 20: factor 2 does not divide 101, the host keeps it.
        {DynamicTag::ImageRgb8, ModeText("RGB"), 101, 101, 20, 20, 1, "T"},
        // Nearest never reduces; "P" and "1" take Nearest.
        {DynamicTag::ImageLuma8, std::nullopt, 101, 101, 20, 20, 0, "Z20x20/0"},
        {DynamicTag::ImageLuma8, ModeText("P"), 101, 101, 20, 20, 3, "Z20x20/0"},
        // A "1" thumbnail stays itself: a Resize would threshold the bytes it keeps.
        {DynamicTag::ImageLuma8, ModeText("1"), 101, 101, 20, 20, 3, "T"},
        // A target larger than the image is clamped to it.
        {DynamicTag::ImageLuma8, std::nullopt, 30, 20, 100, 10, 5, "Z30x10/5"},
        // "I" thumbnails with a filter stay on the host.
        {DynamicTag::ImageRgba8, ModeText("I"), 30, 20, 10, 10, 1, "T"},
        // A zero target has no output size.
        {DynamicTag::ImageLuma8, std::nullopt, 30, 20, 0, 10, 1, "T"},
    };
    for (const Case& c : cases) {
        const DynamicImage src = image_of(c.tag, c.w, c.h);
        const auto out = lower_thumbnails({thumbnail(c.tw, c.th, c.filter)}, src, c.mode);
        EXPECT_EQ(shape(out), c.want) << c.w << "x" << c.h << " -> " << c.tw << "x" << c.th;
    }
}

TEST(GpuLowerThumbnail, LaterOpsUseTheSizeBeforeThem) {
    const DynamicImage src = image_of(DynamicTag::ImageRgb8, 400, 400);
    PipelineOp::Resize r;
    r.width = 200, r.height = 100, r.filter = 1;
    const auto out = lower_thumbnails({PipelineOp(r), thumbnail(50, 50, 1)}, src, std::nullopt);
    // 200 / 50 * 0.5 = 2 and 100 / 50 * 0.5 = 1.
    EXPECT_EQ(shape(out), "Z200x100/1 R2x1 Z50x50/1");
}

TEST(GpuLowerThumbnail, FloatThumbnailsOfConstantImages) {
    ImageRgba8 buf(40, 40);
    auto fill = [&](float v) {
        std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
        auto raw = buf.inner_pixels_mut();
        for (std::size_t i = 0; i < raw.size(); i += 4) std::memcpy(raw.data() + i, &bits, 4);
        return DynamicImage(buf);
    };
    const PipelineOp shrink = thumbnail(10, 10, 1);  // factor 2
    const PipelineOp keep = thumbnail(30, 30, 1);    // factor 0
    const DynamicImage zeros = fill(0.0f);
    EXPECT_FALSE(gpu_thumbnail_requires_exact_host_control(shrink, 40, 40, &zeros, ModeText("F")));
    const DynamicImage ones = fill(1.0f);
    EXPECT_TRUE(gpu_thumbnail_requires_exact_host_control(shrink, 40, 40, &ones, ModeText("F")));
    EXPECT_FALSE(gpu_thumbnail_requires_exact_host_control(keep, 40, 40, &ones, ModeText("F")));
    EXPECT_TRUE(gpu_f_thumbnail_constant_is_exact(keep, 40, 40, ones));
    EXPECT_FALSE(gpu_f_thumbnail_constant_is_exact(shrink, 40, 40, fill(-0.0f)));
    EXPECT_FALSE(gpu_f_thumbnail_constant_is_exact(keep, 40, 40, fill(std::numeric_limits<float>::infinity())));
    // Without the pixels a reducing "F" thumbnail stays on the host.
    EXPECT_TRUE(gpu_thumbnail_requires_exact_host_control(shrink, 40, 40, nullptr, ModeText("F")));
    // Not a thumbnail: never.
    EXPECT_FALSE(gpu_thumbnail_requires_exact_host_control(PipelineOp(PipelineOp::Duplicate{}), 0, 0, nullptr,
                                                           std::nullopt));
}

TEST(GpuResizeIdentity, UnchangedAxesOfEveryFilterAreTheIdentity) {
    // The resize shaders copy an unchanged axis: the CPU's table of that axis
    // must map each sample to itself with weight 1.0, for every filter and size.
    using vellum::ops::vlm_resize::ResampleFilter;
    for (std::uint8_t f = 0; f <= 5; ++f)
        for (std::uint32_t n = 1; n <= 300; ++n) {
            const auto c = gpu_resize_coefficients(n, n, static_cast<ResampleFilter>(f));
            ASSERT_TRUE(resize_table_is_identity(*c, n)) << int(f) << " " << n;
        }
    // A real resize is not.
    EXPECT_FALSE(resize_table_is_identity(*gpu_resize_coefficients(5, 6, ResampleFilter::Bilinear), 5));
    FilterCoeffs shifted = *gpu_resize_coefficients(4, 4, ResampleFilter::Box);
    shifted.xmin[2] = 3;
    EXPECT_FALSE(resize_table_is_identity(shifted, 4));
}

}  // namespace
