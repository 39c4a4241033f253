#include "outline_builder.hpp"

#include "lettrine/render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace lettrine;
using lettrine_test::make_outline;
using lettrine_test::Pt;
using lettrine_test::rect;

namespace {

api::GlyphBitmap draw_mono(const font::LoadedOutline& o, std::uint8_t mode = 1) {
    grays::RasterScratch scratch;
    auto r = render::render_loaded_outline(o, o.left, o.bottom, o.top, mode, std::nullopt, scratch);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : api::GlyphBitmap{};
}

bool bit(const api::GlyphBitmap& b, std::uint32_t x, std::uint32_t row) {
    return b.buffer[row * b.pitch + x / 8] & (0x80 >> (x & 7));
}

std::vector<bool> column(const api::GlyphBitmap& b, std::uint32_t x) {
    std::vector<bool> c;
    for (std::uint32_t r = 0; r < b.rows; ++r) c.push_back(bit(b, x, r));
    return c;
}

}  // namespace

TEST(MonoRender, SquareFillsWholePixelsAndPadsRowsToWords) {
    auto bm = draw_mono(make_outline({rect(0, 0, 640, 640)}));
    EXPECT_EQ(bm.width, 10u);
    EXPECT_EQ(bm.rows, 10u);
    EXPECT_EQ(bm.pitch, 2);
    EXPECT_EQ(bm.pixel_mode, api::GlyphPixelMode::Mono);
    for (std::uint32_t r = 0; r < 10; ++r) {
        EXPECT_EQ(bm.buffer[r * 2], 0xFF);
        EXPECT_EQ(bm.buffer[r * 2 + 1], 0xC0);
    }
}

TEST(MonoRender, PitchIsWholeSixteenBitWords) {
    const std::pair<int, int> cases[] = {{1, 2}, {9, 2}, {16, 2}, {17, 4}, {32, 4}, {33, 6}};
    for (auto [w, pitch] : cases) {
        auto bm = draw_mono(make_outline({rect(0, 0, w * 64, 64)}));
        EXPECT_EQ(bm.width, static_cast<std::uint32_t>(w));
        EXPECT_EQ(bm.pitch, pitch) << w;
        EXPECT_EQ(bm.buffer.size(), static_cast<std::size_t>(pitch));
    }
}

TEST(MonoRender, ThinBarKeptByDropoutControl) {
    // x = 100..110 in 26.6: no pixel centre inside, box rounds to one column.
    auto bar = make_outline({rect(100, 0, 110, 640)}, 0, false);
    auto bm = draw_mono(bar);
    EXPECT_EQ(bm.width, 1u);
    EXPECT_EQ(bm.rows, 10u);
    EXPECT_EQ(bm.left, 1);
    EXPECT_EQ(bm.top, 10);
    // Inner rows set; the one-scanline stubs at both ends are left out.
    const std::vector<bool> inner = {false, true, true, true, true, true, true, true, true, false};
    EXPECT_EQ(column(bm, 0), inner);
    // Drop-out control off: nothing.
    bar.flags = font::kOutlineIgnoreDropouts;
    EXPECT_EQ(column(draw_mono(bar), 0), std::vector<bool>(10, false));
    // Including stubs (0x20) keeps the end rows too.
    bar.flags = font::kOutlineIncludeStubs;
    EXPECT_EQ(column(draw_mono(bar), 0), std::vector<bool>(10, true));
    // Smart drop-out control (0x10) picks the same column for this bar, and
    // keeps the stubs out unless 0x20 is set too.
    bar.flags = font::kOutlineSmartDropouts;
    EXPECT_EQ(column(draw_mono(bar), 0), inner);
    bar.flags = font::kOutlineSmartDropouts | font::kOutlineIncludeStubs;
    EXPECT_EQ(column(draw_mono(bar), 0), std::vector<bool>(10, true));
    // A per-contour mode overrides the outline's flags.
    bar.flags = 0;
    bar.contour_modes = {2};
    EXPECT_EQ(column(draw_mono(bar), 0), std::vector<bool>(10, false));
}

