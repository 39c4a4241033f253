// The tables an "F" Fit that crops or bleeds runs on the GPU with: the CPU's own
// boxed tables of the fit's box, and none for the fits the typed passes cannot
// run as the CPU does.
#include "vellum/compute/pool_gpu/typed_fit.hpp"

#include <gtest/gtest.h>

#include "vellum/ops/imageops_size.hpp"

namespace {

using namespace vellum::compute::pool_gpu;
using vellum::pipeline::PipelineOp;
namespace vr = vellum::ops::vlm_resize;

PipelineOp::Fit typed_fit_op(std::uint8_t filter, std::uint32_t w, std::uint32_t h, double bleed = 0.0,
                             double cx = 0.5, double cy = 0.5) {
    PipelineOp::Fit f;
    f.filter = filter, f.width = w, f.height = h, f.bleed = bleed, f.centering_x = cx, f.centering_y = cy;
    return f;
}

TEST(GpuTypedFit, BoxesRunOnTheCpusBoxedTables) {
    struct Case {
        PipelineOp::Fit fit;
        std::uint32_t w, h;
    };
    const Case cases[] = {
        {typed_fit_op(2, 20, 20, 0.0, 0.2, 0.8), 40, 30},  // crops the width
        {typed_fit_op(3, 20, 15, 0.1), 40, 30},            // bleeds both sides
        {typed_fit_op(5, 20, 15, 0.2, 0.9, 0.1), 9, 7},    // bleeds into an enlargement
        {typed_fit_op(1, 40, 15), 40, 30},                 // the width keeps its size and its whole box
    };
    for (const Case& c : cases) {
        const auto t = f_fit_boxed_tables(c.fit, c.w, c.h);
        ASSERT_TRUE(t) << c.fit.width << "x" << c.fit.height;
        const auto plan = vellum::ops::imageops_size::fit_plan(c.w, c.h, c.fit.width, c.fit.height, c.fit.bleed,
                                                                c.fit.centering_x, c.fit.centering_y);
        const auto f = *vr::resample_filter_from_code(c.fit.filter);
        EXPECT_EQ(t->h, vr::precompute_coeffs_f64_boxed(c.fit.width, c.w, f, static_cast<float>(plan->x0),
                                                        static_cast<float>(plan->x1)));
        EXPECT_EQ(t->v, vr::precompute_coeffs_f64_boxed(c.fit.height, c.h, f, static_cast<float>(plan->y0),
                                                        static_cast<float>(plan->y1)));
    }
}

TEST(GpuTypedFit, FitsTheTypedPassesCannotRunAsTheCpuHaveNoTables) {
    // The whole image (a plain resize), a whole-pixel crop of the output size (a
    // copy), an axis that keeps its size but not its box (the shaders copy it),
    // Nearest, empty sizes.
    EXPECT_FALSE(f_fit_boxed_tables(typed_fit_op(2, 20, 15), 40, 30));
    EXPECT_FALSE(f_fit_boxed_tables(typed_fit_op(2, 40, 20), 40, 30));
    EXPECT_FALSE(f_fit_boxed_tables(typed_fit_op(2, 40, 30, 0.1), 40, 30));
    EXPECT_FALSE(f_fit_boxed_tables(typed_fit_op(0, 20, 20, 0.0, 0.2, 0.8), 40, 30));
    EXPECT_FALSE(f_fit_boxed_tables(typed_fit_op(2, 0, 20), 40, 30));
    EXPECT_FALSE(f_fit_boxed_tables(typed_fit_op(2, 20, 20), 0, 30));
}

}  // namespace
