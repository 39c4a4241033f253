// Drawing operations run on the CPU: the batch executor and the adapters,
// the canvas write rules, and lines and polygons drawn through them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "vellum/compute/registry.hpp"
#include "vellum/draw/draw_register.hpp"
#include "vellum/draw/execute.hpp"
#include "vellum/draw/normalize.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::draw::DrawPoint;
using vellum::draw::execute_draw_batch;
using vellum::error::VlmError;
using vellum::pipeline::PipelineOp;

// Packs the coordinates, packed ink, width and blend flag into a DrawLine and wraps it as a
// PipelineOp; the defaults give a one-pixel line that writes its ink without blending.
PipelineOp line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, std::uint32_t ink,
                std::int32_t width = 1, bool blend = false) {
    PipelineOp::DrawLine l;
    l.x0 = x0, l.y0 = y0, l.x1 = x1, l.y1 = y1, l.ink = ink, l.width = width, l.blend = blend;
    return PipelineOp(l);
}

// The point list sits behind a shared pointer to a const vector, so copies of the op share one
// list; fill and outline are each optional, and an absent one is not drawn.
PipelineOp polygon(std::vector<DrawPoint> pts, std::optional<std::uint32_t> fill, std::optional<std::uint32_t> outline,
                   std::int32_t width = 1, bool blend = false) {
    PipelineOp::DrawPolygon p;
    p.points = std::make_shared<const std::vector<DrawPoint>>(std::move(pts));
    p.fill = fill, p.outline = outline, p.width = width, p.blend = blend;
    return PipelineOp(p);
}

PipelineOp points(std::vector<DrawPoint> pts, std::uint32_t ink) {
    PipelineOp::DrawPoint p;
    p.points = std::make_shared<const std::vector<DrawPoint>>(std::move(pts));
    p.ink = ink;
    return PipelineOp(p);
}

using vellum_test::grey;

using vellum_test::bytes_of;

// Runs the whole batch through execute_draw_batch and turns a failure into a test failure that
// carries the error text; on failure it returns an empty DynamicImage so the comparisons that
// follow fail instead of dereferencing an error.
DynamicImage run(const DynamicImage& im, std::vector<PipelineOp> ops, vellum::compute::ModeText mode = std::nullopt) {
    auto out = execute_draw_batch(im, ops, mode);
    EXPECT_TRUE(out) << out.error().to_string();
    return out ? std::move(*out) : DynamicImage();
}

// Registering the draw kernels must make execute_draw_batch the registry's batch executor and let
// execute_cpu run a single draw op; a line from x 0 to 3 on a 4x1 grey canvas writes 9 into all
// four pixels.
TEST(DrawExecute, RegistryRunsTheDrawingKernels) {
    ASSERT_TRUE(vellum::draw::draw_register::register_draw_kernels());
    EXPECT_EQ(vellum::compute::registry::draw_batch_executor(), &execute_draw_batch);
    const PipelineOp op = line(0, 0, 3, 0, 9);
    auto single = vellum::compute::registry::execute_cpu(op, grey(4, 1), std::nullopt);
    ASSERT_TRUE(single);
    EXPECT_EQ(bytes_of(*single), (std::vector<std::uint8_t>{9, 9, 9, 9}));
}

// Each adapter is paired with an op of a different kind and must reject it as a ValueError whose
// text names the kind it expected.
TEST(DrawExecute, AdaptersRefuseOtherKinds) {
    const struct {
        vellum::compute::registry::CpuKernelAdapter f;
        const char* message;
        PipelineOp op;
    } rows[] = {
        {&vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawLine>, "expected DrawLine", points({}, 1)},
        {&vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawPolygon>, "expected DrawPolygon", line(0, 0, 1, 1, 1)},
        {&vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawPoint>, "expected DrawPoint", line(0, 0, 1, 1, 1)},
    };
    for (const auto& r : rows) {
        auto out = r.f(grey(2, 2), r.op, std::nullopt);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error().kind(), VlmError::Kind::ValueError);
        EXPECT_EQ(*out.error().text(), r.message);
    }
}

TEST(DrawExecute, AFailingRunDrawsNothing) {
    PipelineOp::DrawRoundedRect rr;
    // x1 = 1 lies below x0 = 5, so the x check fails; y1 = 3 is set so that the y range is not the
    // cause. In rr_y, x1 = 3 is set so that only y0 = 4 above y1 = 1 fails.
    rr.x0 = 5, rr.x1 = 1, rr.y1 = 3;
    PipelineOp::DrawRoundedRect rr_y;
    rr_y.x1 = 3, rr_y.y0 = 4, rr_y.y1 = 1;
    const struct {
        PipelineOp bad;
        const char* message;
    } rows[] = {
        {PipelineOp(PipelineOp::Invert{}), "non-draw operation in draw batch"},
        {PipelineOp(rr), "x1 must be greater than or equal to x0"},
        {PipelineOp(rr_y), "y1 must be greater than or equal to y0"},
    };
    // The valid line comes first in every row, so the error must be found after a drawable op and
    // still leave no output; the message is checked exactly.
    for (const auto& r : rows) {
        // The bad operation comes last: the line before it must not be drawn
        // into anything the caller sees, and the input stays as it was.
        const DynamicImage input = grey(4, 4);
        std::vector<PipelineOp> ops{line(0, 0, 3, 3, 200), r.bad};
        auto out = execute_draw_batch(input, ops, std::nullopt);
        ASSERT_FALSE(out) << r.message;
        EXPECT_EQ(*out.error().text(), r.message);
        EXPECT_EQ(input, grey(4, 4));
    }
}

