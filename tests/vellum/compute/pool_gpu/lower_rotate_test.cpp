// Rotations on the GPU backend: the matrix and size handed to a transform are
// the CPU kernel's own, and a rotation left after lowering is never run.
#include "vellum/compute/pool_gpu/lower_rotate.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "vellum/ops/rotate.hpp"

namespace {

using vellum::compute::pool_gpu::gpu_rotate_affine;
using vellum::compute::pool_gpu::gpu_rotate_as_transform;
using vellum::raster::dynamic::DynamicTag;
using vellum::compute::pool_gpu::gpu_rotate_left_after_lowering;
using vellum::pipeline::PipelineOp;
using Pair = std::optional<std::pair<double, double>>;

TEST(GpuRotateAffine, ThirtyDegreesRoundsToFifteenDecimals) {
    const auto m = gpu_rotate_affine(false, std::nullopt, std::nullopt, 10, 20, 30.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->a, 0.866025403784439);
    EXPECT_EQ(m->e, 0.866025403784439);
    EXPECT_EQ(m->b, -0.5);
    EXPECT_EQ(m->d, 0.5);
    EXPECT_EQ(m->width, 10u);
    EXPECT_EQ(m->height, 20u);
}

TEST(GpuRotateAffine, EqualsTheCpuPlanForReducedAngles) {
    struct Case {
        double angle;
        bool expand;
        Pair center, translate;
    };
    const Case cases[] = {
        {30.0, true, std::nullopt, std::nullopt},       {-30.0, true, std::nullopt, std::nullopt},
        {725.5, false, Pair{{3.25, -1.0}}, std::nullopt}, {-0.001, true, std::nullopt, Pair{{7.0, 2.5}}},
        {123.456, true, Pair{{0.0, 0.0}}, Pair{{-4.0, 9.0}}},
    };
    for (const Case& c : cases) {
        const auto m = gpu_rotate_affine(c.expand, c.center, c.translate, 17, 9, c.angle);
        ASSERT_TRUE(m) << c.angle;
        double a = std::fmod(c.angle, 360.0);
        if (a < 0) a += 360.0;
        const auto plan = vellum::ops::rotate::plan_rotation(17, 9, a, c.expand, c.center, c.translate);
        EXPECT_EQ(m->a, plan.m.a) << c.angle;
        EXPECT_EQ(m->b, plan.m.b) << c.angle;
        EXPECT_EQ(m->c, plan.m.c) << c.angle;
        EXPECT_EQ(m->d, plan.m.d) << c.angle;
        EXPECT_EQ(m->e, plan.m.e) << c.angle;
        EXPECT_EQ(m->f, plan.m.f) << c.angle;
        EXPECT_EQ(m->width, plan.width) << c.angle;
        EXPECT_EQ(m->height, plan.height) << c.angle;
    }
    // Minus thirty degrees is the CPU's 330.
    const auto minus = gpu_rotate_affine(false, std::nullopt, std::nullopt, 10, 20, -30.0);
    ASSERT_TRUE(minus);
    EXPECT_EQ(minus->b, 0.5);
    EXPECT_EQ(minus->d, -0.5);
}

TEST(GpuRotateAffine, ExpandedSizesBeyondThirtyTwoBitsOrNotFiniteGiveNothing) {
    EXPECT_FALSE(gpu_rotate_affine(true, std::nullopt, std::nullopt, 4294967295u, 4294967295u, 45.0));
    // Non-finite inputs give nothing, expanded or not.
    for (bool expand : {true, false}) {
        EXPECT_FALSE(gpu_rotate_affine(expand, Pair{{NAN, 0.0}}, std::nullopt, 8, 8, 10.0));
        EXPECT_FALSE(gpu_rotate_affine(expand, std::nullopt, Pair{{INFINITY, 0.0}}, 8, 8, 10.0));
        EXPECT_FALSE(gpu_rotate_affine(expand, std::nullopt, std::nullopt, 8, 8, NAN));
    }
    // Without expand the size is the input's, even where expanding would not fit.
    const auto kept = gpu_rotate_affine(false, std::nullopt, std::nullopt, 4294967295u, 4294967295u, 45.0);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->width, 4294967295u);
    EXPECT_EQ(kept->height, 4294967295u);
}

