// Which neighbourhood filters the GPU shaders may run: exact kernels, odd rank
// windows up to 15, and the integer convolution batches of "I" images.
#include "vellum/compute/pool_gpu/filter_admission.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "vellum/compute/pool_gpu/blur_passes.hpp"

namespace {

using vellum::compute::PipelineOp;
using vellum::compute::pool_gpu::gpu_blur_pass_count;
using vellum::compute::pool_gpu::gpu_blur_pass_plan;
using vellum::compute::pool_gpu::gpu_int_filter_is_supported;
using vellum::compute::pool_gpu::is_blur_op;
using vellum::compute::pool_gpu::gpu_neighbourhood_op_is_safe;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageRgba8;

// A 3 x 3 kernel whose nine taps all carry the same weight.
PipelineOp filter3(float weight, float scale, float offset) {
    PipelineOp::Filter3x3 f;
    f.kernel.fill(weight);
    f.scale = scale;
    f.offset = offset;
    return PipelineOp(f);
}

// The same size rule holds for the median, max, min and rank filters.
TEST(GpuFilterAdmission, RankWindowsAreOddUpToFifteen) {
    struct Case {
        std::uint32_t size;
        bool admitted;
    };
    const Case cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {14, false}, {15, true}, {16, false},
                          {17, false}};
    for (const Case& c : cases) {
        EXPECT_EQ(gpu_neighbourhood_op_is_safe(PipelineOp(PipelineOp::MedianFilter{c.size})), c.admitted) << c.size;
        EXPECT_EQ(gpu_neighbourhood_op_is_safe(PipelineOp(PipelineOp::MaxFilter{c.size})), c.admitted) << c.size;
        EXPECT_EQ(gpu_neighbourhood_op_is_safe(PipelineOp(PipelineOp::MinFilter{c.size})), c.admitted) << c.size;
        EXPECT_EQ(gpu_neighbourhood_op_is_safe(PipelineOp(PipelineOp::RankFilter{c.size, 0})), c.admitted) << c.size;
    }
}

TEST(GpuFilterAdmission, KernelsMustKeepSinglePrecisionSumsExact) {
    struct Case {
        float weight, scale, offset;
        bool admitted;
    };
    const Case cases[] = {
        {1.0f, 9.0f, 0.0f, true},
        {1.0f, 9.0f, -20.0f, true},
        {1.0f, 9.0f, 0.5f, false},        // the shader's offset word is an integer
        {1.0f, 0.0f, 0.0f, false},        // no scale
        {7000.0f, 1.0f, 0.0f, true},      // 255 x 63000 + 0.5 is below 2^24
        {8000.0f, 1.0f, 0.0f, false},     // 255 x 72000 is not
        {1e-30f, 1e-30f, 0.0f, true},
        {3e38f, 1e-10f, 0.0f, false},     // the weight over the scale overflows
    };
    // Each kernel's sum is nine times its weight: 7000 gives 63000 and 255 * 63000 = 16,065,000,
    // below 2^24 = 16,777,216, while 8000 gives 72000 and 18,360,000.
    for (const Case& c : cases)
        EXPECT_EQ(gpu_neighbourhood_op_is_safe(filter3(c.weight, c.scale, c.offset)), c.admitted)
            << c.weight << " / " << c.scale << " + " << c.offset;
    // Ops outside the family are not this check's to refuse.
    EXPECT_TRUE(gpu_neighbourhood_op_is_safe(PipelineOp(PipelineOp::Transpose{1})));
}

