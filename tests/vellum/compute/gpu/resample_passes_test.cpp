// The passes of the resampling ops on the fake device: which shaders, the
// parameter words each reads, the tables bound beside them, and the refusals
// that leave a batch to the host before anything is uploaded.
#include "vellum/compute/pool_gpu/resample_passes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_driver.hpp"
#include "vellum/compute/pool_gpu/luma16_nearest.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "tests/vellum/compute/gpu/gpu_test_helpers.hpp"

namespace {

using namespace vellum_test::gpu_fake;
using namespace vellum::compute::pool_gpu;
using vellum::compute::ModeText;
using vellum::compute::PipelineOp;
using vellum::raster::dynamic::DynamicTag;
namespace vr = vellum::ops::vlm_resize;

using gpu_test::resize;

struct Planned {
    std::vector<std::string> keys;
    std::vector<std::vector<std::uint32_t>> words;  // the first words of each block
    std::vector<std::vector<std::uint32_t>> tables;
    std::string error;
};

Planned plan(const PipelineOp& op, std::uint32_t w, std::uint32_t h, DynamicTag tag, const ModeText& mode,
             std::uint32_t capacity = 1u << 24, std::size_t nwords = 8) {
    static FakeContext f = make_fake_context();
    Planned out;
    auto r = plan_resample_passes(*f.gpu, op, w, h, tag, mode, capacity);
    if (!r) {
        out.error = "not a resampling op";
        return out;
    }
    if (!*r) {
        out.error = *r->error().text();
        return out;
    }
    for (const GpuPass& p : **r) {
        out.keys.emplace_back(p.pipeline->variant_key);
        out.words.emplace_back(p.params.words.begin(), p.params.words.begin() + nwords);
        out.tables.push_back(p.table);
    }
    return out;
}

std::vector<std::uint32_t> encoded(std::uint32_t out, std::uint32_t in, vr::ResampleFilter f) {
    auto words = encode_resize_coeffs(*gpu_resize_coefficients(out, in, f));
    return {words->begin(), words->end()};
}

TEST(GpuResamplePasses, SeparableResizePasses) {
    // RGBA: both passes premultiplied; the vertical one reads the intermediate
    // (output width x source height).
    const Planned two = plan(resize(4, 3, 1), 10, 6, DynamicTag::ImageRgba8, std::nullopt);
    ASSERT_EQ(two.error, "");
    EXPECT_EQ(two.keys, (std::vector<std::string>{"__internal_resize_h", "__internal_resize_v"}));
    EXPECT_EQ(two.words[0], (std::vector<std::uint32_t>{10, 6, 3, 0, 4, 3, 4, 1}));
    EXPECT_EQ(two.words[1], (std::vector<std::uint32_t>{4, 6, 3, 0, 4, 3, 4, 1}));
    EXPECT_EQ(two.tables[0], encoded(4, 10, vr::ResampleFilter::Bilinear));
    EXPECT_EQ(two.tables[1], encoded(3, 6, vr::ResampleFilter::Bilinear));
    // "RGBa" and "CMYK" are weighted as stored; LA has two channels.
    EXPECT_EQ(plan(resize(4, 3, 3), 10, 6, DynamicTag::ImageRgba8, "RGBa").words[0][7], 0u);
    EXPECT_EQ(plan(resize(4, 3, 3), 10, 6, DynamicTag::ImageRgba8, "CMYK").words[1],
              (std::vector<std::uint32_t>{4, 6, 4, 0, 4, 3, 4, 0}));
    EXPECT_EQ(plan(resize(4, 3, 3), 10, 6, DynamicTag::ImageLumaA8, std::nullopt).words[0],
              (std::vector<std::uint32_t>{10, 6, 1, 0, 4, 3, 2, 1}));
}

TEST(GpuResamplePasses, OneAxisResizesRunOnePass) {
    struct Case {
        std::uint32_t tw, th;
        DynamicTag tag;
        const char* key;
        std::uint32_t premultiply;
    };
    const Case cases[] = {
        // One pass both premultiplies and divides back.
        {10, 3, DynamicTag::ImageRgba8, "__internal_resize_v", 3},
        {4, 6, DynamicTag::ImageRgba8, "__internal_resize_h", 3},
        {10, 9, DynamicTag::ImageRgb8, "__internal_resize_v", 0},
        {17, 6, DynamicTag::ImageLuma8, "__internal_resize_h", 0},
    };
    for (const Case& c : cases) {
        for (std::uint8_t f = 1; f <= 5; ++f) {
            const Planned p = plan(resize(c.tw, c.th, f), 10, 6, c.tag, std::nullopt);
            ASSERT_EQ(p.keys, std::vector<std::string>{c.key}) << c.tw << "x" << c.th;
            EXPECT_EQ(p.words[0][7], c.premultiply);
            EXPECT_EQ(p.words[0][4], c.tw);
            EXPECT_EQ(p.words[0][5], c.th);
        }
    }
    // The same size: nothing to run.
    EXPECT_TRUE(plan(resize(10, 6, 3), 10, 6, DynamicTag::ImageRgb8, std::nullopt).keys.empty());
}

TEST(GpuResamplePasses, NearestReadsTheCpuIndexTables) {
    const Planned p = plan(resize(2, 7, 0), 3, 2, DynamicTag::ImageLuma8, "1", 1u << 24, 6);
    // A "1" resize ends with its threshold (BilevelResizeEndsWithTheThreshold).
    ASSERT_EQ(p.keys, (std::vector<std::string>{"Resize", "__internal_bilevel_threshold"}));
    EXPECT_EQ(p.words[0], (std::vector<std::uint32_t>{3, 2, 0, 0, 2, 7}));
    // Columns 0 and 2, then the seven rows of 2 -> 7.
    EXPECT_EQ(p.tables[0], (std::vector<std::uint32_t>{0, 2, 0, 0, 0, 0, 1, 1, 1}));
    // "I" maps each position on its own: row 3 of 2 -> 7 is 1.
    const Planned i = plan(resize(2, 7, 0), 3, 2, DynamicTag::ImageRgba8, "I");
    EXPECT_EQ(i.tables[0], (std::vector<std::uint32_t>{0, 2, 0, 0, 0, 1, 1, 1, 1}));
    // Typed samples are never convolved by the 8-bit passes.
    EXPECT_EQ(plan(resize(2, 7, 1), 3, 2, DynamicTag::ImageRgba8, "F").error,
              "GPU resize of typed samples is not proven");
}

TEST(GpuResamplePasses, ReduceAndItsLimits) {
    PipelineOp::Reduce r;
    r.x_factor = 2, r.y_factor = 2;
    const Planned p = plan(PipelineOp(r), 5, 5, DynamicTag::ImageRgba8, std::nullopt);
    ASSERT_EQ(p.keys, std::vector<std::string>{"Reduce"});
    EXPECT_EQ(p.words[0], (std::vector<std::uint32_t>{5, 5, 3, 0, 2, 2, 3, 3}));
    r.x_factor = 0, r.y_factor = 1;  // 0 counts as 1
    EXPECT_TRUE(plan(PipelineOp(r), 5, 5, DynamicTag::ImageRgb8, std::nullopt).keys.empty());
    r.x_factor = 1, r.y_factor = 65;
    EXPECT_EQ(plan(PipelineOp(r), 5, 5, DynamicTag::ImageRgb8, std::nullopt).error,
              "GPU Reduce factor exceeds shader limits");
    r.y_factor = 3;
    EXPECT_EQ(plan(PipelineOp(r), 5, 5, DynamicTag::ImageRgba8, "RGBa").error, "GPU Reduce of mode RGBa is not proven");
}

TEST(GpuResamplePasses, PadPlacesTheContainedResize) {
    PipelineOp::Pad pad;
    pad.width = 8, pad.height = 4, pad.filter = 1, pad.fill = 0x44332211, pad.centering_x = 1.0;
    // 6 x 4 stays 6 x 4 inside 8 x 4: no resize, placed at x = 2.
    const Planned p = plan(PipelineOp(pad), 6, 4, DynamicTag::ImageRgb8, std::nullopt, 1u << 24, 16);
    ASSERT_EQ(p.keys, std::vector<std::string>{"__internal_pad_place"});
    EXPECT_EQ(p.words[0], (std::vector<std::uint32_t>{6, 4, 2, 0, 6, 4, 3, 0, 8, 4, 0x44332211, 2, 0, 0, 0, 0}));
    // A bilevel fill is 0 or 255; the resize before it is nearest.
    pad.fill = 0x00000007, pad.centering_x = 0.5;
    const Planned one = plan(PipelineOp(pad), 12, 4, DynamicTag::ImageLuma8, "1", 1u << 24, 16);
    EXPECT_EQ(one.keys, (std::vector<std::string>{"Resize", "__internal_pad_place"}));
    EXPECT_EQ(one.words[1][10], 0xffu);
    // 12 x 4 in 8 x 4: contained 8 x 3 (rounded half to even), centred at y = 0 (0.5 rounds to 0).
    EXPECT_EQ(one.words[1][4], 8u);
    EXPECT_EQ(one.words[1][5], 3u);
    EXPECT_EQ(one.words[1][12], 0u);
}

TEST(GpuResamplePasses, BilevelResizeEndsWithTheThreshold) {
    // The threshold's table: byte 0 of entry v is 255 from 128 on, else 0.
    std::vector<std::uint32_t> table(256, 0);
    for (std::size_t v = 128; v < 256; ++v) table[v] = 255;
    // Resize of a "1" image: the pick, then the threshold over the result, also
    // when the size stays (then the threshold alone).
    const Planned grown = plan(resize(5, 3, 0), 4, 2, DynamicTag::ImageLuma8, "1", 1u << 24, 4);
    ASSERT_EQ(grown.keys, (std::vector<std::string>{"Resize", "__internal_bilevel_threshold"}));
    EXPECT_EQ(grown.words[1], (std::vector<std::uint32_t>{5, 3, 0, 0}));
    EXPECT_EQ(grown.tables[1], table);
    const Planned same = plan(resize(4, 2, 0), 4, 2, DynamicTag::ImageLuma8, "1", 1u << 24, 4);
    ASSERT_EQ(same.keys, std::vector<std::string>{"__internal_bilevel_threshold"});
    EXPECT_EQ(same.words[0], (std::vector<std::uint32_t>{4, 2, 0, 0}));
    // The same resize of an "L" image has no threshold.
    EXPECT_EQ(plan(resize(5, 3, 0), 4, 2, DynamicTag::ImageLuma8, "L").keys, std::vector<std::string>{"Resize"});
    // Thumbnail, Contain, Cover and Scale of a "1" image keep the picked bytes:
    // one Nearest gather at their output size, whatever their filter.
    PipelineOp::Thumbnail t;
    t.filter = 3, t.width = 2, t.height = 9;
    PipelineOp::Contain c;
    c.filter = 2, c.width = 8, c.height = 8;
    PipelineOp::Cover v;
    v.filter = 1, v.width = 8, v.height = 8;
    PipelineOp::Scale sc;
    sc.filter = 5, sc.factor = 0.5;
    const struct {
        PipelineOp op;
        std::uint32_t tw, th;
    } aspect[] = {{PipelineOp(t), 2, 2}, {PipelineOp(c), 8, 4}, {PipelineOp(v), 16, 8}, {PipelineOp(sc), 2, 1}};
    for (const auto& a : aspect) {
        const Planned p = plan(a.op, 4, 2, DynamicTag::ImageLuma8, "1", 1u << 24, 6);
        ASSERT_EQ(p.keys, std::vector<std::string>{"Resize"}) << a.op.key();
        EXPECT_EQ(p.words[0], (std::vector<std::uint32_t>{4, 2, 0, 0, a.tw, a.th})) << a.op.key();
        // Other modes reach the batch lowered: these are no resampling ops there.
        EXPECT_EQ(plan(a.op, 4, 2, DynamicTag::ImageLuma8, "L").error, "not a resampling op") << a.op.key();
    }
}

TEST(GpuResamplePasses, IntermediatesBeyondTheBuffersAreRefused) {
    // 4 x 100 -> 50 x 2: the intermediate 50 x 100 passes a capacity of 400.
    const Planned p = plan(resize(50, 2, 1), 4, 100, DynamicTag::ImageRgb8, std::nullopt, 400);
    EXPECT_EQ(p.error, "GPU buffer capacity 400 < output image size 5000");
    EXPECT_EQ(plan(PipelineOp(PipelineOp::Duplicate{}), 4, 4, DynamicTag::ImageRgb8, std::nullopt).error,
              "not a resampling op");
}

}  // namespace

