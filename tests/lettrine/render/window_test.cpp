// Rendering a window of a glyph's bitmap: every pixel of the window is the
// byte the whole rendering gives, the placement is the whole bitmap's, and
// failures are the whole rendering's wherever the window lies.
#include "outline_builder.hpp"

#include "lettrine/render.hpp"

#include <gtest/gtest.h>

#include <random>

using namespace lettrine;
using lettrine_test::make_outline;
using lettrine_test::Pt;
using lettrine_test::rect;

namespace {

using Limit = std::optional<std::pair<std::uint16_t, std::uint16_t>>;

api::GlyphBitmap whole(const font::LoadedOutline& o, std::uint8_t mode, Limit limit = std::nullopt) {
    grays::RasterScratch scratch;
    auto r = render::render_loaded_outline(o, o.left, o.bottom, o.top, mode, limit, scratch);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? *r : api::GlyphBitmap{};
}

error::FontResult<render::BitmapPart> window(const font::LoadedOutline& o, std::uint8_t mode,
                                             const api::BitmapWindow& w, Limit limit = std::nullopt) {
    grays::RasterScratch scratch;
    return render::render_loaded_outline_window(o, o.left, o.bottom, o.top, mode, limit, scratch, w);
}

// Random closed contours of lines, conic and cubic arcs inside a box of
// `extent` pixels (26.6 points).
std::vector<std::vector<Pt>> random_contours(std::mt19937& rng, std::int32_t extent) {
    std::uniform_int_distribution<std::int32_t> coord(-extent * 16, extent * 64);
    std::uniform_int_distribution<int> segments(2, 7), kind(0, 2), contours(1, 3);
    std::vector<std::vector<Pt>> out;
    for (int c = contours(rng); c > 0; --c) {
        std::vector<Pt> points{{coord(rng), coord(rng), 1}};
        for (int s = segments(rng); s > 0; --s) {
            switch (kind(rng)) {
            case 0: break;
            case 1: points.push_back({coord(rng), coord(rng), 0}); break;
            default:
                points.push_back({coord(rng), coord(rng), 2});
                points.push_back({coord(rng), coord(rng), 2});
                break;
            }
            points.push_back({coord(rng), coord(rng), 1});
        }
        out.push_back(std::move(points));
    }
    return out;
}

// The part's bytes against the whole bitmap's at the cut.
void expect_part_of_whole(const api::GlyphBitmap& w, const render::BitmapPart& p, const api::BitmapWindow& asked,
                          const std::string& what) {
    EXPECT_EQ(p.whole.left, w.left) << what;
    EXPECT_EQ(p.whole.top, w.top) << what;
    EXPECT_EQ(p.whole.width, w.width) << what;
    EXPECT_EQ(p.whole.rows, w.rows) << what;
    EXPECT_EQ(p.whole.pitch, w.pitch) << what;
    EXPECT_EQ(p.whole.pixel_mode, w.pixel_mode) << what;
    EXPECT_EQ(p.whole_has_pixels, !w.buffer.empty()) << what;
    EXPECT_EQ(p.cut.whole_width, w.width) << what;
    EXPECT_EQ(p.cut.whole_rows, w.rows) << what;
    const std::int64_t x0 = std::max<std::int64_t>(asked.x0, 0), y0 = std::max<std::int64_t>(asked.y0, 0);
    const std::int64_t x1 = std::min<std::int64_t>(asked.x1, w.width), y1 = std::min<std::int64_t>(asked.y1, w.rows);
    if (x1 <= x0 || y1 <= y0 || w.buffer.empty()) {
        // Nothing is wanted: no pixel comes back.
        EXPECT_TRUE(p.part.buffer.empty()) << what;
        return;
    }
    // The part covers the window and says where it lies.
    ASSERT_LE(p.cut.x, x0) << what;
    ASSERT_LE(p.cut.y, y0) << what;
    ASSERT_GE(p.cut.x + std::int64_t{p.part.width}, x1) << what;
    ASSERT_GE(p.cut.y + std::int64_t{p.part.rows}, y1) << what;
    EXPECT_EQ(p.part.left, w.left + p.cut.x) << what;
    EXPECT_EQ(p.part.top, w.top - p.cut.y) << what;
    EXPECT_EQ(p.part.pixel_mode, w.pixel_mode) << what;
    if (w.pixel_mode == api::GlyphPixelMode::Gray) {
        // Grey parts are exactly the window.
        EXPECT_EQ(p.cut.x, x0) << what;
        EXPECT_EQ(p.cut.y, y0) << what;
        EXPECT_EQ(std::int64_t{p.part.width}, x1 - x0) << what;
        EXPECT_EQ(std::int64_t{p.part.rows}, y1 - y0) << what;
        for (std::int64_t y = 0; y < std::int64_t{p.part.rows}; ++y) {
            for (std::int64_t x = 0; x < std::int64_t{p.part.width}; ++x) {
                const std::uint8_t got = p.part.buffer[static_cast<std::size_t>(y * p.part.pitch + x)];
                const std::uint8_t want = w.buffer[static_cast<std::size_t>((y + p.cut.y) * w.pitch + (x + p.cut.x))];
                if (got != want) {
                    ADD_FAILURE() << what << " pixel (" << x + p.cut.x << ", " << y + p.cut.y << "): " << int(got)
                                  << " != " << int(want);
                    return;
                }
            }
        }
    } else {
        EXPECT_EQ(p.part.buffer, w.buffer) << what;
    }
}

// Windows inside, across every edge, covering, missing, and single pixels.
std::vector<api::BitmapWindow> windows_of(std::mt19937& rng, std::int64_t width, std::int64_t rows) {
    std::vector<api::BitmapWindow> out{{0, 0, width, rows}, {-5, -5, width + 5, rows + 5},
                                       {0, 0, 0, 0},        {width, 0, width + 10, rows},
                                       {-10, -10, 0, 0},    {0, rows, width, rows + 3}};
    std::uniform_int_distribution<std::int64_t> x(-8, width + 8), y(-8, rows + 8);
    for (int k = 0; k < 16; ++k) {
        std::int64_t a = x(rng), b = x(rng), c = y(rng), d = y(rng);
        if (a > b) std::swap(a, b);
        if (c > d) std::swap(c, d);
        out.push_back({a, c, b + 1, d + 1});
    }
    out.push_back({width / 2, rows / 2, width / 2 + 1, rows / 2 + 1});
    return out;
}

}  // namespace

