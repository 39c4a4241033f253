// The ImageOps geometry sizes and kernels: the two roundings, containment and its
// errors, the fit box, pad offsets and canvases (layouts, fills, limits), and the
// agreement between the predicted size of a pipeline and the pixels it produces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "../../one_thread.hpp"
#include "vellum/image.hpp"
#include "vellum/image/predict.hpp"
#include "vellum/ops/imageops.hpp"
#include "vellum/ops/imageops_geometry_kernels.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

namespace isz = vellum::ops::imageops_size;
namespace gk = vellum::ops::imageops_geometry_kernels;
using vellum::error::VlmError;
using vellum::image::Image;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::DynamicTag;
namespace dyn = vellum::raster::dynamic;
using ModeText = std::optional<std::string>;

using vellum_test::patterned;

std::vector<std::uint8_t> bytes_of(const DynamicImage& img) {
    const auto b = img.as_bytes();
    return {b.begin(), b.end()};
}

TEST(ImageOpsSize, TheTwoRoundings) {
    const struct {
        double x;
        std::uint32_t half_even, kernel;
    } cases[] = {
        {2.5, 2, 2},          {3.5, 4, 4},     {2.4999, 2, 2},   {66.666, 67, 67},
        // Just below a half: x + 0.5 rounds up in f64, so only the kernel goes up.
        {0.49999999999999994, 0, 1},
        {-0.25, 0, 0},        {-3.0, 0, 0},    {std::nan(""), 0, 0},
        {5e9, 4294967295u, 4294967295u},       {INFINITY, 4294967295u, 4294967295u},
    };
    // Each case checks both roundings on the same input. Streaming c.x names the value that
    // failed.
    for (const auto& c : cases) {
        EXPECT_EQ(isz::round_half_even(c.x), c.half_even) << c.x;
        EXPECT_EQ(isz::round_kernel(c.x), c.kernel) << c.x;
    }
}

// contain_size keeps the whole image inside the box and cover_size fills the box. Each scales by
// the limiting ratio and rounds the other side.
TEST(ImageOpsSize, ContainAndCoverSizesAndErrors) {
    using D = isz::Dims;
    // 400x300 is wider than the square box, so the width binds: 200, and 300*200/400 = 150.
    EXPECT_EQ(*isz::contain_size(400, 300, 200, 200), (D{200, 150}));
    // Cover lets the height bind instead: 400*200/300 = 266.67, which rounds to 267.
    EXPECT_EQ(*isz::cover_size(400, 300, 200, 200), (D{267, 200}));
    EXPECT_EQ(*isz::contain_size(300, 200, 100, 100), (D{100, 67}));
    // 1*10/4 = 2.5 rounds down to 2, the even neighbour.
    EXPECT_EQ(*isz::contain_size(4, 1, 10, 10), (D{10, 2}));
    EXPECT_EQ(*isz::contain_size(0, 10, 0, 10), (D{0, 10}));  // a 0-wide image keeps its height
    // Ratios closer than 1e-10 count as equal: the box itself.
    EXPECT_EQ(*isz::contain_size(1431655765, 4294967294u, 10, 30), (D{10, 30}));
    // contained with HalfEven rounding gives the same box as contain_size for these nearly equal
    // ratios.
    EXPECT_EQ(isz::contained(1431655765, 4294967294u, 10, 30, isz::Rounding::HalfEven), (D{10, 30}));
    // Zero heights, a zero source width under cover, or a zero target height give
    // ZeroDivisionError. A zero target width, or a side that rounds to 0, gives ValueError. For
    // 1000x1 into 1x1, the height is 1/1000 = 0.001, which rounds to 0.
    const struct {
        bool cover;
        std::uint32_t w, h, tw, th;
        VlmError::Kind kind;
        const char* text;
    } errors[] = {
        {false, 10, 10, 10, 0, VlmError::Kind::ZeroDivisionError, "division by zero"},
        {false, 10, 0, 10, 10, VlmError::Kind::ZeroDivisionError, "division by zero"},
        {true, 0, 10, 5, 10, VlmError::Kind::ZeroDivisionError, "division by zero"},
        {false, 400, 300, 0, 10, VlmError::Kind::ValueError, "height and width must be > 0"},
        {false, 1000, 1, 1, 1, VlmError::Kind::ValueError, "height and width must be > 0"},
    };
    for (const auto& e : errors) {
        // Each row picks cover_size or contain_size by its flag, so both entry points share one
        // error table.
        const auto r = e.cover ? isz::cover_size(e.w, e.h, e.tw, e.th) : isz::contain_size(e.w, e.h, e.tw, e.th);
        ASSERT_FALSE(r) << e.w << "x" << e.h;
        EXPECT_EQ(r.error().kind(), e.kind);
        EXPECT_EQ(*r.error().text(), e.text);
    }
    // 3*0.5 = 1.5 rounds to 2 on both sides.
    EXPECT_EQ(isz::scale_size(3, 3, 0.5), (D{2, 2}));
    EXPECT_EQ(isz::scale_size(10, 1, 0.25), (D{2, 1}));  // 0.25 raised to 1
}

