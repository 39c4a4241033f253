#include "vellum/font/outline_font/stroke_mask.hpp"

#include "lettrine/ffi/handles/stroker.hpp"
#include "vellum/font/default_font.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

namespace lt = lettrine::ffi::handles;
using vellum::font::outline_font::empty_stroked_mask;
using vellum::font::outline_font::MaskWindow;
using vellum::font::outline_font::outside_border;
using vellum::font::outline_font::stroke_outline;
using vellum::font::outline_font::stroke_radius;
using vellum::font::outline_font::stroked_mask_from_run_with_start;

// A closed square contour from (0, 0) with side `side`, walked clockwise
// (up the left edge first, as TrueType outer contours run) or the other way.
lt::LT_Outline square(std::int64_t side, bool clockwise, std::int64_t at = 0) {
    lt::LT_Outline o;
    if (clockwise) {
        o.points = {{at, 0}, {at, side}, {at + side, side}, {at + side, 0}};
    } else {
        o.points = {{at, 0}, {at + side, 0}, {at + side, side}, {at, side}};
    }
    o.tags = {1, 1, 1, 1};
    o.contours = {3};
    o.flags = 0;
    return o;
}

auto default_font_at_20() {
    return vellum::font::outline_font::load_truetype_with_index(vellum::font::default_font::shared_bytes(), 0,
                                                                std::nullopt, std::nullopt, 20.0f);
}

TEST(StrokeMaskRadius, RoundsHalvesAwayFromZero) {
    EXPECT_EQ(stroke_radius(0.3f), 19);  // 19.2
    EXPECT_EQ(stroke_radius(0.5f), 32);
    EXPECT_EQ(stroke_radius(1.5f), 96);
    EXPECT_EQ(stroke_radius(0.0078125f), 1);  // 0.5 exactly
    EXPECT_EQ(stroke_radius(std::numeric_limits<float>::infinity()), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(stroke_radius(std::nanf("")), 0);
}

TEST(StrokeMaskBorder, ChosenByOrientation) {
    // Clockwise (TrueType) outlines give the negative total: border 0.
    EXPECT_EQ(outside_border(square(640, true)), 0u);
    EXPECT_EQ(outside_border(square(640, false)), 1u);
    // Large coordinates are shifted before the products; the sign holds.
    EXPECT_EQ(outside_border(square(0xFFFFFF, true)), 0u);
    EXPECT_EQ(outside_border(square(0xFFFFFF, false)), 1u);
}

TEST(StrokeMaskBorder, DegenerateOutlines) {
    EXPECT_EQ(outside_border(lt::LT_Outline{}), 0u);  // no points
    lt::LT_Outline flat;
    flat.points = {{0, 0}, {640, 0}};
    flat.tags = {1, 1};
    flat.contours = {1};
    EXPECT_EQ(outside_border(flat), 1u);  // collapsed box
    EXPECT_EQ(outside_border(square(0x1000001, true)), 1u);  // beyond the measured range
    lt::LT_Outline bad = square(640, true);
    bad.contours = {7};  // past the points
    EXPECT_EQ(outside_border(bad), 1u);
    lt::LT_Outline backwards = square(640, true);
    backwards.contours = {3, 1};
    EXPECT_EQ(outside_border(backwards), 1u);
}

TEST(StrokeMaskBorder, SumsEveryContour) {
    // A small anticlockwise contour does not outweigh a large clockwise one.
    lt::LT_Outline o = square(6400, true);
    const lt::LT_Outline hole = square(64, false, 100);
    o.points.insert(o.points.end(), hole.points.begin(), hole.points.end());
    o.tags.insert(o.tags.end(), hole.tags.begin(), hole.tags.end());
    o.contours = {3, 7};
    EXPECT_EQ(outside_border(o), 0u);
}

// The glyph outline the engine holds a stroke for (an "A" at 24 px).
lt::LT_Outline fixture_glyph() {
    lt::LT_Outline o;
    o.points = {{525, 990}, {320, 384}, {731, 384}, {440, 1152}, {611, 1152}, {1038, 0},
                {881, 0},   {779, 256}, {274, 256}, {172, 0},    {12, 0}};
    o.tags = {0x3D, 0x19, 0x09, 0x19, 0x09, 0x19, 0x09, 0x19, 0x09, 0x19, 0x09};
    o.contours = {2, 10};
    o.flags = 0;
    return o;
}

struct Stroker {
    explicit Stroker(std::int64_t radius) : handle(lt::LT_Stroker_Create()) {
        lt::LT_Stroker_Configure(handle, radius, 1, 0, 0x10000);
    }
    ~Stroker() { lt::LT_Stroker_Done(handle); }
    lt::LT_Stroker handle;
};

TEST(StrokeMaskFixture, HeldStrokeServesTheFixturePair) {
    const lt::LT_Outline held = lt::stroked_dejavu_glyph36_outline();
    ASSERT_EQ(held.points.size(), 70u);
    Stroker fixture(96);
    // Filled: the held stroke's first two contours, the glyph's outside.
    auto filled = stroke_outline(fixture.handle, fixture_glyph(), {1024, 0}, true);
    ASSERT_TRUE(filled);
    EXPECT_EQ(filled->points, std::vector<lt::LT_Vector>(held.points.begin(), held.points.begin() + 35));
    EXPECT_EQ(filled->tags, std::vector<std::uint8_t>(held.tags.begin(), held.tags.begin() + 35));
    EXPECT_EQ(filled->contours, (std::vector<std::uint16_t>{2, 34}));
    // A band: the whole held stroke, for a glyph advancing 16 pixels only.
    auto band = stroke_outline(fixture.handle, fixture_glyph(), {1024, 0}, false);
    ASSERT_TRUE(band);
    EXPECT_EQ(band->points, held.points);
    EXPECT_EQ(band->contours, held.contours);
    // Stroked by the stroker itself (another advance), the outline comes out
    // exactly as held.
    auto other_advance = stroke_outline(fixture.handle, fixture_glyph(), {1088, 0}, false);
    ASSERT_TRUE(other_advance);
    EXPECT_EQ(other_advance->points, held.points);
    EXPECT_EQ(other_advance->contours, held.contours);
    // Another radius gives another stroke.
    Stroker other(95);
    auto computed = stroke_outline(other.handle, fixture_glyph(), {1024, 0}, true);
    ASSERT_TRUE(computed);
    EXPECT_NE(computed->points, filled->points);
    EXPECT_EQ(computed->contours.size(), 2u);
}

TEST(StrokeMaskOutline, MalformedContourIsInvalidOutline) {
    Stroker s(64);
    lt::LT_Outline o = square(640, true);
    o.tags[0] = 2;  // a contour may not start with a cubic control
    auto r = stroke_outline(s.handle, o, {640, 0}, false);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), 0x14);
}