TEST(RenderWindow, RandomOutlinesEveryFillRuleAndMode) {
    std::mt19937 rng(20261214);
    struct Case {
        const char* name;
        std::int32_t flags;
        std::uint8_t mode;
        std::int32_t extent;  // pixels
    };
    // Small boxes rasterise in a dense cell grid, large ones in row lists:
    // a window of a large outline takes the other store than its whole.
    const Case cases[] = {
        {"grey", 0, 0, 40},
        {"grey large", 0, 0, 300},
        {"even-odd", font::kOutlineEvenOdd, 0, 60},
        {"oversampled", font::kOutlineOverlap, 0, 50},
        {"oversampled large", font::kOutlineOverlap, 0, 200},
        {"mono", 0, 1, 60},
        {"lcd", 0, 2, 30},
    };
    for (const Case& c : cases) {
        for (int n = 0; n < 8; ++n) {
            const font::LoadedOutline o = make_outline(random_contours(rng, c.extent), c.flags);
            const api::GlyphBitmap w = whole(o, c.mode);
            for (const api::BitmapWindow& win : windows_of(rng, w.width, w.rows)) {
                const std::string what = std::string(c.name) + " outline " + std::to_string(n) + " window (" +
                                         std::to_string(win.x0) + ", " + std::to_string(win.y0) + ", " +
                                         std::to_string(win.x1) + ", " + std::to_string(win.y1) + ")";
                auto part = window(o, c.mode, win);
                ASSERT_TRUE(part.has_value()) << what << ": " << part.error().display();
                expect_part_of_whole(w, *part, win, what);
            }
        }
    }
}

TEST(RenderWindow, EmptyAndDegenerateOutlines) {
    // No points, and a box of no width: placed as the whole rendering says.
    const font::LoadedOutline none;
    const font::LoadedOutline flat = make_outline({rect(64, 64, 64, 640)});
    for (const font::LoadedOutline* o : {&none, &flat}) {
        for (std::uint8_t mode : {0, 1}) {
            const api::GlyphBitmap w = whole(*o, mode);
            auto part = window(*o, mode, {0, 0, 4, 4});
            ASSERT_TRUE(part.has_value());
            expect_part_of_whole(w, *part, {0, 0, 4, 4}, "mode " + std::to_string(mode));
        }
    }
}