// fit_plan takes the source size, the target size, the bleed and the two centerings. It returns
// the source crop box (x0, y0, x1, y1) whose ratio matches the target.
TEST(ImageOpsSize, FitBoxAndPadOffsets) {
    // A 100x50 source into a square target with centering x 0: the 50x50 crop starts at the left
    // edge.
    const auto plan = isz::fit_plan(100, 50, 50, 50, 0.0, 0.0, 0.5);
    ASSERT_TRUE(plan);
    EXPECT_EQ((std::vector<double>{plan->x0, plan->y0, plan->x1, plan->y1}), (std::vector<double>{0, 0, 50, 50}));
    // A bleed of 0.1 trims 10 columns and 5 rows per side, which leaves 10..90 by 5..45. The
    // 40-high square crop is 40 wide. Centering x 1.0 pushes it right: 10 + (80 - 40) = 50 up to
    // 90.
    const auto bled = isz::fit_plan(100, 50, 40, 40, 0.1, 1.0, 0.5);
    EXPECT_EQ((std::vector<double>{bled->x0, bled->y0, bled->x1, bled->y1}), (std::vector<double>{50, 5, 90, 45}));
    // A 0-wide source only sets the copy flag and does not fail.
    EXPECT_TRUE(isz::fit_plan(0, 10, 0, 10, 0.0, 0.5, 0.5)->copy);
    // A zero source height fails with the float-division text, unlike the zero target height on
    // the next line.
    EXPECT_EQ(*isz::fit_plan(5, 0, 3, 3, 0.0, 0.5, 0.5).error().text(), "float division by zero");
    EXPECT_EQ(*isz::fit_plan(5, 4, 3, 0, 0.0, 0.5, 0.5).error().text(), "division by zero");
    EXPECT_EQ(*isz::fit_plan(5, 4, 0, 3, 0.0, 0.5, 0.5).error().text(), "height and width must be > 0");

    using D = isz::Dims;
    // pad_offsets places the image in the canvas at centering times the free space: (6 - 1) * 0.5
    // = 2.5. The y offset is 0 because the image fills the height.
    EXPECT_EQ(isz::pad_offsets(6, 2, D{1, 2}, 0.5, 0.5), (D{2, 0}));  // 2.5 -> 2
    EXPECT_EQ(isz::pad_offsets(8, 2, D{1, 2}, 0.5, 0.5), (D{4, 0}));  // 3.5 -> 4
    // A centering of 7 is clamped to 1, so x = (8 - 1) * 1 = 7.
    EXPECT_EQ(isz::pad_offsets(8, 2, D{1, 2}, 7.0, 0.5), (D{7, 0}));  // limited to 1
    // (100 - 50) * 0.5 = 25 rows above the image.
    EXPECT_EQ(isz::pad_offsets(100, 100, D{100, 50}, 0.5, 0.5), (D{0, 25}));
    // A NaN centering places the image at offset 0.
    EXPECT_EQ(isz::pad_offsets(8, 2, D{1, 2}, std::nan(""), 0.5), (D{0, 0}));

    // check_canvas refuses a zero side and names both sides in its message.
    const auto zero = isz::check_canvas(0, 7);
    EXPECT_EQ(*zero.error().text(), "image dimensions cannot be zero: 0×7");
    // 2^33 by 2^33 is 2^66 pixels. The product is taken in 64-bit inputs and still refused as too
    // large.
    const auto huge = isz::check_canvas(std::uint64_t{1} << 33, std::uint64_t{1} << 33);
    ASSERT_FALSE(huge);
    EXPECT_EQ(huge.error().kind(), VlmError::Kind::DimensionError);
    EXPECT_NE(huge.error().text()->find("exceeds MAX_PIXELS"), std::string::npos);
}