namespace {

TEST(GpuLuma16Nearest, AdmitsBatchesOfNearestResizesOnly) {
    using vellum::raster::dynamic::DynamicImage;
    using vellum::raster::dynamic::ImageLuma16;
    const DynamicImage l16(ImageLuma16(40, 3));
    const vellum::compute::gpu::DeviceLimits limits;
    const PipelineOp grow = resize(100, 7, 0), shrink = resize(2, 2, 0);
    const PipelineOp both[] = {grow, shrink};
    auto a = luma16_nearest_preflight(both, l16, std::nullopt, limits);
    ASSERT_TRUE(a);
    ASSERT_TRUE(std::holds_alternative<Admission>(*a));
    EXPECT_EQ(std::get<Admission>(*a).capacity, 700u);
    EXPECT_TRUE(luma16_nearest_preflight({&grow, 1}, l16, ModeText("I;16B"), limits));
    // Filters, other modes and other layouts take the usual checks.
    const PipelineOp filtered = resize(100, 7, 1);
    EXPECT_FALSE(luma16_nearest_preflight({&filtered, 1}, l16, std::nullopt, limits));
    EXPECT_FALSE(luma16_nearest_preflight({&grow, 1}, l16, ModeText("L"), limits));
    EXPECT_FALSE(luma16_nearest_preflight({&grow, 1}, DynamicImage(vellum::raster::dynamic::ImageLuma8(4, 4)),
                                          std::nullopt, limits));
    // Past the batch capacity: refused with its reason.
    const PipelineOp huge = resize(5000, 5000, 0);
    auto r = luma16_nearest_preflight({&huge, 1}, l16, std::nullopt, limits);
    ASSERT_TRUE(r && std::holds_alternative<Refusal>(*r));
    EXPECT_EQ(std::get<Refusal>(*r).reason, "unsafe primary image dimensions");
}

}  // namespace

