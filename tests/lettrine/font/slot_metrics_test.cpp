// Slot metrics of a scaled glyph: the grid-fitted and unrounded layouts,
// the outlines the loaded glyph carries, and the vertical metrics read back
// from phantom points.
#include "glyph_face.hpp"

#include "lettrine/scaler/scaled_glyph.hpp"
#include "lettrine/scaler/vertical_metrics.hpp"

#include <gtest/gtest.h>

namespace {

using lettrine::font::GlyphMetrics;
using lettrine::font::OutlineBox;
using lettrine::font::SlotLayout;
using lettrine::scaler::ScaledGlyph;

// Control box (−10, −70, 300, 500), advance 600; the points kept relative
// to the pixel origin (−64, −128).
ScaledGlyph example_glyph() {
    ScaledGlyph s;
    s.control_box = {-10, -70, 300, 500};
    s.exact_box = s.control_box;
    s.pixel_box = {-1, -2, 5, 8};
    s.pixel_width = 6;
    s.pixel_height = 10;
    s.advance = 600;
    s.centring_advance = 600;
    s.contour_ends = {2};
    s.contour_count = 1;
    s.points = {{54, 58, 1}, {364, 58, 1}, {54, 628, 1}};
    s.tags = {1, 1, 1};
    return s;
}

TEST(SlotMetrics, GridFittedAndUnroundedLayouts) {
    lettrine_test::GlyphFace f;
    f.glyphs = {lettrine_test::Bytes(), lettrine_test::square_glyph(0, 0, 100)};
    const lettrine::font::Font font = f.open(16);
    const auto fitted = font.slot_load_from_scaled(1, example_glyph(), SlotLayout::Horizontal);
    EXPECT_EQ(fitted.metrics.width, 384);  // ceil64(300) − floor64(−10)
    EXPECT_EQ(fitted.metrics.height, 640);
    EXPECT_EQ(fitted.metrics.hori_bearing_x, -64);
    EXPECT_EQ(fitted.metrics.hori_bearing_y, 512);
    EXPECT_EQ(fitted.metrics.hori_advance, 576);  // round64(600)
    const auto plain = font.slot_load_from_scaled(1, example_glyph(), SlotLayout::Unhinted);
    EXPECT_EQ(plain.metrics.width, 310);
    EXPECT_EQ(plain.metrics.height, 570);
    EXPECT_EQ(plain.metrics.hori_bearing_x, -10);
    EXPECT_EQ(plain.metrics.hori_bearing_y, 500);
    EXPECT_EQ(plain.metrics.hori_advance, 600);

    // The slot outline is absolute again; the render outline stays placed.
    ASSERT_TRUE(fitted.outline && fitted.render_outline);
    EXPECT_EQ(fitted.outline->points[0], (lettrine::font::OutlinePoint{-10, -70, 1}));
    EXPECT_EQ(fitted.outline->box, (OutlineBox{-10, -70, 300, 500}));
    EXPECT_EQ(fitted.render_outline->points[0], (lettrine::font::OutlinePoint{54, 58, 1}));
    EXPECT_EQ(fitted.render_outline->box, (OutlineBox{0, 0, 6, 10}));
    EXPECT_EQ(fitted.render_outline->left, -1);
    EXPECT_EQ(fitted.render_outline->bottom, -2);
    EXPECT_EQ(fitted.render_outline->top, 8);
    EXPECT_EQ(fitted.control_box, (OutlineBox{-10, -70, 300, 500}));
}

TEST(SlotMetrics, VerticalMetricsFromPhantomPoints) {
    using lettrine::scaler::native_vertical_metrics;
    // No vmtx: nothing to read back.
    EXPECT_FALSE(native_vertical_metrics(false, 0x10000, 900, -100, 700).present);
    // Scale 1.0: a top bearing of 200 and an advance of 1000 come back as
    // they are; a scale of 0 gives zeros.
    const auto m = native_vertical_metrics(true, 0x10000, 900, -100, 700);
    EXPECT_TRUE(m.present);
    EXPECT_EQ(m.bearing_y, 200);
    EXPECT_EQ(m.advance, 1000);
    const auto zero = native_vertical_metrics(true, 0, 900, -100, 700);
    EXPECT_EQ(zero.bearing_y, 0);
    EXPECT_EQ(zero.advance, 0);
    // A bottom above the top gives no advance.
    EXPECT_EQ(native_vertical_metrics(true, 0x10000, 100, 200, 50).advance, 0);
}

}  // namespace