// Builds a Pad record. A fill of nullopt leaves the fill unset, and the filter defaults to 2.
PipelineOp pad_op(std::uint32_t w, std::uint32_t h, std::optional<std::uint32_t> fill, double cx, double cy,
                  std::uint8_t filter = 2) {
    PipelineOp::Pad p;
    p.filter = filter;
    p.fill = fill;
    p.width = w;
    p.height = h;
    p.centering_x = cx;
    p.centering_y = cy;
    return PipelineOp(p);
}

// The border is a signed 32-bit value, which lets the limits test pass INT32_MAX.
PipelineOp expand_op(std::int32_t border, std::uint32_t fill) {
    PipelineOp::Expand e;
    e.border = border;
    e.fill = fill;
    return PipelineOp(e);
}

// The mode text, not only the buffer type, chooses the canvas layout. 16-bit and float buffers
// under RGB, LA or RGBA are narrowed to 8-bit, while I;16B keeps 16-bit.
TEST(ImageOpsGeometryKernels, CanvasLayoutsFollowTheInput) {
    const struct {
        DynamicImage image;
        ModeText mode;
        DynamicTag out;
    } cases[] = {
        {patterned<dyn::ImageLuma8>(5, 3), "L", DynamicTag::ImageLuma8},
        {patterned<dyn::ImageLuma8>(5, 3), "P", DynamicTag::ImageLuma8},
        {patterned<dyn::ImageLumaA8>(5, 3), "PA", DynamicTag::ImageLumaA8},
        {patterned<dyn::ImageRgb8>(5, 3), "YCbCr", DynamicTag::ImageRgb8},
        {patterned<dyn::ImageRgba8>(5, 3), "CMYK", DynamicTag::ImageRgba8},
        {patterned<dyn::ImageLuma16>(5, 3), "I;16B", DynamicTag::ImageLuma16},
        {patterned<dyn::ImageRgb16>(5, 3), "RGB", DynamicTag::ImageRgb8},
        {patterned<dyn::ImageLumaA16>(5, 3), "LA", DynamicTag::ImageLumaA8},
        {patterned<dyn::ImageRgba32F>(5, 3), "RGBA", DynamicTag::ImageRgba8},
    };
    for (const auto& c : cases) {
        const auto padded = gk::cpu_pad(c.image, pad_op(9, 9, std::nullopt, 0.5, 0.5), c.mode);
        // Both kernels must agree on the output layout for the same input and mode.
        const auto framed = gk::cpu_expand(c.image, expand_op(2, 0x01020304), c.mode);
        ASSERT_TRUE(padded && framed) << *c.mode;
        EXPECT_EQ(padded->tag(), c.out) << *c.mode;
        EXPECT_EQ(framed->tag(), c.out) << *c.mode;
        // A border of 2 adds 4 to each side: 5 + 4 = 9 and 3 + 4 = 7.
        EXPECT_EQ(framed->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{9, 7}));
    }
}

TEST(ImageOpsGeometryKernels, FillsPerLayout) {
    // Expand by 1 around one pixel: the first canvas pixel shows the fill.
    const struct {
        DynamicImage image;
        ModeText mode;
        std::uint32_t fill;
        std::vector<std::uint8_t> corner;
    } cases[] = {
        {patterned<dyn::ImageLuma8>(1, 1), "L", 0x04030209, {9}},
        {patterned<dyn::ImageLuma8>(1, 1), "1", 0x00000001, {255}},
        {patterned<dyn::ImageLuma8>(1, 1), "P", 0x04030207, {7}},
        {patterned<dyn::ImageLumaA8>(1, 1), "PA", 0x04030207, {7, 4}},
        {patterned<dyn::ImageLumaA8>(1, 1), "LA", 0x14000a0a, {10, 20}},
        {patterned<dyn::ImageRgb8>(1, 1), "RGB", 0x00030201, {1, 2, 3}},
        {patterned<dyn::ImageRgba8>(1, 1), "RGBA", 0x00030201, {1, 2, 3, 0}},
        {patterned<dyn::ImageLuma16>(1, 1), "I;16", 0x00000003, {3, 3}},
        {patterned<dyn::ImageRgba8>(1, 1), "I", 0x000000C8, {200, 0, 0, 0}},
        {patterned<dyn::ImageRgba8>(1, 1), "F", 0x00000009, {0, 0, 0x10, 0x41}},  // 9.0f
    };
    for (const auto& c : cases) {
        const auto out = gk::cpu_expand(c.image, expand_op(1, c.fill), c.mode);
        ASSERT_TRUE(out) << *c.mode;
        const auto b = bytes_of(*out);
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin(), b.begin() + c.corner.size()), c.corner) << *c.mode;
        // The corner row lists exactly one pixel, so its length is the bytes per pixel.
        const std::size_t bpp = c.corner.size();
        // A 1x1 image with a border of 1 gives a 3x3 canvas, so pixel 4, the centre, must be the
        // unchanged source pixel.
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 4 * bpp, b.begin() + 5 * bpp), bytes_of(c.image)) << *c.mode;
    }
}

