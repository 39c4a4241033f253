#include "outline_builder.hpp"

#include "lettrine/api/render_transform.hpp"
#include "lettrine/render.hpp"

#include <gtest/gtest.h>

using namespace lettrine;
using lettrine_test::make_outline;
using lettrine_test::rect;

namespace {

api::GlyphBitmap draw_lcd(const font::LoadedOutline& o, std::uint8_t mode) {
    grays::RasterScratch scratch;
    auto r = render::render_loaded_outline(o, o.left, o.bottom, o.top, mode, std::nullopt, scratch);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : api::GlyphBitmap{};
}

}  // namespace

TEST(LcdRender, PaddedBoxWidthAndPitch) {
    struct Case {
        std::int32_t x0, x1;
        std::uint32_t width;
        std::int32_t pitch, left;
    };
    // Points inside whole pixels, 21/64 px of padding each side.
    const Case cases[] = {
        {22, 5 * 64 - 22, 15, 16, 0},  // 5 pixels
        {22, 7 * 64 - 22, 21, 24, 0},  // 7 pixels
        {0, 64, 9, 12, -1},            // 0..64 grows to x0 = -1, w = 3
    };
    for (const auto& c : cases) {
        auto o = make_outline({rect(c.x0, 0, c.x1, 64)}, 0, false);
        o.box = {0, 0, 1, 1};
        auto bm = draw_lcd(o, 2);
        EXPECT_EQ(bm.width, c.width);
        EXPECT_EQ(bm.pitch, c.pitch);
        EXPECT_EQ(bm.rows, 1u);
        EXPECT_EQ(bm.left, c.left);
        EXPECT_EQ(bm.top, 0);  // top + y1 - box yMax = 0 + 1 - 1
        EXPECT_EQ(bm.pixel_mode, api::GlyphPixelMode::Lcd);
        EXPECT_EQ(bm.buffer.size(), static_cast<std::size_t>(c.pitch));
    }
}

TEST(LcdRender, SubpixelsSampleShiftedCopies) {
    // A 4-pixel square: the three passes see it shifted by +21, 0, -21 / 64.
    auto o = make_outline({rect(0, 0, 256, 256)});
    auto lcd = draw_lcd(o, 2);
    ASSERT_EQ(lcd.width, 18u);  // x0 = -1, x1 = 5
    ASSERT_EQ(lcd.rows, 4u);
    // Sub-pixel 0 samples the outline moved right by 21/64 px, sub-pixel 2 moved
    // left; the contour is counter-clockwise, so 21/64 of a pixel reads 83
    // and 43/64 reads 171.
    const std::vector<std::uint8_t> want = {0, 0, 83, 171, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 171, 83, 0, 0};
    for (std::uint32_t r = 0; r < 4; ++r)
        EXPECT_EQ(std::vector<std::uint8_t>(lcd.buffer.begin() + r * lcd.pitch, lcd.buffer.begin() + r * lcd.pitch + 18),
                  want);
    auto v = draw_lcd(o, 3);
    EXPECT_EQ(v.width, 4u);
    EXPECT_EQ(v.rows, 18u);
    EXPECT_EQ(v.pitch, 4);
    EXPECT_EQ(v.pixel_mode, api::GlyphPixelMode::LcdV);
    EXPECT_EQ(v.top, 5);
}

TEST(RenderTransform, IdentityKeepsAndMatrixRePlaces) {
    auto o = make_outline({rect(70, 130, 700, 650)});
    const auto before = o;
    api::transform_loaded_outline_for_render(o, 0x10000, 0, 0, 0x10000, 0, 0);
    ASSERT_EQ(o.points.size(), before.points.size());
    for (std::size_t i = 0; i < o.points.size(); ++i) {
        EXPECT_EQ(o.points[i].x, before.points[i].x);
        EXPECT_EQ(o.points[i].y, before.points[i].y);
    }
    EXPECT_EQ(o.left, before.left);
    EXPECT_EQ(o.bottom, before.bottom);
    EXPECT_EQ(o.top, before.top);
    // Double size plus a 26.6 delta of one and a half pixels to the left.
    api::transform_loaded_outline_for_render(o, 0x20000, 0, 0, 0x20000, -96, 0);
    // x: 140-96 = 44 .. 1400-96 = 1304; y: 260 .. 1300.
    EXPECT_EQ(o.left, 0);
    EXPECT_EQ(o.bottom, 4);
    EXPECT_EQ(o.top, 21);
    EXPECT_EQ(o.box.x_max, 21);
    EXPECT_EQ(o.box.y_max, 17);
    EXPECT_EQ(o.points[0].x, 44);
    EXPECT_EQ(o.points[0].y, 260 - 256);
    // Empty outlines are left alone.
    font::LoadedOutline empty;
    empty.left = 5;
    api::transform_loaded_outline_for_render(empty, 0x20000, 0, 0, 0x20000, 64, 64);
    EXPECT_EQ(empty.left, 5);
}