PipelineOp::Rotate turn(double angle, std::uint8_t filter, bool expand) {
    PipelineOp::Rotate r;
    r.angle = angle;
    r.filter = filter;
    r.expand = expand;
    return r;
}

TEST(GpuRotateAsTransform, BilinearTurnCarriesTheCpuMatrixAndFill) {
    PipelineOp::Rotate r = turn(30.0, 1, true);
    r.fill = 0x44332211u;
    const auto t = gpu_rotate_as_transform(r, DynamicTag::ImageRgb8, std::nullopt, 7, 5);
    ASSERT_TRUE(t);
    const auto m = gpu_rotate_affine(true, std::nullopt, std::nullopt, 7, 5, 30.0);
    ASSERT_TRUE(m);
    EXPECT_EQ(t->method, 0);
    EXPECT_EQ(t->filter, 1);
    EXPECT_EQ(t->width, m->width);
    EXPECT_EQ(t->height, m->height);
    EXPECT_EQ(*t->coefficients, (std::vector<double>{m->a, m->b, m->c, m->d, m->e, m->f}));
    EXPECT_EQ(t->option, 1);
    EXPECT_EQ(t->fill, 0x44332211u);
    // Grey with alpha fills with (c0, c3), which the transform reads as (c0, c1).
    const auto la = gpu_rotate_as_transform(r, DynamicTag::ImageLumaA8, std::nullopt, 7, 5);
    ASSERT_TRUE(la);
    EXPECT_EQ(la->fill, 0x4411u);
    // No fill colour: the transform's fill is absent too.
    const auto bare = gpu_rotate_as_transform(turn(30.0, 1, true), DynamicTag::ImageRgb8, std::nullopt, 7, 5);
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->option, 0);
}

TEST(GpuRotateAsTransform, OnlyTurnsTheTransformProvablyMatches) {
    struct Case {
        PipelineOp::Rotate r;
        DynamicTag storage;
        std::optional<std::string> mode;
    };
    const Case refused[] = {
        {turn(30.0, 2, true), DynamicTag::ImageRgb8, std::nullopt},          // bicubic
        {turn(90.0, 1, false), DynamicTag::ImageRgb8, std::nullopt},         // the CPU's exact quarter turn
        {turn(360.0, 0, false), DynamicTag::ImageRgb8, std::nullopt},        // a whole turn: a copy
        {turn(30.0, 1, true), DynamicTag::ImageLumaA8, std::string("PA")},   // no half-pixel shift there
        {turn(30.0, 0, true), DynamicTag::ImageRgba8, std::string("CMYK")},  // not the storage's own mode
        {turn(30.0, 0, true), DynamicTag::ImageLuma16, std::string("I;16")},
        {turn(NAN, 0, true), DynamicTag::ImageRgb8, std::nullopt},
        // The double-precision map and the 16.16 walk disagree somewhere.
        {turn(30.0, 0, false), DynamicTag::ImageRgb8, std::nullopt},
    };
    for (std::size_t i = 0; i < std::size(refused); ++i)
        EXPECT_FALSE(gpu_rotate_as_transform(refused[i].r, refused[i].storage, refused[i].mode, 7, 5)) << i;
    // Palette and bilevel images turn nearest whatever the filter.
    const auto p = gpu_rotate_as_transform(turn(30.0, 2, true), DynamicTag::ImageLuma8, std::string("P"), 7, 5);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->filter, 0);
}

TEST(GpuRotateAffine, RotationsLeftAfterLoweringAreNeverRun) {
    PipelineOp::Rotate r;
    r.angle = 30.0;
    EXPECT_TRUE(gpu_rotate_left_after_lowering(PipelineOp(r)));
    EXPECT_FALSE(gpu_rotate_left_after_lowering(PipelineOp(PipelineOp::Transpose{2})));
}

}  // namespace
