/*
 * Checks the grey-level rasterizer through render_loaded_outline, with outlines built in 26.6
 * units by the test outline builder (64 units per pixel). Two helpers each render with a fresh
 * RasterScratch: one expects a bitmap, the other expects an error and returns it. The tests cover
 * coverage values, the non-zero and even-odd fill rules, where conic contours start, malformed
 * tags and contour ends, and clipping. They also check area accuracy on random polygons and a
 * cubic circle, size limits in every mode, the oversampled overlap path, empty outlines and
 * scratch reuse.
 */
#include "outline_builder.hpp"

#include "lettrine/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

using namespace lettrine;
using lettrine_test::make_outline;
using lettrine_test::Pt;
using lettrine_test::rect;

namespace {

// Renders at the outline's own left, bottom and top. On failure it records the error's display
// text in the test log and returns an empty bitmap, so later comparisons still run.
api::GlyphBitmap draw(const font::LoadedOutline& o, std::uint8_t mode = 0,
                        std::optional<std::pair<std::uint16_t, std::uint16_t>> limit = std::nullopt) {
    grays::RasterScratch scratch;
    auto r = render::render_loaded_outline(o, o.left, o.bottom, o.top, mode, limit, scratch);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : api::GlyphBitmap{};
}

// The reverse of draw: the test fails if rendering succeeds. In that case it returns an
// InvalidArgument error, so a caller expecting some other kind fails its check as well.
error::FontError render_error(const font::LoadedOutline& o, std::uint8_t mode = 0,
                              std::optional<std::pair<std::uint16_t, std::uint16_t>> limit = std::nullopt) {
    grays::RasterScratch scratch;
    auto r = render::render_loaded_outline(o, o.left, o.bottom, o.top, mode, limit, scratch);
    EXPECT_FALSE(r.has_value());
    return r ? error::FontError(error::FontError::Kind::InvalidArgument) : r.error();
}

// A fully covered grey pixel adds 255, so the total divided by 255 approximates the covered area
// in pixels; 64 bits keep large bitmaps from overflowing.
std::uint64_t sum(const api::GlyphBitmap& b) { return std::accumulate(b.buffer.begin(), b.buffer.end(), std::uint64_t{0}); }

}  // namespace

TEST(GrayRender, PixelAlignedSquareIsFullInsideEmptyOutside) {
    // 640 units is 10 pixels each way, and grey mode uses one byte per pixel: pitch 10 and 100
    // bytes.
    auto bm = draw(make_outline({rect(0, 0, 640, 640)}));
    EXPECT_EQ(bm.width, 10u);
    EXPECT_EQ(bm.rows, 10u);
    EXPECT_EQ(bm.pitch, 10);
    EXPECT_EQ(bm.pixel_mode, api::GlyphPixelMode::Gray);
    EXPECT_EQ(bm.num_grays, 256);
    ASSERT_EQ(bm.buffer.size(), 100u);
    for (auto v : bm.buffer) EXPECT_EQ(v, 255);

    // Same square in a larger box (a second square far away): outside stays 0.
    auto two = draw(make_outline({rect(0, 0, 640, 640), rect(1280, 0, 1344, 64)}));
    // The box spans 0 to 1344 units, which is 21 pixels; columns 10 to 19 lie between the two
    // squares.
    ASSERT_EQ(two.width, 21u);
    for (std::uint32_t y = 0; y < two.rows; ++y)
        for (std::uint32_t x = 10; x < 20; ++x) EXPECT_EQ(two.buffer[y * two.pitch + x], 0);
}