TEST(RenderWindow, FailuresAreTheWholeRenderingsWhereverTheWindowLies) {
    // A contour that starts with a cubic control, an outline beyond the
    // size limit of the active size, and one beyond the coordinate range.
    const std::vector<std::vector<Pt>> bad = {{{0, 0, 2}, {640, 0, 2}, {640, 640, 1}, {0, 640, 1}}};
    const font::LoadedOutline cubic_first = make_outline(bad);
    const font::LoadedOutline cubic_first_overlap = make_outline(bad, font::kOutlineOverlap);
    const font::LoadedOutline tall = make_outline({rect(0, 0, 640, 64 * 300)});
    const font::LoadedOutline far = make_outline({rect(0, 0, 64, 64), rect(0, 0, 64 << 20, 128)});
    struct Case {
        const char* name;
        const font::LoadedOutline* outline;
        std::uint8_t mode;
        Limit limit;
    };
    const Case cases[] = {{"cubic first, grey", &cubic_first, 0, std::nullopt},
                          {"cubic first, mono", &cubic_first, 1, std::nullopt},
                          {"cubic first, oversampled", &cubic_first_overlap, 0, std::nullopt},
                          {"too tall for 20 ppem", &tall, 0, std::pair<std::uint16_t, std::uint16_t>{20, 20}},
                          {"too tall, mono", &tall, 1, std::pair<std::uint16_t, std::uint16_t>{20, 20}},
                          {"too wide", &far, 0, std::nullopt}};
    for (const Case& c : cases) {
        grays::RasterScratch scratch;
        const font::LoadedOutline& o = *c.outline;
        auto w = render::render_loaded_outline(o, o.left, o.bottom, o.top, c.mode, c.limit, scratch);
        ASSERT_FALSE(w.has_value()) << c.name;
        for (const api::BitmapWindow& win :
             {api::BitmapWindow{0, 0, 0, 0}, api::BitmapWindow{0, 0, 2, 2}, api::BitmapWindow{-100, -100, -50, -50}}) {
            auto part = window(o, c.mode, win, c.limit);
            ASSERT_FALSE(part.has_value()) << c.name;
            EXPECT_EQ(part.error().display(), w.error().display()) << c.name;
        }
    }
}

TEST(RenderWindow, BitmapNeverBuiltWholeTakesOnlyTheWindowsBytes) {
    // A square of 20,000 pixels a side: its whole bitmap passes the buffer
    // limit, so a window of it is refused like the whole when the whole may
    // be built from it later, and rendered when it never is. Near its
    // corner it is, pixel for pixel, a small square with the same corner
    // (the cells only see the edges nearby).
    const std::int32_t corner = 21;  // 26.6: a third of a pixel in
    const font::LoadedOutline big = make_outline({rect(corner, corner, corner + 64 * 20000, corner + 64 * 20000)});
    const font::LoadedOutline small = make_outline({rect(corner, corner, corner + 64 * 100, corner + 64 * 100)});
    grays::RasterScratch scratch;
    const auto refused = render::render_loaded_outline(big, big.left, big.bottom, big.top, 0, std::nullopt, scratch);
    ASSERT_FALSE(refused.has_value());
    const api::BitmapWindow inner{9000, 9000, 9007, 9003};
    auto limited = window(big, 0, inner);
    ASSERT_FALSE(limited.has_value());
    EXPECT_EQ(limited.error().display(), refused.error().display());
    auto part = render::render_loaded_outline_window(big, big.left, big.bottom, big.top, 0, std::nullopt, scratch,
                                                     inner, render::WholeBitmap::NeverBuilt);
    ASSERT_TRUE(part.has_value()) << part.error().display();
    EXPECT_EQ(part->whole.width, 20001u);
    EXPECT_EQ(part->part.buffer, std::vector<std::uint8_t>(7 * 3, 255));
    const api::GlyphBitmap reference = whole(small, 0);
    const std::int64_t rows = part->whole.rows;
    for (const api::BitmapWindow& w : {api::BitmapWindow{0, rows - 4, 6, rows}, api::BitmapWindow{-3, rows - 2, 2, rows + 5}}) {
        auto got = render::render_loaded_outline_window(big, big.left, big.bottom, big.top, 0, std::nullopt, scratch, w,
                                                        render::WholeBitmap::NeverBuilt);
        ASSERT_TRUE(got.has_value());
        // The same window seen from the small square's bottom rows.
        const api::BitmapWindow seen{w.x0, w.y0 - rows + reference.rows, w.x1, w.y1 - rows + reference.rows};
        auto want = window(small, 0, seen);
        ASSERT_TRUE(want.has_value());
        EXPECT_EQ(got->part.buffer, want->part.buffer);
        EXPECT_EQ(got->part.width, want->part.width);
        EXPECT_FALSE(got->part.buffer.empty());
    }
    // The limits of a bitmap's sides and position hold all the same.
    const font::LoadedOutline wide = make_outline({rect(0, 0, 64 * 70000, 64)});
    const font::LoadedOutline far = make_outline({rect(0, 64 * 17'000'000, 64, 64 * 17'000'001)});
    for (const font::LoadedOutline* o : {&wide, &far}) {
        auto w = render::render_loaded_outline_window(*o, o->left, o->bottom, o->top, 0, std::nullopt, scratch,
                                                      {0, 0, 2, 1}, render::WholeBitmap::NeverBuilt);
        ASSERT_FALSE(w.has_value());
        EXPECT_EQ(w.error().display(), window(*o, 0, {0, 0, 2, 1}).error().display());
    }
}