// The canvas starts uninitialised: every byte must be written, as fill or image.
// Each canvas byte against the model (the image at (border, border) on the fill,
// whose every byte is non-zero), odd sides, and a canvas large enough for the pool.
TEST(ImageOpsGeometryKernels, ExpandWritesEveryCanvasByte) {
    // The cases include a 601x449 canvas that is large enough to be split across the pool.
    const struct {
        DynamicImage image;
        ModeText mode;
        std::uint32_t border;
    } cases[] = {
        {patterned<dyn::ImageLuma8>(7, 5), "L", 3},
        {patterned<dyn::ImageLumaA8>(7, 5), "LA", 2},
        {patterned<dyn::ImageRgb8>(7, 5), "RGB", 3},
        {patterned<dyn::ImageRgba8>(7, 5), "RGBA", 1},
        {patterned<dyn::ImageLuma16>(7, 5), "I;16", 3},
        {patterned<dyn::ImageRgb8>(601, 449), "RGB", 5},
    };
    for (const auto& c : cases) {
        // None of the fill's bytes is zero, so a zeroed canvas byte cannot pass for fill.
        const auto out = gk::cpu_expand(c.image, expand_op(static_cast<std::int32_t>(c.border), 0x7f5a3c1e), c.mode);
        ASSERT_TRUE(out) << *c.mode;
        const std::uint32_t w = c.image.width(), h = c.image.height(), cw = w + 2 * c.border;
        ASSERT_EQ(out->width(), cw);
        const auto b = bytes_of(*out);
        const auto s = bytes_of(c.image);
        // Bytes per pixel come from the output size divided by the canvas pixel count.
        const std::size_t bpp = b.size() / (std::size_t{cw} * (h + 2 * c.border));
        // Every border here is at least 1, so canvas pixel 0 lies in the border and holds the
        // fill.
        const std::vector<std::uint8_t> fill(b.begin(), b.begin() + bpp);
        ASSERT_TRUE(std::none_of(fill.begin(), fill.end(), [](auto v) { return v == 0; })) << *c.mode;
        for (std::size_t i = 0; i < b.size(); ++i) {
            // Byte i belongs to pixel i / bpp at column px % cw and row px / cw.
            const std::size_t px = i / bpp, x = px % cw, y = px / cw;
            const bool inside = x >= c.border && x < c.border + w && y >= c.border && y < c.border + h;
            const std::uint8_t want =
                inside ? s[((y - c.border) * w + (x - c.border)) * bpp + i % bpp] : fill[i % bpp];
            ASSERT_EQ(b[i], want) << *c.mode << " byte " << i;
        }
    }
}

TEST(ImageOpsGeometryKernels, PadPlacesTheResizedImage) {
    // 100 x 50 grey into 100 x 100: rows 25..74 are the image (same size, so a copy).
    const DynamicImage src = patterned<dyn::ImageLuma8>(100, 50);
    // (100 - 50) * 0.5 = 25 rows of fill: 2500 bytes, then 5000 image bytes up to 7500, then fill.
    const auto out = gk::cpu_pad(src, pad_op(100, 100, 0x000000FF, 0.5, 0.5), "L");
    ASSERT_TRUE(out);
    const auto b = bytes_of(*out);
    const auto s = bytes_of(src);
    EXPECT_TRUE(std::all_of(b.begin(), b.begin() + 2500, [](auto v) { return v == 255; }));
    EXPECT_TRUE(std::equal(s.begin(), s.end(), b.begin() + 2500));
    EXPECT_TRUE(std::all_of(b.begin() + 7500, b.end(), [](auto v) { return v == 255; }));
    // Large canvases are filled row-parallel: the same bytes as the formula.
    const DynamicImage wide = patterned<dyn::ImageRgb8>(700, 300);
    // With centering y 1.0, the 300 rows sit at the bottom: y0 = 700 - 300 = 400, which is byte
    // 400*700*3.
    const auto big = gk::cpu_pad(wide, pad_op(700, 700, 0x00112233, 0.0, 1.0), "RGB");
    ASSERT_TRUE(big);
    const auto bb = bytes_of(*big);
    const auto ws = bytes_of(wide);
    EXPECT_TRUE(std::equal(ws.begin(), ws.end(), bb.begin() + 400 * 700 * 3));
    // The fill's low byte comes first, so 0x00112233 becomes R 0x33, G 0x22, B 0x11.
    EXPECT_EQ((std::vector<std::uint8_t>(bb.begin(), bb.begin() + 3)), (std::vector<std::uint8_t>{0x33, 0x22, 0x11}));
}