TEST(GrayRender, OnePixelBoxAndPlacement) {
    // The corners sit at 3.25 and 3.75 px in x and 5.25 to 5.75 px in y. The box rounds outward to
    // the single pixel (3, 5), so top is 6.
    auto o = make_outline({rect(64 * 3 + 16, 64 * 5 + 16, 64 * 3 + 48, 64 * 5 + 48)});
    EXPECT_EQ(o.left, 3);
    EXPECT_EQ(o.bottom, 5);
    EXPECT_EQ(o.top, 6);
    auto bm = draw(o);
    EXPECT_EQ(bm.width, 1u);
    EXPECT_EQ(bm.pitch, 1);
    EXPECT_EQ(bm.left, 3);
    EXPECT_EQ(bm.top, 6);
    // A quarter of the pixel. Counter-clockwise contours accumulate negative
    // cover, which the non-zero rule folds with a bitwise not: -64 gives 63;
    // the clockwise contour gives 64.
    EXPECT_EQ(bm.buffer[0], 63);
    // The same square with its corners listed in the opposite order.
    auto cw = make_outline({{{64 * 3 + 16, 64 * 5 + 16}, {64 * 3 + 16, 64 * 5 + 48}, {64 * 3 + 48, 64 * 5 + 48},
                             {64 * 3 + 48, 64 * 5 + 16}}});
    EXPECT_EQ(draw(cw).buffer.at(0), 64);
}

TEST(GrayRender, FillRulesOnOverlappingSquares) {
    // Two squares overlapping in pixels 5..9 x 5..9, both counter-clockwise.
    auto nz = draw(make_outline({rect(0, 0, 640, 640), rect(320, 320, 960, 960)}));
    // The even-odd flag changes only the fill rule, so both bitmaps share one 15 by 15 box.
    auto eo = draw(make_outline({rect(0, 0, 640, 640), rect(320, 320, 960, 960)}, font::kOutlineEvenOdd));
    ASSERT_EQ(nz.width, 15u);
    for (std::uint32_t row = 0; row < 15; ++row)
        for (std::uint32_t x = 0; x < 15; ++x) {
            // Buffer rows run top down, so buffer row 0 is pixel row y = 14.
            const std::uint32_t y = 14 - row;
            // a and b say whether the pixel lies in the first or the second square. Non-zero fills
            // their union, and even-odd fills their symmetric difference.
            const bool a = x < 10 && y < 10, b = x >= 5 && y >= 5;
            const std::uint8_t n = nz.buffer[row * 15 + x], ev = eo.buffer[row * 15 + x];
            EXPECT_EQ(n, (a || b) ? 255 : 0) << x << "," << y;
            EXPECT_EQ(ev, (a != b) ? 255 : 0) << x << "," << y;
        }
}

TEST(GrayRender, ConicStartRules) {
    // Tag 1 marks an on-curve point and tag 0 a conic control, so b and d are on the curve and a
    // and c bend it.
    const Pt a{0, 640, 0}, b{640, 640, 1}, c{640, 0, 0}, d{0, 0, 1};
    // First conic, last on-curve: starts at the last point.
    auto implicit = draw(make_outline({{a, b, c, d}}));
    // Rotating d to the front states the start point explicitly; the pixels must match.
    auto explicit_ = draw(make_outline({{d, a, b, c}}));
    EXPECT_EQ(implicit.buffer, explicit_.buffer);
    // First and last conic: starts at their midpoint.
    const Pt e{0, 0, 0};
    // m is the midpoint of the trailing control e, at (0, 0), and the leading control a, at (0,
    // 640): that is (0, 320).
    const Pt m{(e.x + a.x) / 2, (e.y + a.y) / 2, 1};
    auto implicit2 = draw(make_outline({{a, b, c, Pt{320, -64, 1}, e}}));
    auto explicit2 = draw(make_outline({{m, a, b, c, Pt{320, -64, 1}, e}}));
    EXPECT_EQ(implicit2.buffer, explicit2.buffer);
    EXPECT_GT(sum(implicit2), 0u);
}

TEST(GrayRender, DegenerateAndFlatCurves) {
    // A one-point contour next to a square adds nothing.
    auto with_dot = draw(make_outline({rect(0, 0, 640, 640), {{320, 320}}}));
    auto without = draw(make_outline({rect(0, 0, 640, 640)}));
    EXPECT_EQ(with_dot.buffer, without.buffer);
    // A conic whose control lies on the chord draws the straight edge.
    auto tri_line = draw(make_outline({{{0, 0}, {640, 0}, {0, 640}}}));
    // (320, 320) is the midpoint of (640, 0) and (0, 640), so the curve coincides with the
    // hypotenuse.
    auto tri_conic = draw(make_outline({{{0, 0}, {640, 0}, {320, 320, 0}, {0, 640}}}));
    EXPECT_EQ(tri_line.buffer, tri_conic.buffer);
}