TEST(StrokeMaskEmpty, SquareOfTwiceTheWidth) {
    struct Case {
        float width;
        std::int32_t side;
    };
    for (const Case c : {Case{1.5f, 3}, Case{-0.4f, 0}, Case{0.2f, 1}, Case{2.0f, 4}}) {
        auto m = empty_stroked_mask(c.width);
        ASSERT_TRUE(m) << c.width;
        EXPECT_EQ(m->width, c.side);
        EXPECT_EQ(m->height, c.side);
        EXPECT_EQ(m->buffer, std::vector<std::uint8_t>(std::size_t(c.side) * c.side, 0));
    }
}

TEST(StrokeMaskEmpty, RefusedSizes) {
    auto negative = empty_stroked_mask(-1.0f);
    ASSERT_FALSE(negative);
    EXPECT_EQ(negative.error().to_string(), "bad image size");
    // 40,000 x 40,000 pixels is refused by the pixel limit before
    // allocation; a window of it is what is allocated, and only that.
    auto huge = empty_stroked_mask(20000.0f);
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().to_string().find("image size 1600000000 exceeds MAX_PIXELS"), std::string::npos);
    const MaskWindow small{39990, -5, 40010, 3};
    auto cut = empty_stroked_mask(20000.0f, &small);
    ASSERT_TRUE(cut) << cut.error().to_string();
    EXPECT_EQ(cut->width, 10);
    EXPECT_EQ(cut->height, 3);
    EXPECT_EQ(cut->cut_x, 39990);
    EXPECT_EQ(cut->buffer, std::vector<std::uint8_t>(30, 0));
    // Past the widest stroke, either way, window or not.
    for (const float width : {32767.5f, -40000.0f, 1e9f, -1e30f}) {
        for (const MaskWindow* window : {static_cast<const MaskWindow*>(nullptr), &small}) {
            auto wide = empty_stroked_mask(width, window);
            ASSERT_FALSE(wide) << width;
            EXPECT_EQ(wide.error().to_string(), "stroke_width must be between -32767 and 32767") << width;
        }
    }
    EXPECT_TRUE(empty_stroked_mask(32767.0f, &small));
}