// An image that fits the canvas at its own size is placed without resampling:
// every canvas byte against the placement model, for each layout the canvas takes
// (narrowed wide layouts, index planes, numbers, bilevel), odd sides, the pool, and
// the filter still checked.
TEST(ImageOpsGeometryKernels, PadAtTheImagesOwnSizePlacesItUnchanged) {
    // Each case has at least one canvas side larger than the image, so some fill is always
    // visible.
    const struct {
        DynamicImage image;
        ModeText mode;
        std::uint32_t cw, ch;
        double cx, cy;
    } cases[] = {
        {patterned<dyn::ImageLuma8>(7, 5), "L", 7, 9, 0.5, 0.5},
        {patterned<dyn::ImageLuma8>(7, 5), "P", 11, 5, 0.2, 0.5},
        {patterned<dyn::ImageLumaA8>(7, 5), "LA", 7, 8, 0.5, 1.0},
        {patterned<dyn::ImageRgb8>(7, 5), "RGB", 13, 5, 1.0, 0.0},
        {patterned<dyn::ImageRgba8>(7, 5), "RGBA", 7, 6, 0.0, 0.0},
        {patterned<dyn::ImageRgba8>(7, 5), "F", 7, 10, 0.5, 0.5},
        {patterned<dyn::ImageLuma16>(7, 5), "I;16", 7, 9, 0.5, 0.5},
        {patterned<dyn::ImageRgb16>(7, 5), "RGB", 7, 9, 0.5, 0.5},
        {patterned<dyn::ImageRgb8>(601, 449), "RGB", 601, 611, 0.5, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.mode + " " + std::to_string(c.cw) + "x" + std::to_string(c.ch));
        const auto out = gk::cpu_pad(c.image, pad_op(c.cw, c.ch, 0x7f5a3c1e, c.cx, c.cy), c.mode);
        ASSERT_TRUE(out);
        // The same pad run on one thread must match the pooled run byte for byte.
        const auto single = vellum_test::on_one_thread(
            [&] { return gk::cpu_pad(c.image, pad_op(c.cw, c.ch, 0x7f5a3c1e, c.cx, c.cy), c.mode); });
        ASSERT_TRUE(single);
        EXPECT_EQ(*single, *out);
        // The image in the canvas's layout (a border of 0).
        const auto form = gk::cpu_expand(c.image, expand_op(0, 0), c.mode);
        ASSERT_TRUE(form);
        const auto s = bytes_of(*form);
        const std::uint32_t w = c.image.width(), h = c.image.height();
        const auto [x0, y0] = isz::pad_offsets(c.cw, c.ch, {w, h}, c.cx, c.cy);
        const auto b = bytes_of(*out);
        ASSERT_EQ(out->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{c.cw, c.ch}));
        const std::size_t bpp = b.size() / (std::size_t{c.cw} * c.ch);
        ASSERT_EQ(s.size(), std::size_t{w} * h * bpp);
        // For RGBA 7x6 at centering (0, 0), both offsets are 0. The pixel (6, 5) is picked, and it
        // lies below the 5 image rows.
        const std::size_t fx = x0 > 0 ? 0 : c.cw - 1, fy = y0 > 0 ? 0 : c.ch - 1;  // a canvas pixel outside
        const std::vector<std::uint8_t> fill(b.begin() + (fy * c.cw + fx) * bpp, b.begin() + (fy * c.cw + fx + 1) * bpp);
        ASSERT_TRUE(std::none_of(fill.begin(), fill.end(), [](auto v) { return v == 0; }));
        for (std::size_t i = 0; i < b.size(); ++i) {
            const std::size_t px = i / bpp, x = px % c.cw, y = px / c.cw;
            const bool inside = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
            const std::uint8_t want = inside ? s[((y - y0) * w + (x - x0)) * bpp + i % bpp] : fill[i % bpp];
            ASSERT_EQ(b[i], want) << "byte " << i;
        }
    }
    const DynamicImage src = patterned<dyn::ImageRgb8>(4, 3);
    // Filter 9 is refused with its number in the text, even for a canvas the image fits.
    const auto bad = gk::cpu_pad(src, pad_op(4, 9, std::nullopt, 0.5, 0.5, 9), "RGB");
    ASSERT_FALSE(bad);
    EXPECT_EQ(*bad.error().text(), "unknown resampling filter 9");
}