TEST(GrayRender, MalformedTagsAndContours) {
    struct Case {
        std::vector<std::vector<Pt>> contours;
        std::vector<std::int16_t> ends;  // overrides when not empty
        const char* message;
    };
    // Tag 2 marks a cubic control. A contour may not open with one, a lone cubic control before an
    // on-curve point is rejected, and a conic control may not be followed by a cubic one.
    const Case cases[] = {
        {{{{0, 0, 2}, {64, 0, 2}, {64, 64}}}, {}, "outline: contour starts with cubic"},
        {{{{0, 0}, {64, 0, 2}, {64, 64}, {0, 64}}}, {}, "outline: bad cubic tag sequence"},
        {{{{0, 0}, {64, 0, 0}, {64, 64, 2}, {0, 64, 2}}}, {}, "outline: expected conic tag"},
        {{rect(0, 0, 64, 64), rect(0, 0, 64, 64)}, {3, 3}, "outline: contour end before start"},
        {{rect(0, 0, 64, 64)}, {-2}, "outline: contour end before start"},
        {{rect(0, 0, 64, 64)}, {4}, "outline: contour end out of range"},
    };
    // Modes 0 to 3 are grey, mono, LCD and vertical LCD; every case must give the same kind and
    // message in each.
    for (const auto& c : cases)
        for (std::uint8_t mode : {0, 1, 2, 3}) {
            auto o = make_outline(c.contours);
            // Each rectangle has four points. With ends {3, 3}, the second contour ends where the
            // first does; -2 ends before index 0; 4 points past the last index, 3.
            if (!c.ends.empty()) o.contour_ends = c.ends;
            auto err = render_error(o, mode);
            EXPECT_EQ(err.kind(), error::FontError::Kind::InvalidGlyphOutline);
            EXPECT_EQ(err.message(), c.message) << "mode " << int(mode);
        }
}

TEST(GrayRender, ClippingAboveBelowAndLeft) {
    // Box forced to the 10 x 10 square; a second square lies above, one below.
    auto o = make_outline({rect(0, 0, 640, 640)});
    auto extra = make_outline({rect(0, 0, 640, 640), rect(0, 700, 640, 900), rect(0, -300, 640, -100)}, 0, false);
    // Taking the box of the lone square clips everything above 10 px and below 0, so the extra
    // squares must add nothing.
    extra.box = o.box;
    auto bm = draw(extra);
    EXPECT_EQ(bm.buffer, draw(o).buffer);
    // Geometry left of the clip box hands its cover to the first column.
    auto left = make_outline({rect(-640, 0, 320, 640)}, 0, false);
    left.box = {0, 0, 10, 10};
    auto lb = draw(left);
    for (std::uint32_t r = 0; r < 10; ++r)
        for (std::uint32_t x = 0; x < 10; ++x) EXPECT_EQ(lb.buffer[r * 10 + x], x < 5 ? 255 : 0);
}

