// The drawing context: what its pushing calls queue, the shape ink rule, the
// blend flag and the replacement of its image.
#include <gtest/gtest.h>

#include "vellum/draw/draw.hpp"
#include "vellum/image/pipeline_ops.hpp"
#include "vellum/pipeline.hpp"

namespace {

using vellum::draw::Draw;
using vellum::draw::DrawPoints;
using vellum::image::Image;
using vellum::pipeline::PipelineOp;

// Builds a 4 by 4 image of image_mode filled with 0 and pairs it with a separate drawing mode, so
// a test can give the context a mode other than its image's.
Draw make(const char* image_mode, const char* mode) {
    auto im = Image::new_(image_mode, 4, 4, 0);
    EXPECT_TRUE(im);
    return Draw{std::string(image_mode), std::string(mode), std::move(*im)};
}

// Only an image backed by a pipeline with a non-empty list has queued ops; newest(len) asks for
// all of them, and the tests read index 0 as the first op pushed.
std::vector<PipelineOp> queued(const Draw& d) {
    const auto* p = d.image.get_if<Image::Pipeline>();
    if (p == nullptr || !p->ops.head) return {};
    return p->ops.head->newest(p->ops.len());
}

// Three points give two lines, each joining a point to the next and carrying the same ink 9 and
// width 3; an L image drawn in L gets blend 0.
TEST(DrawContext, PolylinePushesOneLinePerPair) {
    Draw d = make("L", "L");
    d.polyline(DrawPoints{{0, 0}, {5, 1}, {7, 7}}, 9, 3);
    const auto ops = queued(d);
    ASSERT_EQ(ops.size(), 2u);
    const auto& a = ops[0].as<PipelineOp::DrawLine>();
    const auto& b = ops[1].as<PipelineOp::DrawLine>();
    EXPECT_EQ((std::array{a.x0, a.y0, a.x1, a.y1, a.width}), (std::array{0, 0, 5, 1, 3}));
    EXPECT_EQ((std::array{b.x0, b.y0, b.x1, b.y1}), (std::array{5, 1, 7, 7}));
    EXPECT_EQ(a.ink, 9u);
    EXPECT_EQ(a.blend, 0);
}

// A single point queues nothing. With neither fill nor outline an L context leaves both unset,
// while a PA context takes 0xFFFFFFFF as outline; an RGB context given fill 7 keeps that fill and
// sets no outline.
TEST(DrawContext, PolygonsAndTheShapeInkRule) {
    Draw l = make("L", "L");
    l.polygon(DrawPoints{{1, 1}}, 5, std::nullopt, 1);
    EXPECT_TRUE(queued(l).empty());
    l.polygon(DrawPoints{{1, 1}, {2, 2}}, std::nullopt, std::nullopt, 1);
    const auto ops = queued(l);
    ASSERT_EQ(ops.size(), 1u);
    const auto& none = ops[0].as<PipelineOp::DrawPolygon>();
    EXPECT_FALSE(none.fill);
    EXPECT_FALSE(none.outline);

    Draw pa = make("PA", "PA");
    pa.polygon(DrawPoints{{1, 1}, {2, 2}}, std::nullopt, std::nullopt, 1);
    EXPECT_EQ(queued(pa)[0].as<PipelineOp::DrawPolygon>().outline, 0xFFFFFFFFu);
    Draw rgb = make("RGB", "RGB");
    rgb.polygon(DrawPoints{{1, 1}, {2, 2}}, 7, std::nullopt, 1);
    EXPECT_EQ(queued(rgb)[0].as<PipelineOp::DrawPolygon>().fill, 7u);
    EXPECT_FALSE(queued(rgb)[0].as<PipelineOp::DrawPolygon>().outline);
}

// Blend is set only for an RGBA drawing mode over an RGB image, and every op queued there then
// carries blend 1; an empty point list still queues one point op, and a pieslice with neither ink
// set takes 0xFFFFFFFF as outline.
TEST(DrawContext, BlendOnlyForRgbaOnRgb) {
    EXPECT_TRUE(make("RGB", "RGBA").blend());
    EXPECT_FALSE(make("RGB", "RGB").blend());
    EXPECT_FALSE(make("RGBA", "RGBA").blend());
    Draw d = make("RGB", "RGBA");
    d.points(DrawPoints{}, 1);
    d.pieslice(0, 0, 3, 3, 0.0, 90.0, std::nullopt, std::nullopt, 1);
    ASSERT_EQ(queued(d).size(), 2u);
    EXPECT_EQ(queued(d)[0].as<PipelineOp::DrawPoint>().blend, 1);
    EXPECT_EQ(queued(d)[1].as<PipelineOp::DrawPieslice>().blend, 1);
    EXPECT_EQ(queued(d)[1].as<PipelineOp::DrawPieslice>().outline, 0xFFFFFFFFu);
}

// Order of checks traced: (5, 0, 4, 9) has x0 5 above x1 4 and fails on x, and (0, 5, 4, 4) has y0
// 5 above y1 4 and fails on y, neither queuing anything; the zero-size box (3, 3, 3, 3) passes and
// queues one op.
TEST(DrawContext, EllipseChecksItsBoxFirst) {
    Draw d = make("L", "L");
    auto bad = d.ellipse(5, 0, 4, 9, 1, std::nullopt, 1);
    ASSERT_FALSE(bad);
    EXPECT_EQ(*bad.error().text(), "x1 must be greater than or equal to x0");
    auto bad_y = d.ellipse(0, 5, 4, 4, 1, std::nullopt, 1);
    ASSERT_FALSE(bad_y);
    EXPECT_EQ(*bad_y.error().text(), "y1 must be greater than or equal to y0");
    EXPECT_TRUE(queued(d).empty());
    EXPECT_TRUE(d.ellipse(3, 3, 3, 3, 1, std::nullopt, 1));
    EXPECT_EQ(queued(d).size(), 1u);
}

// Once the drawing mode is cleared, effective_mode falls back to the image's mode. On L the text
// options fail with true and pass with false, and an absent colour input gives 0xFF000000.
TEST(DrawContext, EffectiveModeAndTextOptions) {
    Draw d = make("RGB", "RGBA");
    EXPECT_EQ(d.effective_mode(), "RGBA");
    d.mode.reset();
    EXPECT_EQ(d.effective_mode(), "RGB");
    EXPECT_TRUE(d.validate_text_options(true));
    Draw l = make("L", "L");
    EXPECT_FALSE(l.validate_text_options(true));
    EXPECT_TRUE(l.validate_text_options(false));
    EXPECT_EQ(*l.text_color_with_input({vellum::draw::DrawColorInput::Absent{}}), 0xFF000000u);
}

TEST(DrawContext, SetImageKeepsOnlyFourByteNumberModes) {
    for (const char* mode : {"RGB", "CMYK", "F", "I", "L"}) {
        Draw d{std::string(mode), std::string(mode), *Image::new_("L", 1, 1, 0)};
        d.set_image(vellum::raster::dynamic::ImageRgba8(2, 1));
        const std::string kept = std::string(mode) == "RGB" || std::string(mode) == "L" ? "RGBA" : mode;
        EXPECT_EQ(*d.image.mode(), kept) << mode;
        EXPECT_EQ(*d.mode, mode);
    }
}

}  // namespace