TEST(ImageOpsGeometryKernels, LimitsAndRecords) {
    const DynamicImage src = patterned<dyn::ImageRgb8>(4, 2);
    // The canvas is refused before anything is resized or allocated.
    const auto pad = gk::cpu_pad(src, pad_op(100000, 100000, std::nullopt, 0.5, 0.5), "RGB");
    ASSERT_FALSE(pad);
    EXPECT_EQ(pad.error().kind(), VlmError::Kind::DimensionError);
    for (std::int32_t border : {100000, std::numeric_limits<std::int32_t>::max()}) {
        const auto e = gk::cpu_expand(src, expand_op(border, 0), "RGB");
        ASSERT_FALSE(e);
        EXPECT_EQ(e.error().kind(), VlmError::Kind::DimensionError);
    }
    // A P image with a huge border is refused with the same DimensionError.
    const auto pal = gk::cpu_expand(patterned<dyn::ImageLuma8>(4, 2), expand_op(100000, 0), "P");
    ASSERT_FALSE(pal);
    EXPECT_EQ(pal.error().kind(), VlmError::Kind::DimensionError);
    // Each kernel checks the record's kind and names the one it expected.
    EXPECT_EQ(*gk::cpu_pad(src, expand_op(1, 0), "RGB").error().text(), "expected Pad op");
    EXPECT_EQ(*gk::cpu_expand(src, pad_op(1, 1, {}, 0, 0), "RGB").error().text(), "expected Expand op");
    EXPECT_EQ(*gk::cpu_contain(src, expand_op(1, 0), "RGB").error().text(), "expected Contain op");
}

// The size a pipeline predicts is the size its kernel produces, across boxes and
// factors that round near a half.
TEST(ImageOpsGeometryKernels, PredictedSizeIsTheProducedSize) {
    // 37x23 makes many ratios and factors land near a half when rounded.
    const DynamicImage src = patterned<dyn::ImageLuma8>(37, 23);
    const std::vector<PipelineOp> ops = {
        PipelineOp(PipelineOp::Contain{.filter = 2, .width = 10, .height = 10}),
        PipelineOp(PipelineOp::Cover{.filter = 2, .width = 10, .height = 10}),
        PipelineOp(PipelineOp::Contain{.filter = 2, .width = 74, .height = 9}),
        PipelineOp(PipelineOp::Cover{.filter = 1, .width = 3, .height = 50}),
        PipelineOp(PipelineOp::Scale{.filter = 2, .factor = 0.5}),
        PipelineOp(PipelineOp::Scale{.filter = 2, .factor = 1.0 / 74.0}),
        PipelineOp(PipelineOp::Fit{.filter = 2, .width = 8, .height = 3, .bleed = 0.2}),
        pad_op(20, 9, std::nullopt, 0.3, 0.3),
        expand_op(3, 0),
    };
    using Size = vellum::image::predict::Size;
    for (const auto& op : ops) {
        // The prediction uses only the op and the source size, with no pixels.
        const auto predicted = vellum::image::predict::size_after(op, Size{37, 23});
        const auto img = Image::from_dynamic(src.clone()).push_op(op);
        // Materializing runs the pipeline. The predicted size must match the dimensions of what it
        // produced.
        const auto px = img.materialized_shared();
        // variant_key names the op kind that failed.
        ASSERT_TRUE(px) << vellum::pipeline::variant_key(op.kind());
        ASSERT_TRUE(predicted) << vellum::pipeline::variant_key(op.kind());
        EXPECT_EQ(*predicted, (*px)->dimensions()) << vellum::pipeline::variant_key(op.kind());
    }
}

}  // namespace
