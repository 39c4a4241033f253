// The box and curved shapes through the adapters and the batch executor:
// kind checks, the arc without ink, 16-bit storage, rounded-rectangle
// box order, rectangles with huge outline widths.
#include <gtest/gtest.h>

#include "vellum/compute/registry.hpp"
#include "vellum/draw/draw_register.hpp"
#include "vellum/draw/execute.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::draw::execute_draw_batch;
using vellum::error::VlmError;
using vellum::pipeline::PipelineOp;

// A template because each shape struct has the same x0..x1 and width fields; it sets the corners
// and a width of 1 and leaves colours, angles and blend at their defaults.
template <class Op>
Op box(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    Op op;
    op.x0 = x0, op.y0 = y0, op.x1 = x1, op.y1 = y1, op.width = 1;
    return op;
}

using vellum_test::grey;

using vellum_test::bytes_of;

// Each adapter receives a DrawPoint op, which is not its kind, and must refuse it with a
// ValueError naming the kind it expected.
TEST(ShapeExecute, AdaptersRefuseOtherKinds) {
    const PipelineOp other(PipelineOp::DrawPoint{});
    const struct {
        vellum::compute::registry::CpuKernelAdapter f;
        const char* message;
    } rows[] = {
        {&vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawRectangle>, "expected DrawRectangle"},
        {&vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawRoundedRect>, "expected DrawRoundedRect"},
        {&vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawEllipse>, "expected DrawEllipse"},
        {&vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawCircle>, "expected DrawCircle"},
        {&vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawArc>, "expected DrawArc"},
        {&vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawChord>, "expected DrawChord"},
        {&vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawPieslice>, "expected DrawPieslice"},
    };
    for (const auto& r : rows) {
        auto out = r.f(grey(2, 2), other, std::nullopt);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().kind(), VlmError::Kind::ValueError);
        EXPECT_EQ(*out.error().text(), r.message);
    }
}

TEST(ShapeExecute, RegistryAndBatchAgree) {
    // Registration comes first so that execute_cpu below can look up a kernel for every kind in
    // ops.
    ASSERT_TRUE(vellum::draw::draw_register::register_draw_kernels());
    auto rect = box<PipelineOp::DrawRectangle>(1, 1, 6, 4);
    rect.fill = 0x80FF0000u, rect.outline = 0xFF00FF00u, rect.width = 2, rect.blend = 1;
    auto ell = box<PipelineOp::DrawEllipse>(-3, 0, 9, 7);
    ell.outline = 0x800000FFu, ell.width = 3, ell.blend = 1;
    PipelineOp::DrawCircle circle;
    circle.center_x = 4, circle.center_y = 4, circle.radius = 3, circle.fill = 0x90102030u, circle.blend = 1;
    auto arc = box<PipelineOp::DrawArc>(0, 0, 9, 9);
    arc.ink = 0xC0FFFFFFu, arc.start = 30, arc.end = 250, arc.width = 2, arc.blend = 1;
    auto chord = box<PipelineOp::DrawChord>(2, 1, 9, 8);
    chord.fill = 0x70ABCDEFu, chord.outline = 0xF0123456u, chord.start = -40, chord.end = 140, chord.blend = 1;
    auto pie = box<PipelineOp::DrawPieslice>(0, 2, 8, 9);
    // Here start (100) is greater than end (20), so the pieslice runs through the wrap at 360
    // degrees.
    pie.fill = 0x60FF00FFu, pie.outline = 0xA000FFFFu, pie.width = 2, pie.start = 100, pie.end = 20, pie.blend = 1;
    PipelineOp::DrawRoundedRect rr = box<PipelineOp::DrawRoundedRect>(0, 0, 9, 6);
    rr.fill = 0x50FFFF00u, rr.outline = 0xFF000000u, rr.radius = 2, rr.width = 2, rr.blend = 1;
    const std::vector<PipelineOp> ops{PipelineOp(rect), PipelineOp(ell),   PipelineOp(circle), PipelineOp(arc),
                                      PipelineOp(chord), PipelineOp(pie), PipelineOp(rr)};
    // A 10 by 10 RGB8 canvas is 300 bytes, each set to 77; start stays untouched so the batch run
    // begins from the same image.
    const DynamicImage start(*ImageRgb8::from_raw(10, 10, std::vector<std::uint8_t>(300, 77)));
    DynamicImage one = start;
    for (const PipelineOp& op : ops) {
        auto next = vellum::compute::registry::execute_cpu(op, one, std::nullopt);
        ASSERT_TRUE(next) << op.key();
        one = std::move(*next);
    }
    auto batch = execute_draw_batch(start, ops, std::nullopt);
    ASSERT_TRUE(batch);
    // The batch must match applying each op in turn through the registry, and the check against
    // start shows the ops really painted something.
    EXPECT_EQ(*batch, one);
    EXPECT_NE(one, start);
}