TEST(DrawExecute, BlendMixesInkIntoRgb) {
    const DynamicImage blue(*ImageRgb8::from_raw(2, 1, {0, 0, 255, 0, 0, 255}));
    // (255, 0, 0, 128) over (0, 0, 255): floor((127·0 + 128·255 + 127)/255) = 128, and 127 for blue.
    const DynamicImage out = run(blue, {line(0, 0, 0, 0, 0x800000FFu, 1, true), line(1, 0, 1, 0, 0x800000FFu, 1, false)});
    EXPECT_EQ(bytes_of(out), (std::vector<std::uint8_t>{128, 0, 127, 255, 0, 0}));
    // Alpha 0 leaves the pixel, alpha 255 writes the ink.
    const DynamicImage ends = run(blue, {line(0, 0, 0, 0, 0x00FFFFFFu, 1, true), line(1, 0, 1, 0, 0xFF102030u, 1, true)});
    EXPECT_EQ(bytes_of(ends), (std::vector<std::uint8_t>{0, 0, 255, 0x30, 0x20, 0x10}));
}

TEST(DrawExecute, SixteenBitBigEndianSwapsLinesAndPointsOnly) {
    const DynamicImage im(ImageLuma16(3, 1));
    // The mode text travels beside the image; only the big-endian 16-bit mode changes how samples
    // are stored.
    const vellum::compute::ModeText big = std::string("I;16B");
    auto samples = [](const DynamicImage& d) {
        const auto& b = *d.get_if<ImageLuma16>();
        return std::vector<std::uint16_t>(b.inner_pixels().begin(), b.inner_pixels().end());
    };
    // Polygon first: the canvas starts swapping for "I;16B" and must not for it.
    const DynamicImage batch =
        run(im, {polygon({{0, 0}, {0, 0}}, 0xFF000102u, std::nullopt), line(1, 0, 1, 0, 0xFF000102u), points({{2, 0}}, 0xFF000102u)},
            big);
    // The ink 0xFF000102 has sample value 0x0102: the polygon's pixel 0 keeps it, while the line's
    // pixel 1 and the point's pixel 2 hold it byte-swapped as 0x0201.
    EXPECT_EQ(samples(batch), (std::vector<std::uint16_t>{0x0102, 0x0201, 0x0201}));
    // The single-op adapters keep the same rule as the batch: the polygon is unswapped and the
    // line is swapped.
    auto poly = vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawPolygon>(im, polygon({{0, 0}, {1, 0}}, 0xFF000102u, std::nullopt), big);
    ASSERT_TRUE(poly);
    EXPECT_EQ(samples(*poly)[0], 0x0102);
    auto ln = vellum::draw::cpu_draw<vellum::pipeline::OpKind::DrawLine>(im, line(0, 0, 0, 0, 0xFF000102u), big);
    ASSERT_TRUE(ln);
    EXPECT_EQ(samples(*ln)[0], 0x0201);
    // Plain "I;16" writes the value as given, with no swap.
    EXPECT_EQ(samples(run(im, {line(0, 0, 0, 0, 0xFF000102u)}, std::string("I;16")))[0], 0x0102);
}

TEST(DrawExecute, OtherLayoutsDrawAsRgba) {
    const DynamicImage im(ImageRgb16(2, 1));
    // Points at x -1, x 2 and y 1 fall off the 2x1 canvas and are dropped; the result is converted
    // to 8-bit RGBA, so the untouched pixel becomes opaque black and pixel 1 takes the ink bytes
    // 1, 2, 3, 4 unblended.
    const DynamicImage out = run(im, {points({{1, 0}, {-1, 0}, {2, 0}, {0, 1}}, 0x04030201u)});
    ASSERT_TRUE(out.holds<ImageRgba8>());
    EXPECT_EQ(bytes_of(out), (std::vector<std::uint8_t>{0, 0, 0, 255, 1, 2, 3, 4}));
}