TEST(GrayRender, RandomPolygonAreaAndFillRuleOrder) {
    // A fixed seed keeps the 60 polygons the same on every run.
    std::mt19937 rng(40);
    for (int n = 0; n < 60; ++n) {
        // A star-shaped (simple) polygon around (40, 40) px.
        std::uniform_real_distribution<double> radius(12.0, 38.0), jitter(0.0, 1.0);
        // Between 3 and 26 vertices.
        const int k = 3 + static_cast<int>(rng() % 24);
        std::vector<Pt> poly;
        for (int i = 0; i < k; ++i) {
            // The jitter moves each vertex by less than 0.8 of an angular step, so the angles keep
            // increasing and the polygon stays simple.
            const double ang = 2 * M_PI * (i + 0.8 * jitter(rng)) / k;
            const double r = radius(rng);
            poly.push_back({static_cast<std::int32_t>(std::lround((40 + r * std::cos(ang)) * 64)),
                            static_cast<std::int32_t>(std::lround((40 + r * std::sin(ang)) * 64))});
        }
        // Shoelace formula in square 26.6 units; dividing by 4096 (64 squared) converts the result
        // to square pixels.
        double area = 0;
        for (int i = 0; i < k; ++i) {
            const Pt &p = poly[i], &q = poly[(i + 1) % k];
            area += (double(p.x) * q.y - double(q.x) * p.y) / 2;
        }
        area = std::fabs(area) / 4096.0;
        const auto bm = draw(make_outline({poly}));
        const double got = double(sum(bm));
        // The tolerance is 0.5 percent of the expected total coverage.
        EXPECT_NEAR(got, area * 255, area * 255 * 0.005) << "polygon " << n;

        // Self-intersecting: even-odd never exceeds non-zero, pixel by pixel.
        std::vector<Pt> wild;
        // Random vertices anywhere in 0 to 60 px, so this contour may cross itself and the star.
        std::uniform_int_distribution<std::int32_t> coord(0, 64 * 60);
        for (int i = 0; i < k + 3; ++i) wild.push_back({coord(rng), coord(rng)});
        const auto nz = draw(make_outline({wild, poly}));
        const auto eo = draw(make_outline({wild, poly}, font::kOutlineEvenOdd));
        ASSERT_EQ(nz.buffer.size(), eo.buffer.size());
        for (std::size_t i = 0; i < nz.buffer.size(); ++i) ASSERT_LE(eo.buffer[i], nz.buffer[i]) << n << " @" << i;
    }
}

// The bitmap spans about 2 to 62 px, so the circle is entirely inside it.
TEST(GrayRender, CubicCircleArea) {
    // Four cubic quarter arcs of radius 30 px around (32, 32).
    const double r = 30 * 64, c = 32 * 64, k = 0.5522847498 * r;
    auto P = [](double x, double y, std::uint8_t t) {
        return Pt{static_cast<std::int32_t>(std::lround(x)), static_cast<std::int32_t>(std::lround(y)), t};
    };
    // On-curve points at the four compass points, with two cubic controls (tag 2) between each
    // pair.
    std::vector<Pt> circle = {
        P(c + r, c, 1), P(c + r, c + k, 2), P(c + k, c + r, 2), P(c, c + r, 1), P(c - k, c + r, 2),
        P(c - r, c + k, 2), P(c - r, c, 1), P(c - r, c - k, 2), P(c - k, c - r, 2), P(c, c - r, 1),
        P(c + k, c - r, 2), P(c + r, c - k, 2),
    };
    const auto bm = draw(make_outline({circle}));
    // π times 30 squared is about 2827 square pixels, times 255 gives about 721,000.
    const double want = M_PI * 30 * 30 * 255;
    EXPECT_NEAR(double(sum(bm)), want, want * 0.005);
}

TEST(GrayRender, SizeLimits) {
    // A ppem limit of 12 allows ten times 12 pixels.
    auto w120 = make_outline({rect(0, 0, 120 * 64, 64)});
    auto w121 = make_outline({rect(0, 0, 121 * 64, 64)});
    EXPECT_EQ(draw(w120, 0, std::pair<std::uint16_t, std::uint16_t>{12, 12}).width, 120u);
    EXPECT_EQ(render_error(w121, 0, std::pair<std::uint16_t, std::uint16_t>{12, 12}).kind(),
              error::FontError::Kind::RasterizerBufferOverflow);
    // Without a limit: 65,535 wide passes the size check, 65,536 does not,
    // and a buffer above 268,435,456 bytes is refused in every mode.
    auto huge = make_outline({rect(0, 0, 65536 * 64, 64)});
    for (std::uint8_t mode : {0, 1, 2, 3})
        EXPECT_EQ(render_error(huge, mode).kind(), error::FontError::Kind::RasterizerBufferOverflow);
    // 60,000 by 60,000 pixels is 3.6 billion bytes in grey mode, far above the 268,435,456-byte
    // cap.
    auto square = make_outline({rect(0, 0, 60000 * 64, 60000 * 64)});
    for (std::uint8_t mode : {0, 1, 2, 3})
        EXPECT_EQ(render_error(square, mode).kind(), error::FontError::Kind::RasterizerBufferOverflow);
    // LCD mode triples the width, so 30,000 pixels become more than 90,000 columns; grey mode
    // keeps 30,000.
    auto lcd_wide = make_outline({rect(0, 0, 30000 * 64, 64)});
    EXPECT_EQ(render_error(lcd_wide, 2).kind(), error::FontError::Kind::RasterizerBufferOverflow);
    EXPECT_EQ(draw(lcd_wide, 0).width, 30000u);
    // Placement out of range.
    auto far = make_outline({rect(0, 0, 64, 64)});
    grays::RasterScratch scratch;
    // These three left positions bracket the accepted placement range near 2^24 = 16,777,216 for a
    // one-pixel-wide box.
    EXPECT_FALSE(render::render_loaded_outline(far, -16'777'217, 0, 1, 0, std::nullopt, scratch));
    EXPECT_FALSE(render::render_loaded_outline(far, 16'777'215, 0, 1, 0, std::nullopt, scratch));
    EXPECT_TRUE(render::render_loaded_outline(far, 16'777'214, 0, 1, 0, std::nullopt, scratch));
    // Huge point coordinates are refused before anything is allocated.
    auto wild = make_outline({rect(0, 0, 64, 64)});
    // points[1] is a corner of the rectangle, and 0x7FFFFFFF is the largest int32 value.
    wild.points[1].x = 0x7FFFFFFF;
    for (std::uint8_t mode : {0, 1, 2, 3})
        EXPECT_EQ(render_error(wild, mode).kind(), error::FontError::Kind::RasterizerBufferOverflow);
}