TEST(ShapeExecute, ArcWithoutInkKeepsTheImage) {
    // box sets no ink, so the arc has nothing to draw; the output must keep the 16-bit RGB type
    // and equal the input.
    const DynamicImage im(ImageRgb16(3, 2));
    auto arc = box<PipelineOp::DrawArc>(0, 0, 2, 1);
    auto out = vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawArc>(im, PipelineOp(arc), std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->holds<ImageRgb16>());
    EXPECT_EQ(*out, im);
}

TEST(ShapeExecute, RectanglesStoreSixteenBitSamplesNatively) {
    const DynamicImage im(ImageLuma16(2, 1));
    auto rect = box<PipelineOp::DrawRectangle>(0, 0, 1, 0);
    rect.fill = 0xFF000102u;
    // With a 16-bit mode string passed, each sample holds 0x0102, the fill's low 16 bits, rather
    // than a value narrowed to 8 bits.
    auto out = vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawRectangle>(im, PipelineOp(rect), std::string("I;16B"));
    ASSERT_TRUE(out);
    const auto& px = out->get_if<ImageLuma16>()->inner_pixels();
    EXPECT_EQ(px[0], 0x0102);
    EXPECT_EQ(px[1], 0x0102);
}

TEST(ShapeExecute, RoundedRectangleBoxOrderIsChecked) {
    // x0 = 5 exceeds x1 = 1; the single call reports it, and the batch fails as a whole even
    // though a valid rectangle runs before it.
    auto rr = box<PipelineOp::DrawRoundedRect>(5, 0, 1, 3);
    auto single = vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawRoundedRect>(grey(4, 4), PipelineOp(rr), std::nullopt);
    ASSERT_FALSE(single);
    EXPECT_EQ(*single.error().text(), "x1 must be greater than or equal to x0");
    auto rect = box<PipelineOp::DrawRectangle>(0, 0, 3, 3);
    rect.fill = 9;
    auto batch = execute_draw_batch(grey(4, 4), std::vector<PipelineOp>{PipelineOp(rect), PipelineOp(rr)}, std::nullopt);
    ASSERT_FALSE(batch);
}

TEST(ShapeExecute, RectangleOutlineWidths) {
    // (0, 0, 0, 0), outline of width 1: the pixel, and (0, 1) from the columns.
    auto dot = box<PipelineOp::DrawRectangle>(0, 0, 0, 0);
    dot.outline = 255;
    // The bytes are in row-major order (0,0), (1,0), (0,1), (1,1), so 255 at indices 0 and 2 means
    // column 0 is painted in both rows.
    EXPECT_EQ(bytes_of(*execute_draw_batch(grey(2, 2), std::vector<PipelineOp>{PipelineOp(dot)}, std::nullopt)),
              (std::vector<std::uint8_t>{255, 0, 255, 0}));
    // A width of 2^32 - 1 on a huge box ends quickly, painting the canvas.
    auto huge = box<PipelineOp::DrawRectangle>(-2147483647 - 1, -2147483647 - 1, 2147483647, 2147483647);
    huge.outline = 7;
    // A width of -1 is the 2^32 - 1 that the comment above refers to.
    huge.width = -1;
    // A 50 by 40 one-byte canvas is 2000 bytes, all of them 7.
    EXPECT_EQ(bytes_of(*execute_draw_batch(grey(50, 40), std::vector<PipelineOp>{PipelineOp(huge)}, std::nullopt)),
              std::vector<std::uint8_t>(2000, 7));
}

}  // namespace