namespace {

TEST(GpuResamplePasses, IntermediatesPastTheBatchCapacityGoToTheHost) {
    using vellum::raster::dynamic::DynamicImage;
    using vellum::raster::dynamic::ImageLuma8;
    // 2 x 1,000,000 -> 20 x 1: the horizontal pass would hold 20 x 1,000,000.
    const PipelineOp wide = resize(20, 1, 1), nearest = resize(20, 1, 0);
    EXPECT_EQ(resample_intermediate_refusal({&wide, 1}, 2, 1000000),
              std::optional<std::string>("GPU resize intermediate exceeds the batch capacity"));
    EXPECT_FALSE(resample_intermediate_refusal({&nearest, 1}, 2, 1000000));
    EXPECT_FALSE(resample_intermediate_refusal({&wide, 1}, 2, 838860));  // 16,777,200 pixels
    // Later ops are judged on the size before them.
    const PipelineOp shrink = resize(2, 1000, 1);
    const PipelineOp both[] = {shrink, wide};
    EXPECT_FALSE(resample_intermediate_refusal(both, 2, 1000000));
    // The preflight leaves such a batch to the CPU instead of failing it.
    const DynamicImage tall(ImageLuma8(2, 1000000));
    auto verdict = preflight_batch({&wide, 1}, tall, std::nullopt, vellum::compute::gpu::DeviceLimits{});
    ASSERT_TRUE(verdict);
    ASSERT_TRUE(std::holds_alternative<Refusal>(*verdict));
    EXPECT_EQ(std::get<Refusal>(*verdict).reason, "GPU resize intermediate exceeds the batch capacity");
}

}  // namespace
