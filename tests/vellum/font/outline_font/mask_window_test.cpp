// Masks cut to a window (what drawing asks for): the bytes of the whole mask
// inside the window, placed by the offset, for grey, monochrome, colour and
// stroked masks; a window that misses the mask gives an empty one.
#include "vellum/font/outline_font/text_mask.hpp"

#include "vellum/font/default_font.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

namespace of = vellum::font::outline_font;
using vellum::font::ImageFontTextOptions;

ImageFontTextOptions options_of(const char* mode, float stroke, const char* anchor) {
    ImageFontTextOptions o;
    o.draw_call = true;
    if (mode) o.mode = std::string(mode);
    if (anchor) o.anchor = std::string(anchor);
    o.stroke_width = stroke;
    o.stroke_filled = stroke != 0.0f;
    if (mode && std::string(mode) == "RGBA") o.ink = 0x00C08040;
    return o;
}

// The cut against the whole mask of the same text and options, for windows
// given at 24 px and scaled with the size, and a grid of windows `grid`
// pixels wide over the text.
void expect_cuts_of_whole(float size, std::int64_t grid = 0) {
    auto font =
        of::load_truetype_with_index(vellum::font::default_font::shared_bytes(), 0, std::nullopt, std::nullopt, size);
    ASSERT_TRUE(font);
    const std::int64_t k = static_cast<std::int64_t>(size / 24.0f);
    struct Opt {
        const char* mode;
        float stroke;
        const char* anchor;
    };
    const Opt opts[] = {{nullptr, 0.0f, nullptr}, {"1", 0.0f, "mm"}, {"RGBA", 0.0f, "rs"},
                        {nullptr, 2.5f, "ld"},    {"1", 1.0f, nullptr}, {"RGBA", 3.0f, "ma"}};
    // Windows relative to the text origin: inside, across every edge, and
    // beyond each side of the mask.
    std::vector<of::MaskWindow> windows;
    for (const of::MaskWindow& w :
         {of::MaskWindow{-100, -100, 400, 400}, of::MaskWindow{5, 3, 30, 12}, of::MaskWindow{-7, -40, 9, 4},
          of::MaskWindow{20, 10, 500, 500}, of::MaskWindow{-500, -500, 2, 2}, of::MaskWindow{300, 0, 600, 40},
          of::MaskWindow{0, -300, 50, -200}, of::MaskWindow{0, 100, 50, 200}, of::MaskWindow{-300, 0, -200, 40}}) {
        windows.push_back({w.x0 * k, w.y0 * k, w.x1 * k, w.y1 * k});
    }
    // Windows smaller than a glyph, over the whole text: most cut glyphs.
    for (std::int64_t y = -grid / 2; grid > 0 && y < 30 * k; y += 2 * grid) {
        for (std::int64_t x = -grid / 2; x < 100 * k; x += 2 * grid + grid / 2)
            windows.push_back({x, y, x + grid, y + grid});
    }
    for (const Opt& p : opts) {
        const ImageFontTextOptions o = options_of(p.mode, p.stroke, p.anchor);
        const std::size_t n = o.uses_color_mask() ? 4 : 1;
        auto whole = of::getmask2_with_options(*font, "Ag jQ", o);
        ASSERT_TRUE(whole);
        ASSERT_GT(whole->mask.width, 0);
        for (const of::MaskWindow& w : windows) {
            // Each cut by a font of its own: the glyphs rendered whole for
            // the whole mask, or for another cut, are not in its cache.
            auto cutting = of::load_truetype_with_index(vellum::font::default_font::shared_bytes(), 0, std::nullopt,
                                                        std::nullopt, size);
            ASSERT_TRUE(cutting);
            auto cut = of::getmask2_in_window(*cutting, "Ag jQ", o, w);
            ASSERT_TRUE(cut);
            const std::int64_t x0 = std::max<std::int64_t>(w.x0, whole->x), y0 = std::max<std::int64_t>(w.y0, whole->y);
            const std::int64_t x1 = std::min<std::int64_t>(w.x1, std::int64_t{whole->x} + whole->mask.width);
            const std::int64_t y1 = std::min<std::int64_t>(w.y1, std::int64_t{whole->y} + whole->mask.height);
            const std::string where = "size " + std::to_string(size) + " stroke " + std::to_string(p.stroke) +
                                      " window " + std::to_string(w.x0) + "," + std::to_string(w.y0);
            if (x1 <= x0 || y1 <= y0) {
                EXPECT_EQ(cut->mask.width * cut->mask.height, 0) << where;
                continue;
            }
            ASSERT_EQ(cut->x, x0) << where;
            ASSERT_EQ(cut->y, y0) << where;
            ASSERT_EQ(cut->mask.width, x1 - x0) << where;
            ASSERT_EQ(cut->mask.height, y1 - y0) << where;
            ASSERT_EQ(cut->mask.buffer.size(), std::size_t(cut->mask.width) * cut->mask.height * n) << where;
            for (std::int64_t y = y0; y < y1; ++y) {
                const auto* a = &whole->mask.buffer[(std::size_t(y - whole->y) * whole->mask.width +
                                                     std::size_t(x0 - whole->x)) * n];
                const auto* b = &cut->mask.buffer[std::size_t(y - y0) * cut->mask.width * n];
                EXPECT_EQ(std::memcmp(a, b, std::size_t(x1 - x0) * n), 0) << where << " row " << y;
            }
        }
    }
}

TEST(MaskWindow, CutMasksHoldTheWholeMasksBytes) { expect_cuts_of_whole(24.0f); }

TEST(MaskWindow, CutsOfLargeGlyphsRasteriseOnlyTheirPartsAndHoldTheSameBytes) {
    // At 480 px every glyph is larger than those rendered whole for a cut:
    // the glyphs crossing a window's edge are rasterised in parts.
    expect_cuts_of_whole(480.0f, 90);
}

TEST(MaskWindow, FailuresAreThoseOfTheWholeMask) {
    auto font = of::load_truetype_with_index(vellum::font::default_font::shared_bytes(), 0, std::nullopt,
                                             std::nullopt, 24.0f);
    ASSERT_TRUE(font);
    const of::MaskWindow far{100000, 100000, 100001, 100001};
    const ImageFontTextOptions bad = options_of(nullptr, 0.0f, "xx");
    auto whole = of::getmask2_with_options(*font, "A", bad);
    auto cut = of::getmask2_in_window(*font, "A", bad, far);
    ASSERT_FALSE(whole);
    ASSERT_FALSE(cut);
    EXPECT_EQ(*whole.error().text(), *cut.error().text());
    ImageFontTextOptions shaped = options_of(nullptr, 0.0f, nullptr);
    shaped.direction = "ltr";
    EXPECT_FALSE(of::getmask2_in_window(*font, "A", shaped, far));
}

}  // namespace