namespace {

// A context whose drawing mode is not its image's (the C++ interface allows
// it): a bitmap stamps the image's own pixels, which keep the image's mode,
// so the mode and the layout of the result agree.
TEST(DrawContext, BitmapThroughAnotherDrawingModeKeepsTheImagesMode) {
    // bytes_per_pixel is the width of one pixel in image_mode, the layout the result must keep.
    struct Case {
        const char* image_mode;
        const char* draw_mode;
        std::size_t bytes_per_pixel;
    };
    // Each drawing mode differs from its image mode, and the byte widths follow the image mode: 4
    // for CMYK and RGBA, 3 for RGB, 2 for I;16B and LA, 1 for L.
    const Case cases[] = {{"CMYK", "I;16", 4}, {"L", "RGBX", 1}, {"RGB", "PA", 3},
                          {"I;16B", "RGBa", 2}, {"LA", "HSV", 2}, {"RGBA", "YCbCr", 4}};
    // Stamped at (1, 1), this 2 by 2 mask of 255 covers pixels (1, 1) to (2, 2) of the 4 by 4
    // image.
    auto mask = Image::new_("L", 2, 2, 255);
    ASSERT_TRUE(mask);
    for (const Case& c : cases) {
        Draw d = make(c.image_mode, c.draw_mode);
        // The ink 0x11223344 goes through the drawing mode, yet the stamp must succeed for every
        // pairing.
        ASSERT_TRUE(d.bitmap(1, 1, *mask, 0x11223344u)) << c.image_mode;
        auto mode = d.image.mode();
        ASSERT_TRUE(mode);
        EXPECT_EQ(*mode, c.image_mode) << c.draw_mode;
        auto bytes = d.image.tobytes();
        ASSERT_TRUE(bytes);
        // 16 pixels times the image mode's width, e.g. 16 × 3 = 48 bytes for RGB; pixel 5 is (1,
        // 1) in a 4-wide row-major layout.
        EXPECT_EQ(bytes->size(), 16 * c.bytes_per_pixel) << c.image_mode;
        // The stamped pixel holds ink; the one beside the mask is untouched.
        EXPECT_NE(std::vector<std::uint8_t>(bytes->begin() + 5 * c.bytes_per_pixel,
                                            bytes->begin() + 6 * c.bytes_per_pixel),
                  std::vector<std::uint8_t>(c.bytes_per_pixel, 0))
            << c.image_mode;
        // Pixel 0, at (0, 0), lies outside the mask, so its bytes keep the fill value 0.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes->begin(), bytes->begin() + c.bytes_per_pixel),
                  std::vector<std::uint8_t>(c.bytes_per_pixel, 0))
            << c.image_mode;
    }
}

}  // namespace