TEST(GrayRender, OversampledOverlapPath) {
    // The overlap flag selects the oversampled path, which must fill the same union as non-zero.
    auto sq = make_outline({rect(0, 0, 640, 640), rect(320, 320, 960, 960)}, font::kOutlineOverlap);
    auto bm = draw(sq);
    ASSERT_EQ(bm.width, 15u);
    for (std::uint32_t row = 0; row < 15; ++row)
        for (std::uint32_t x = 0; x < 15; ++x) {
            const std::uint32_t y = 14 - row;
            const bool in = (x < 10 && y < 10) || (x >= 5 && y >= 5);
            EXPECT_EQ(bm.buffer[row * 15 + x], in ? 255 : 0);
        }
    // Half-covered pixels: 8 sub-samples of 255 each give 8 * 16 = 128.
    auto half = draw(make_outline({rect(0, 0, 32, 64)}, font::kOutlineOverlap), 0);
    EXPECT_EQ(half.buffer.at(0), 128);
    // The oversampled path accepts 8191 pixels and refuses 8192, a much lower width limit than the
    // plain path's 65,535.
    auto w8191 = make_outline({rect(0, 0, 8191 * 64, 64)}, font::kOutlineOverlap);
    auto w8192 = make_outline({rect(0, 0, 8192 * 64, 64)}, font::kOutlineOverlap);
    EXPECT_EQ(draw(w8191).width, 8191u);
    EXPECT_EQ(render_error(w8192).kind(), error::FontError::Kind::RasterizerBufferOverflow);
}

TEST(GrayRender, OversampledPathKeepsFarPointsExactOrRefusesThem) {
    // Unplaced records whose conic lenses pass through far-away points: the
    // 10 x 10 box lies inside the first lens and outside the second. The
    // four-times scaled points must still fit the 32.32 conic stepping, so
    // the oversampled path admits points below 2^27 and refuses the rest
    // rather than stepping along wrapped coordinates.
    auto lens = [](std::int32_t b, bool inside, std::int32_t flags) {
        // The inside lens has on-curve corners at (-b, -b) and (b, b) and conic controls at the
        // other two corners. The outside one has a single on-curve point at (b, b - 64) between
        // two controls.
        auto o = inside ? make_outline({{{-b, -b, 1}, {-b, b, 0}, {b, b, 1}, {b, -b, 0}}}, flags, false)
                        : make_outline({{{-b, -b, 0}, {b, b - 64, 1}, {b, -b, 0}}}, flags, false);
        o.box = {0, 0, 10, 10};
        o.left = 0;
        o.bottom = 0;
        o.top = 10;
        return o;
    };
    for (bool inside : {true, false}) {
        const std::vector<std::uint8_t> want(100, inside ? 255 : 0);
        for (std::int32_t flags : {0, font::kOutlineOverlap})
            EXPECT_EQ(draw(lens((1 << 27) - 64, inside, flags)).buffer, want) << inside << flags;
        EXPECT_EQ(draw(lens((1 << 29) - 64, inside, 0)).buffer, want) << inside;
        for (std::int32_t b : {1 << 27, (1 << 29) - 64})
            EXPECT_EQ(render_error(lens(b, inside, font::kOutlineOverlap)).kind(),
                      error::FontError::Kind::RasterizerBufferOverflow);
    }
}

