// The glyph scaler on small faces: the coarse scale of hinted CFF points,
// hdmx advances, empty glyphs, composites scaled component by component
// (USE_MY_METRICS, grid-rounded offsets, point matching) and the component
// budget a hinted composite shares with its outline loads.
#include "../font/glyph_face.hpp"

#include "lettrine/font/font_face.hpp"
#include "lettrine/fixed.hpp"
#include "lettrine/scaler/scaler.hpp"

#include <gtest/gtest.h>

namespace {

using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine::font::Font;
using lettrine::font::RenderMode;
using lettrine::scaler::ScaledGlyph;
using lettrine::scaler::ScaleOptions;
using lettrine::scaler::ScaleSet;
using lettrine::scaler::ScalingFace;
using lettrine_test::Bytes;
using lettrine_test::component;
using lettrine_test::composite_header;
using lettrine_test::GlyphFace;
using lettrine_test::square_glyph;

ScalingFace face_of(const Font& f) { return {f.data(), f.scale, f.scaler_globals.get()}; }

// As the plain and bytecode loads ask: the outline read for hinting, so
// the scaler measures no style metrics of its own.
ScaleOptions native() {
    ScaleOptions o;
    o.native = true;
    return o;
}

lettrine::error::FontResult<ScaledGlyph> scale(const Font& f, std::uint16_t glyph, const ScaleOptions& o = native()) {
    return lettrine::scaler::scale_glyph_impl(face_of(f), glyph, o);
}

// A CFF face whose one glyph is the triangle (999, 0), (999, 100), (0, 100).
Bytes cff_triangle_face() {
    using lettrine_test::Cs;
    return lettrine_test::cff_face_with(
        Cs().ns({999, 0}).op(lettrine_test::kRmoveto).ns({0, 100, -999, 0}).op(lettrine_test::kRlineto)
            .op(lettrine_test::kEndchar).b);
}

TEST(GlyphScaler, HintedCffPointsTakeTheCoarseScale) {
    auto font = Font::memory_face(cff_triangle_face(), 0, 12);
    ASSERT_TRUE(font) << font.error().display();
    // An x scale of 100: hinted, (100 + 32) / 64 = 2 and MulFix(999 << 16, 2)
    // >> 10 = 1; unhinted, MulFix(999, 100) = 2.
    const ScaleSet tiny{100, 100, 100, 1, 0x10000, 0x10000, 64};
    auto hinted = lettrine::scaler::scale_glyph_impl_with_scale(face_of(*font), 0, tiny, {}, true);
    auto plain = lettrine::scaler::scale_glyph_impl_with_scale(face_of(*font), 0, tiny, {}, false);
    ASSERT_TRUE(hinted && plain) << (hinted ? plain.error().display() : hinted.error().display());
    EXPECT_EQ(hinted->glyph.control_box.x_max, 1);
    EXPECT_EQ(plain->glyph.control_box.x_max, 2);
    // Hinted CFF outlines carry flag 4 and, below 24 ppem, 0x100.
    EXPECT_EQ(hinted->glyph.outline_flags, 4 | 0x100);
    EXPECT_EQ(plain->glyph.outline_flags, 0x100);
}

// Two glyphs (an empty one and a square); hdmx records at 0 and 255 pixels.
GlyphFace hdmx_face() {
    GlyphFace f;
    f.glyphs = {Bytes(), square_glyph(0, 0, 500)};
    f.metrics = {{600, 0}, {600, 0}};
    Bytes hdmx;
    hdmx.u16(0).u16(2).u32(4);
    hdmx.u8(0).u8(9).u8(9).u8(9);
    hdmx.u8(255).u8(7).u8(7).u8(7);
    f.tables.set("hdmx", hdmx);
    return f;
}

TEST(GlyphScaler, HdmxWidthsOnlyBelow256Pixels) {
    const GlyphFace f = hdmx_face();
    const Font at255 = f.open(255);
    auto a = scale(at255, 1);
    ASSERT_TRUE(a) << a.error().display();
    EXPECT_EQ(a->advance, 7 * 64);
    EXPECT_EQ(a->centring_advance, 7 * 64);
    // With the origin at zero (the option pair's high byte) hdmx is not asked.
    ScaleOptions zero_origin = native();
    zero_origin.pair = 0x100;
    auto b = scale(at255, 1, zero_origin);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->advance, b->linear_advance);
    // 256 pixels never reads the record of pixel size 0 (256 mod 256).
    const Font at256 = f.open(256);
    auto c = scale(at256, 1);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->advance, c->linear_advance);
    EXPECT_NE(c->advance, 9 * 64);
}

TEST(GlyphScaler, EmptyGlyphs) {
    const GlyphFace f = hdmx_face();
    for (const int ppem : {23, 24}) {
        const Font font = f.open(ppem);
        ScaleOptions o = native();
        o.pair = 0x100;
        auto s = scale(font, 0, o);
        ASSERT_TRUE(s) << s.error().display();
        EXPECT_TRUE(s->points.empty());
        EXPECT_EQ(s->advance, lettrine::fixed::mul_fix(600, font.scale.x_scale));
        EXPECT_EQ(s->outline_flags, ppem < 24 ? 0x100 : 0) << ppem;
        EXPECT_EQ(s->control_box, lettrine::font::OutlineBox{});
    }
}

// Glyph 1 a square (advance 500), glyph 2 a square at x 100 with lsb 100
// and advance 700, glyph 3 a composite of 1, 2 (USE_MY_METRICS) and 1.
GlyphFace metrics_composite_face() {
    GlyphFace f;
    Bytes comp = composite_header(0, 0, 800, 500);
    component(comp, 0x0002 | 0x0020, 1, 0, 0);
    component(comp, 0x0002 | 0x0020 | 0x0200, 2, 0, 0);
    component(comp, 0x0002, 1, 300, 0);
    f.glyphs = {Bytes(), square_glyph(0, 0, 500), square_glyph(100, 0, 400), comp};
    f.metrics = {{600, 0}, {500, 0}, {700, 100}, {900, 0}};
    return f;
}