TEST(DrawExecute, BatchEqualsOperationsOneByOne) {
    const DynamicImage start(*ImageRgb8::from_raw(20, 15, std::vector<std::uint8_t>(20 * 15 * 3, 90)));
    // The list mixes a line with off-canvas ends, a blended polygon with a wide outline, a wide
    // blended line, a duplicated point and an off-canvas point, and a self-crossing outline-only
    // polygon, so that order and overlap all matter.
    const std::vector<PipelineOp> ops{
        line(-5, 2, 30, 12, 0x80FF0000u, 1, true),
        polygon({{2, 2}, {17, 4}, {9, 13}}, 0x6000FF00u, 0xA00000FFu, 3, true),
        line(0, 14, 19, 0, 0x40FFFFFFu, 4, true),
        points({{3, 3}, {3, 3}, {25, 1}}, 0x80102030u),
        polygon({{0, 0}, {19, 14}, {19, 0}, {0, 14}}, std::nullopt, 0x90ABCDEFu, 1, true),
    };
    DynamicImage one = start;
    // Each op's result feeds the next execute_cpu call, giving the reference the batch must equal
    // exactly.
    for (const PipelineOp& op : ops) one = *vellum::compute::registry::execute_cpu(op, one, std::nullopt);
    EXPECT_EQ(run(start, ops), one);
}

TEST(DrawExecute, PolygonOutlines) {
    // Slices row y as width bytes, which holds only for one-byte-per-pixel images such as these
    // grey canvases.
    auto row = [](const DynamicImage& im, std::uint32_t y) {
        auto b = im.as_bytes();
        return std::vector<std::uint8_t>(b.begin() + y * im.width(), b.begin() + (y + 1) * im.width());
    };
    // One point: a fill writes nothing; a width-1 outline writes the point.
    EXPECT_EQ(run(grey(3, 1), {polygon({{1, 0}}, 9, std::nullopt)}), grey(3, 1));
    // A single point with a width-1 outline writes ink 9 at x = 1 of the 3x1 row.
    EXPECT_EQ(row(run(grey(3, 1), {polygon({{1, 0}}, std::nullopt, 9)}), 0), (std::vector<std::uint8_t>{0, 9, 0}));
    // Outline equal to the fill draws the fill only; width 0 no outline.
    const std::vector<DrawPoint> square{{1, 1}, {8, 1}, {8, 8}, {1, 8}};
    EXPECT_EQ(run(grey(10, 10), {polygon(square, 50, 50, 3)}), run(grey(10, 10), {polygon(square, 50, std::nullopt)}));
    EXPECT_EQ(run(grey(10, 10), {polygon(square, 50, 99, 0)}), run(grey(10, 10), {polygon(square, 50, std::nullopt)}));
    // A width-3 outline stays inside the square: a band of half-width 2 about
    // each edge, three pixels deep inside.
    const DynamicImage stroked = run(grey(10, 10), {polygon(square, std::nullopt, 7, 3)});
    EXPECT_EQ(row(stroked, 0), std::vector<std::uint8_t>(10, 0));
    EXPECT_EQ(row(stroked, 1), (std::vector<std::uint8_t>{0, 7, 7, 7, 7, 7, 7, 7, 7, 0}));
    EXPECT_EQ(row(stroked, 2), (std::vector<std::uint8_t>{0, 7, 7, 7, 7, 7, 7, 7, 7, 0}));
    EXPECT_EQ(row(stroked, 3), (std::vector<std::uint8_t>{0, 7, 7, 7, 7, 7, 7, 7, 7, 0}));
    // Row 4 is the first row with a gap: columns 1–3 and 6–8 are the left and right bands, while
    // columns 4 and 5 lie in no band.
    EXPECT_EQ(row(stroked, 4), (std::vector<std::uint8_t>{0, 7, 7, 7, 0, 0, 7, 7, 7, 0}));
    EXPECT_EQ(row(stroked, 9), std::vector<std::uint8_t>(10, 0));
    // "F" images draw no polygon outline.
    const DynamicImage f(ImageRgba8(4, 4));
    // 0x3F800000 is the bit pattern of the float 1.0; with mode "F" the outline is skipped and the
    // image stays unchanged.
    EXPECT_EQ(run(f, {polygon(square, std::nullopt, 0x3F800000u)}, std::string("F")), f);
}

TEST(DrawExecute, HugePolygonsAreBoundedByTheCanvas) {
    // A million vertices on a circle far larger than the canvas, and the same
    // count far off it: the canvas, not the vertex count times its rows,
    // bounds the work (this would take minutes otherwise).
    std::vector<DrawPoint> circle, far;
    const int n = 1000000;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        // A radius of 3e6 about (50, 50) puts the whole 100x100 canvas inside the circle and its
        // outline far outside it.
        circle.emplace_back(static_cast<std::int32_t>(50 + 3e6 * std::cos(a)), static_cast<std::int32_t>(50 + 3e6 * std::sin(a)));
        // Every vertex here has x of at least 5e8, so the whole polygon lies off the canvas.
        far.emplace_back(static_cast<std::int32_t>(5e8 + i), static_cast<std::int32_t>(-5e8 + (i % 1000) * 1000));
    }
    const DynamicImage inside = run(grey(100, 100), {polygon(circle, 255, 128, 3)});
    // Every pixel takes the fill of 255; the outline of 128 lies too far out to reach any pixel.
    EXPECT_EQ(bytes_of(inside), std::vector<std::uint8_t>(100 * 100, 255));
    EXPECT_EQ(run(grey(100, 100), {polygon(far, 255, 128, 3)}), grey(100, 100));
}

}  // namespace