TEST(GrayRender, EmptyOutlinesPerMode) {
    font::LoadedOutline empty;
    grays::RasterScratch scratch;
    // An empty outline in grey mode keeps the left and top it was given and has no buffer.
    auto g = render::render_loaded_outline(empty, 7, 2, 9, 0, std::nullopt, scratch);
    ASSERT_TRUE(g);
    EXPECT_TRUE(g->buffer.empty());
    EXPECT_EQ(g->left, 7);
    EXPECT_EQ(g->top, 9);
    EXPECT_EQ(g->pixel_mode, api::GlyphPixelMode::Gray);
    // Mode 9 behaves like mono here: a one-pixel bitmap with a 2-byte row, placed at left 0 and
    // top 1.
    for (std::uint8_t mode : {1, 9}) {
        auto m = render::render_loaded_outline(empty, 7, 2, 9, mode, std::nullopt, scratch);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->buffer, std::vector<std::uint8_t>(2, 0));
        EXPECT_EQ(m->width, 1u);
        EXPECT_EQ(m->rows, 1u);
        EXPECT_EQ(m->pitch, 2);
        EXPECT_EQ(m->left, 0);
        EXPECT_EQ(m->top, 1);
        EXPECT_EQ(m->pixel_mode, api::GlyphPixelMode::Mono);
    }
    // The LCD modes give an empty buffer with left and top reset to 0.
    for (auto [mode, pm] : {std::pair{2, api::GlyphPixelMode::Lcd}, std::pair{3, api::GlyphPixelMode::LcdV}}) {
        auto l = render::render_loaded_outline(empty, 7, 2, 9, static_cast<std::uint8_t>(mode), std::nullopt, scratch);
        ASSERT_TRUE(l);
        EXPECT_TRUE(l->buffer.empty());
        EXPECT_EQ(l->left, 0);
        EXPECT_EQ(l->top, 0);
        EXPECT_EQ(l->pixel_mode, pm);
    }
    // Zero contours with points is empty too; a zero-width box is an empty grey bitmap.
    auto no_contours = make_outline({rect(0, 0, 64, 64)});
    // The points stay, but with no contours the outline renders as empty.
    no_contours.contour_count = 0;
    EXPECT_TRUE(draw(no_contours).buffer.empty());
    // Both points lie on y = 0, so the box has no height.
    auto flat = make_outline({{{0, 0}, {640, 0}}});
    auto fb = draw(flat);
    EXPECT_TRUE(fb.buffer.empty());
    EXPECT_EQ(fb.left, 0);
}

TEST(GrayRender, ScratchIsReusedAcrossRenders) {
    grays::RasterScratch scratch;
    auto big = make_outline({rect(0, 0, 64 * 50, 64 * 50)});
    auto small = make_outline({{{0, 0}, {640, 100}, {300, 640}}});
    // Renders the small triangle, then a 50 by 50 square that enlarges the scratch, then the
    // triangle again; the second result must not carry leftovers from the square.
    auto s1 = render::render_loaded_outline(small, 0, 0, 10, 0, std::nullopt, scratch);
    ASSERT_TRUE(render::render_loaded_outline(big, 0, 0, 50, 0, std::nullopt, scratch));
    auto s2 = render::render_loaded_outline(small, 0, 0, 10, 0, std::nullopt, scratch);
    ASSERT_TRUE(s1 && s2);
    EXPECT_EQ(s1->buffer, s2->buffer);
    // The scratch keeps the row storage it grew for the 50-row render.
    EXPECT_GE(scratch.rows.size(), 50u);
}