TEST(StrokeMaskRun, StartGrowsTheMaskAndFarStartIsRefused) {
    auto font = default_font_at_20();
    ASSERT_TRUE(font);
    auto at_zero = stroked_mask_from_run_with_start(*font, "Ab", 0, 1.0f, false, 0.0, 0.0);
    ASSERT_TRUE(at_zero);
    EXPECT_GT(std::count(at_zero->buffer.begin(), at_zero->buffer.end(), std::uint8_t{255}), 0);
    // ceil(0.5) = 1 column more; the ink moves half a pixel right.
    auto half = stroked_mask_from_run_with_start(*font, "Ab", 0, 1.0f, false, 0.5, 0.0);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->width, at_zero->width + 1);
    EXPECT_EQ(half->height, at_zero->height);
    auto far = stroked_mask_from_run_with_start(*font, "Ab", 0, 1.0f, false, -1000.0, 0.0);
    ASSERT_FALSE(far);
    EXPECT_EQ(far.error().to_string(), "bad image size");
}

TEST(StrokeMaskRun, AStrokePastThePixelLimitDrawsWhereItLands) {
    // Filled by 9,000 pixels, "Ab" makes a mask of about 18,040 pixels a
    // side, past the limit; cut to windows, each is rendered only there, and
    // two overlapping windows hold the same bytes where they overlap (a
    // fault in placing a part would shift one against the other).
    auto font = default_font_at_20();
    ASSERT_TRUE(font);
    auto whole = stroked_mask_from_run_with_start(*font, "Ab", 0, 9000.0f, true, 0.0, 0.0);
    ASSERT_FALSE(whole);
    EXPECT_NE(whole.error().to_string().find("exceeds MAX_PIXELS"), std::string::npos);
    // Across the grown glyphs' round top-left corner, about 45 degrees
    // round it from the baseline's left end.
    const MaskWindow a{2610, 2620, 2670, 2680}, b{2630, 2640, 2690, 2700};
    auto ma = stroked_mask_from_run_with_start(*font, "Ab", 0, 9000.0f, true, 0.0, 0.0, &a);
    auto mb = stroked_mask_from_run_with_start(*font, "Ab", 0, 9000.0f, true, 0.0, 0.0, &b);
    ASSERT_TRUE(ma) << ma.error().to_string();
    ASSERT_TRUE(mb) << mb.error().to_string();
    ASSERT_EQ(ma->cut_x, 2610);
    ASSERT_EQ(ma->width, 60);
    ASSERT_EQ(mb->height, 60);
    int compared = 0;
    for (std::int64_t y = 2640; y < 2680; ++y) {
        for (std::int64_t x = 2630; x < 2670; ++x) {
            const std::uint8_t va = ma->buffer[std::size_t((y - ma->cut_y) * ma->width + (x - ma->cut_x))];
            const std::uint8_t vb = mb->buffer[std::size_t((y - mb->cut_y) * mb->width + (x - mb->cut_x))];
            ASSERT_EQ(va, vb) << x << ", " << y;
            ++compared;
        }
    }
    EXPECT_EQ(compared, 40 * 40);
    // The edge is in it: ink, no ink and the edge's grey.
    const auto& bytes = ma->buffer;
    EXPECT_NE(std::find(bytes.begin(), bytes.end(), std::uint8_t{0}), bytes.end());
    EXPECT_NE(std::find(bytes.begin(), bytes.end(), std::uint8_t{255}), bytes.end());
    EXPECT_NE(std::find_if(bytes.begin(), bytes.end(), [](std::uint8_t v) { return v != 0 && v != 255; }),
              bytes.end());
}

TEST(StrokeMaskRun, AGlyphTooWideToStrokeFailsAlikeWhereverItLands) {
    // 32,767 pixels is taken, but no glyph stroked so wide fits a bitmap:
    // the whole mask (past the pixel limit too) and every cut of it fail
    // with the renderer's refusal, the glyph checked where it is not drawn.
    auto font = default_font_at_20();
    ASSERT_TRUE(font);
    auto whole = stroked_mask_from_run_with_start(*font, "A", 0, 32767.0f, false, 0.0, 0.0);
    ASSERT_FALSE(whole);
    EXPECT_EQ(whole.error().to_string(), "raster overflow");
    for (const MaskWindow w : {MaskWindow{32760, 32760, 32800, 32800}, MaskWindow{-500, -500, -400, -400},
                               MaskWindow{0, 0, 1 << 20, 1 << 20}}) {
        auto cut = stroked_mask_from_run_with_start(*font, "A", 0, 32767.0f, false, 0.0, 0.0, &w);
        ASSERT_FALSE(cut) << w.x0;
        EXPECT_EQ(cut.error().to_string(), whole.error().to_string()) << w.x0;
    }
}

}  // namespace
