// A run of drawings painted on one canvas by the vector backend: the CPU's
// bytes whatever the blend flags of its drawings, which decide whether opaque
// spans are stored straight into the rows or go through the span writer.
#include "vellum/compute/pool_simd/ops/adapters/draw.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "vellum/compute/pool_simd/ops/kernels/draw_rows.hpp"
#include "vellum/draw/execute.hpp"

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgb8;

DynamicImage run_background(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 29 + 7);
    return DynamicImage(*ImageRgb8::from_raw(w, h, std::move(b)));
}

PipelineOp run_box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t ink, bool blend) {
    PipelineOp::DrawRectangle r;
    r.fill = ink;
    r.blend = blend ? 1 : 0;
    r.x0 = x0, r.y0 = y0, r.x1 = x1, r.y1 = y1;
    r.width = 1;
    return PipelineOp(r);
}

PipelineOp run_line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t ink, bool blend) {
    PipelineOp::DrawLine l;
    l.ink = ink;
    l.blend = blend ? 1 : 0;
    l.x0 = x0, l.y0 = y0, l.x1 = x1, l.y1 = y1;
    l.width = 1;
    return PipelineOp(l);
}

TEST(SimdDrawRun, BlendFlagsChangingWithinARunGiveTheCpuBytes) {
    if (!vellum::compute::pool_simd::ops::kernels::vector_rows_supported()) GTEST_SKIP() << "no vector rows";
    // Blended and plain drawings over the same rows, the flag changing after
    // one, two and three drawings, and plain drawings in a row (whose lent
    // rows the canvas keeps). Mostly one ink: a new ink alone would make the
    // canvas ask the target again.
    const std::uint32_t half = 0x80326496, opaque = 0xFF0A141E;
    const std::vector<PipelineOp> ops{
        run_box(5, 3, 25, 9, half, false),  run_box(2, 1, 30, 6, half, true),   run_box(0, 0, 39, 2, half, true),
        run_box(1, 4, 38, 8, half, true),   run_line(0, 0, 39, 11, half, false), run_box(3, 2, 20, 10, half, false),
        run_line(39, 0, 0, 11, half, true), run_box(6, 6, 33, 7, opaque, false), run_box(7, 1, 30, 9, opaque, true),
        run_line(0, 5, 39, 5, half, true),  run_box(0, 8, 39, 11, half, false),
    };
    const DynamicImage start = run_background(40, 12);
    const auto cpu = vellum::draw::execute_draw_batch(start, ops, std::nullopt);
    ASSERT_TRUE(cpu.has_value());
    DynamicImage simd = start.clone();
    const auto drawn = ad::simd_draw_run_in_place(simd, ops, std::nullopt);
    ASSERT_TRUE(drawn.has_value());
    EXPECT_EQ(*drawn, ops.size());
    const auto want = cpu->as_bytes(), got = simd.as_bytes();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "byte " << i;
}

PipelineOp run_rounded(std::int32_t x1, double radius) {
    PipelineOp::DrawRoundedRect r;
    r.fill = 0xFF102030u;
    r.x0 = 2, r.y0 = 1, r.x1 = x1, r.y1 = 9;
    r.width = 1;
    r.radius = radius;
    return PipelineOp(r);
}

// The short check the executor makes for a run's next drawing of the same kind
// answers as the full one on an image the run draws on.
TEST(SimdDrawRun, MemberLikeThePreviousAgreesWithTheFullCheck) {
    const DynamicImage image = run_background(40, 12);
    const PipelineOp first = run_rounded(30, 3.0);
    ASSERT_TRUE(ad::draw_run_member(first, image, std::nullopt));
    const std::vector<PipelineOp> next{run_rounded(20, 0.0), run_rounded(1, 3.0), run_rounded(30, -1.0),
                                       run_rounded(30, std::numeric_limits<double>::quiet_NaN()),
                                       run_rounded(30, std::numeric_limits<double>::infinity())};
    for (std::size_t i = 0; i < next.size(); ++i)
        EXPECT_EQ(ad::draw_run_member_like(next[i], first), ad::draw_run_member(next[i], image, std::nullopt)) << i;
    EXPECT_TRUE(ad::draw_run_member_like(next[0], first));
    EXPECT_FALSE(ad::draw_run_member_like(next[1], first));  // a reversed box
    EXPECT_FALSE(ad::draw_run_member_like(run_box(0, 0, 3, 3, 1, false), first));  // another kind
    EXPECT_TRUE(ad::draw_run_member_like(run_box(0, 0, 3, 3, 1, false), run_box(5, 5, 9, 9, 2, true)));
}

}  // namespace