TEST(GpuFilterAdmission, BlursRunAsTheCpusPassCounts) {
    struct Case {
        PipelineOp op;
        std::optional<std::uint32_t> passes;
    };
    // A Gaussian runs three box passes and a box blur one; BoxBlurXY takes its pass count from its
    // third field, where 2 is admitted but 0 and 4 are not, and a radius above 64, negative or
    // infinite is refused.
    const Case cases[] = {
        {PipelineOp(PipelineOp::GaussianBlur{0.0f}), 3},
        {PipelineOp(PipelineOp::GaussianBlur{50.0f}), 3},
        {PipelineOp(PipelineOp::GaussianBlur{200.0f}), std::nullopt},  // extended box radius past 64
        {PipelineOp(PipelineOp::GaussianBlur{NAN}), std::nullopt},
        {PipelineOp(PipelineOp::BoxBlur{0}), 1},
        {PipelineOp(PipelineOp::BoxBlur{64}), 1},
        {PipelineOp(PipelineOp::BoxBlur{65}), std::nullopt},
        {PipelineOp(PipelineOp::BoxBlurXY{0.5f, 2.25f, 2}), 2},
        {PipelineOp(PipelineOp::BoxBlurXY{0.5f, 2.25f, 0}), std::nullopt},
        {PipelineOp(PipelineOp::BoxBlurXY{0.5f, 2.25f, 4}), std::nullopt},
        {PipelineOp(PipelineOp::BoxBlurXY{64.5f, 1.0f, 1}), std::nullopt},
        {PipelineOp(PipelineOp::BoxBlurXY{1.0f, -1.0f, 1}), std::nullopt},
        {PipelineOp(PipelineOp::BoxBlurXY{INFINITY, 1.0f, 1}), std::nullopt},
        {PipelineOp(PipelineOp::Transpose{1}), std::nullopt},  // no blur
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(gpu_blur_pass_count(cases[i].op), cases[i].passes) << "case " << i;
        // n passes across, one invocation per row, then n down, one per column.
        const auto plan = gpu_blur_pass_plan(cases[i].op, 7, 5);
        ASSERT_EQ(plan.has_value(), cases[i].passes.has_value()) << "case " << i;
        if (plan) {
            ASSERT_EQ(plan->size(), 2 * *cases[i].passes) << "case " << i;
            for (std::size_t k = 0; k < plan->size(); ++k) {
                const bool across = k < *cases[i].passes;
                EXPECT_EQ((*plan)[k].file, across ? "box_blur_h.wgsl" : "box_blur_v.wgsl");
                EXPECT_EQ((*plan)[k].grid_w, across ? 5u : 7u);
                EXPECT_EQ((*plan)[k].grid_h, 1u);
            }
        }
        // For blur ops the neighbourhood safety check admits exactly the ops that have a pass
        // count.
        if (is_blur_op(cases[i].op)) {
            EXPECT_EQ(gpu_neighbourhood_op_is_safe(cases[i].op), cases[i].passes.has_value()) << "case " << i;
        }
    }
}

// Each batch is checked as a whole against the source image; only Filter3x3 and Filter5x5 ops may
// appear.
TEST(GpuFilterAdmission, IntegerBatchesAreConvolutionsWithinTheFloatRange) {
    const DynamicImage rgba(ImageRgba8(4, 3));
    const std::vector<PipelineOp> one = {filter3(1.0f, 9.0f, 3.0f)};
    // An offset of 3 is an integer, so this single-filter batch is admitted for the RGBA storage.
    EXPECT_TRUE(gpu_int_filter_is_supported(one, rgba));
    PipelineOp::Filter5x5 f5;
    f5.kernel.fill(2.0f);
    const std::vector<PipelineOp> two = {filter3(1.0f, 9.0f, 0.0f), PipelineOp(f5)};
    EXPECT_TRUE(gpu_int_filter_is_supported(two, rgba));
    // Any other op, no filter at all, an 8-bit storage or an offset that is not
    // an integer refuses; so do weights whose sums could pass the float range.
    const std::vector<PipelineOp> mixed = {filter3(1.0f, 9.0f, 0.0f), PipelineOp(PipelineOp::Transpose{1})};
    EXPECT_FALSE(gpu_int_filter_is_supported(mixed, rgba));
    EXPECT_FALSE(gpu_int_filter_is_supported({}, rgba));
    // The same filter batch is refused for a Luma8 image of the same size.
    EXPECT_FALSE(gpu_int_filter_is_supported(one, DynamicImage(ImageLuma8(4, 3))));
    const std::vector<PipelineOp> half = {filter3(1.0f, 9.0f, 0.5f)};
    EXPECT_FALSE(gpu_int_filter_is_supported(half, rgba));
    const std::vector<PipelineOp> huge = {filter3(1e29f, 1.0f, 0.0f)};
    // Weights of 1e29 could push the sums past the float range, so the batch is refused.
    EXPECT_FALSE(gpu_int_filter_is_supported(huge, rgba));
}

}  // namespace