TEST(MonoRender, ZeroHeightBoxGrowsByOneRow) {
    auto o = make_outline({rect(0, 10, 640, 20)}, 0, false);
    auto bm = draw_mono(o);
    EXPECT_EQ(bm.rows, 1u);
    EXPECT_EQ(bm.top, 1);
    // Zero width in x rounds the other way when the fractions say so.
    auto narrow = make_outline({rect(100, 0, 110, 640)}, 0, false);
    EXPECT_EQ(draw_mono(narrow).left, 1);
    auto narrow2 = make_outline({rect(20, 0, 30, 640)}, 0, false);  // (20+31)&63 + 30 = 81 >= 31: right grows
    EXPECT_EQ(draw_mono(narrow2).left, 0);
    EXPECT_EQ(draw_mono(narrow2).width, 1u);
}

TEST(MonoRender, HorizontalSweepSetsSpanEndsOnPixelCentres) {
    // An out-and-back sliver along the centre line of row 0.
    auto sliver = make_outline({{{0, 32}, {640, 32}}}, 0, false);
    auto both = draw_mono(sliver);
    ASSERT_EQ(both.rows, 1u);
    ASSERT_EQ(both.width, 10u);
    for (std::uint32_t x = 0; x < 10; ++x) EXPECT_TRUE(bit(both, x, 0)) << x;
    sliver.flags = font::kOutlineSinglePass;
    auto one = draw_mono(sliver);
    for (std::uint32_t x = 0; x < 10; ++x) EXPECT_FALSE(bit(one, x, 0)) << x;
}

TEST(MonoRender, PrecisionsAgreeOnPixelAlignedShapes) {
    auto low = draw_mono(make_outline({rect(0, 0, 640, 640), rect(1280, 64, 1600, 320)}));
    auto high = draw_mono(make_outline({rect(0, 0, 640, 640), rect(1280, 64, 1600, 320)}, font::kOutlineHighPrecision));
    EXPECT_EQ(low.buffer, high.buffer);
}

TEST(MonoRender, AgreesWithCoverageOnRandomPolygons) {
    // Without drop-out control a set pixel has its centre inside the outline:
    // a fully covered grey pixel is set, an uncovered one is clear. The
    // polygons are star-shaped (simple), with some conic controls.
    std::mt19937 rng(1503);
    std::uniform_real_distribution<double> radius(3.0, 20.0), unit(0.0, 1.0);
    for (int n = 0; n < 80; ++n) {
        std::vector<Pt> poly;
        const int k = 3 + n % 13;
        for (int i = 0; i < k; ++i) {
            const double ang = 2 * M_PI * (i + 0.7 * unit(rng)) / k, r = radius(rng);
            poly.push_back({static_cast<std::int32_t>(std::lround((21 + r * std::cos(ang)) * 64)),
                            static_cast<std::int32_t>(std::lround((21 + r * std::sin(ang)) * 64)),
                            static_cast<std::uint8_t>(i && rng() % 3 == 0 ? 0 : 1)});
        }
        const std::int32_t flags = font::kOutlineIgnoreDropouts | (n % 2 ? font::kOutlineSinglePass : 0);
        auto o = make_outline({poly}, flags);
        auto grey = draw_mono(o, 0);
        auto mono = draw_mono(o, 1);
        for (std::uint32_t r = 0; r < mono.rows; ++r)
            for (std::uint32_t x = 0; x < mono.width; ++x) {
                const std::int64_t gx = std::int64_t{mono.left} + x - grey.left;
                const std::int64_t gr = std::int64_t{grey.top} - mono.top + r;
                std::uint8_t g = 0;
                if (gx >= 0 && gx < grey.width && gr >= 0 && gr < grey.rows) g = grey.buffer[gr * grey.pitch + gx];
                if (g == 255) {
                    EXPECT_TRUE(bit(mono, x, r)) << n << " " << x << "," << r;
                } else if (g == 0) {
                    EXPECT_FALSE(bit(mono, x, r)) << n << " " << x << "," << r;
                }
            }
    }
}