TEST(GlyphScaler, UseMyMetricsComponentLendsItsAdvance) {
    const Font font = metrics_composite_face().open(16);
    const std::int32_t xs = font.scale.x_scale;
    // Hinted (scaled component by component): the second component's origin
    // and advance, although a later component has none.
    auto hinted = scale(font, 3);
    ASSERT_TRUE(hinted) << hinted.error().display();
    EXPECT_EQ(hinted->advance, lettrine::fixed::mul_fix(xs, 700));
    EXPECT_EQ(hinted->pp2x - hinted->pp1x, lettrine::fixed::mul_fix(xs, 700));
    EXPECT_EQ(hinted->linear_advance, lettrine::fixed::mul_fix(xs, 900));
    // Unhinted: the same advance from the component's own scaling.
    auto plain = lettrine::scaler::scale_glyph_impl_with_scale(face_of(font), 3, ScaleSet::exact(font.scale), {},
                                                               false);
    ASSERT_TRUE(plain) << plain.error().display();
    EXPECT_EQ(plain->glyph.advance, lettrine::fixed::mul_fix(xs, 700));
}

TEST(GlyphScaler, GridRoundedOffsetsByRenderMode) {
    // At 16 ppem and 1024 units per em a font unit is 1/64 pixel: an offset
    // of (25, 40) is 0.4 pixel across and 0.6 up.
    GlyphFace f;
    Bytes comp = composite_header(0, 0, 525, 540);
    component(comp, 0x0002 | 0x0004, 1, 25, 40);
    f.glyphs = {Bytes(), square_glyph(0, 0, 500), comp};
    const Font font = f.open(16);
    ASSERT_EQ(font.scale.x_scale, 0x10000);
    struct Case {
        RenderMode mode;
        std::int32_t x_min, y_min;
    };
    const Case cases[] = {{RenderMode::Gray, 25, 64}, {RenderMode::Mono, 0, 64}, {RenderMode::Lcd, 25, 64}};
    for (const Case& c : cases) {
        ScaleOptions o = native();
        o.render_mode = c.mode;
        auto s = scale(font, 2, o);
        ASSERT_TRUE(s) << s.error().display();
        EXPECT_EQ(s->control_box.x_min, c.x_min) << int(c.mode);
        EXPECT_EQ(s->control_box.y_min, c.y_min) << int(c.mode);
    }
}

TEST(GlyphScaler, PointMatchingIndexesMustBeInRange) {
    // The second component's point 0 goes onto point N of the first: N = 3
    // (the last point assembled) is fine, N = 4 is one past the end.
    auto face_with = [](int parent_point) {
        GlyphFace f;
        Bytes comp = composite_header(0, 0, 600, 600);
        component(comp, 0x0002 | 0x0020, 1, 0, 0);
        component(comp, 0x0000, 1, parent_point, 0);
        f.glyphs = {Bytes(), square_glyph(0, 0, 100), comp};
        return f.open(16);
    };
    auto fine = scale(face_with(3), 2);
    ASSERT_TRUE(fine) << fine.error().display();
    EXPECT_EQ(fine->control_box.x_max, 200);  // point 3 is (100, 0)
    auto bad = scale(face_with(4), 2);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind(), Kind::InvalidGlyphComposite);
}

// Glyph 1 a square; glyph 2 a composite of `fan` copies of glyph 1; glyph 3
// a composite of `fan` copies of glyph 2. With a font program and control
// values the default load scales it component by component.
GlyphFace fan_face(int fan) {
    GlyphFace f;
    Bytes middle = composite_header(0, 0, 100, 100);
    Bytes top = composite_header(0, 0, 100, 100);
    for (int i = 0; i < fan; ++i) {
        const std::uint16_t more = i + 1 < fan ? 0x0020 : 0;
        component(middle, 0x0002 | more, 1, 0, 0);
        component(top, 0x0002 | more, 2, 0, 0);
    }
    f.glyphs = {Bytes(), square_glyph(0, 0, 100), middle, top};
    f.tables.set("fpgm", Bytes().u8(0x00));  // SVTCA[y]
    f.tables.set("cvt ", Bytes().u16(100));
    return f;
}

TEST(GlyphScaler, HintedCompositesShareTheComponentBudget) {
    // 63 + 63 * 63 = 4032 component loads: within the budget of one outline
    // load, but the component-by-component scaling takes as many again.
    const Font wide = fan_face(63).open(12);
    ASSERT_TRUE(wide.data().load_glyph_outline_no_hinting(3));
    auto unscaled = lettrine_test::load(wide, 3, lettrine::font::load_flag::kNoScale);
    ASSERT_TRUE(unscaled) << unscaled.error().display();
    auto hinted = lettrine_test::load(wide, 3, lettrine::font::load_flag::kRender);
    ASSERT_FALSE(hinted);
    EXPECT_EQ(hinted.error().kind(), Kind::InvalidGlyphComposite);
    // A smaller fan is hinted and rendered.
    const Font narrow = fan_face(8).open(12);
    auto fine = lettrine_test::load(narrow, 3, lettrine::font::load_flag::kRender);
    ASSERT_TRUE(fine) << fine.error().display();
    ASSERT_TRUE(fine->bitmap);
    // The context's scan settings (drop-out control off) reached the flags.
    ASSERT_TRUE(fine->outline);
    EXPECT_EQ(fine->outline->flags & 8, 8);
}

}  // namespace
