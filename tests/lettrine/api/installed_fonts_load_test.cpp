// Every glyph of DejaVuSans, the Liberation faces, Inter moved to a bold
// weight and the Type 1 NimbusSans through the load entry in every load
// mode, rendered grey, 1-bit, LCD and vertical LCD at 9, 16, 24 and 48
// pixels: no load fails, every render has the target's pixel mode,
// grid-fitted metrics are whole pixels, and a grey bitmap sits exactly on
// the box its metrics report. Under the sanitizers a sample of
// the glyphs keeps the run short (VELLUM_FULL_FONT_RUN=1 runs them all).
#include "lettrine/api/face.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

using lettrine::api::GlyphFormat;
using lettrine::api::GlyphPixelMode;
using lettrine::api::GlyphSlot;
using lettrine::font::Font;
namespace lf = lettrine::font::load_flag;

#if defined(__SANITIZE_ADDRESS__)
// Only an AddressSanitizer build samples the glyphs, and setting VELLUM_FULL_FONT_RUN to any value
// makes getenv return non-null, so every glyph loads again.
const bool kSampled = std::getenv("VELLUM_FULL_FONT_RUN") == nullptr;
#else
const bool kSampled = false;
#endif

// One load mode. When scaled is false the glyph stays in font units and must not render. When
// grid_fitted is true, the five horizontal metrics must be whole pixels.
struct Mode {
    const char* name;
    std::uint32_t flags;
    bool scaled;      // renders when asked (not font units)
    bool grid_fitted; // whole-pixel metrics
};
// "no hinting" still scales but may leave fractional metrics. "font units" and "no recursion" are
// both treated as unscaled, so check_slot requires that they produce no bitmap at all.
const Mode kModes[] = {
    {"default", 0, true, true},
    {"forced automatic", lf::kForceAutohint, true, true},
    {"light", lf::kTargetLight, true, true},
    {"no automatic", lf::kNoAutohint, true, true},
    {"no hinting", lf::kNoHinting, true, false},
    {"font units", lf::kNoScale, false, false},
    {"no recursion", lf::kNoRecurse, false, false},
};

struct Target {
    std::uint32_t flags;
    GlyphPixelMode mode;
};
// Each entry pairs a render flag set with the pixel mode the resulting bitmap must report.
const Target kTargets[] = {
    {lf::kRender, GlyphPixelMode::Gray},
    {lf::kRender | lf::kTargetMono, GlyphPixelMode::Mono},
    {lf::kRender | lf::kTargetLcd, GlyphPixelMode::Lcd},
    {lf::kRender | lf::kTargetLcdV, GlyphPixelMode::LcdV},
};

// Returns an empty string when the slot passes, or else a short reason the caller prints with the
// glyph, size and mode. Checks run in order: unscaled slots first, then the slot format, the grid,
// whether a bitmap exists, and last the bitmap's shape.
std::string check_slot(const GlyphSlot& s, const Mode& m, const Target& t) {
    if (!m.scaled) {
        if (s.bitmap || s.format == GlyphFormat::Bitmap) return "rendered in font units";
        return {};
    }
    // A scaled load with a render flag must leave a Bitmap slot that owns its bitmap, even when
    // the bitmap pointer itself is empty.
    if (s.format != GlyphFormat::Bitmap || !s.bitmap_owned) return "not rendered";
    if (m.grid_fitted) {
        const auto& g = s.metrics;
        for (const std::int32_t v : {g.width, g.height, g.hori_bearing_x, g.hori_bearing_y, g.hori_advance}) {
            // Metrics are 26.6 fixed point with 64 units per pixel, so a width of 640 is 10 px and
            // passes, while 650 fails.
            if (v % 64 != 0) return "metrics off the pixel grid";
        }
    }
    if (!s.bitmap) {
        // Only an empty outline renders to nothing (1-bit gives one pixel).
        if (s.outline && !s.outline->points.empty()) return "no bitmap for a drawn glyph";
        return {};
    }
    const auto& b = *s.bitmap;
    if (b.pixel_mode != t.mode) return "wrong pixel mode";
    // The pitch is checked for a negative value before the cast, then the buffer must hold rows
    // times pitch bytes; for example, 16 rows at pitch 2 need at least 32.
    if (b.pitch < 0 || b.buffer.size() < std::size_t{b.rows} * static_cast<std::uint32_t>(b.pitch)) {
        return "buffer shorter than its rows";
    }
    if (s.bitmap_left != b.left || s.bitmap_top != b.top) return "slot position differs from the bitmap's";
    // An LCD bitmap's width counts subpixel samples, three per pixel, so a 5-pixel-wide glyph is
    // 15 wide.
    if (t.mode == GlyphPixelMode::Lcd && b.width % 3 != 0) return "LCD width not three samples a pixel";
    if (t.mode == GlyphPixelMode::LcdV && b.rows % 3 != 0) return "LCD_V rows not three samples a pixel";
    // Only grid-fitted grey renders compare the bitmap box to the metrics: 16 px must equal a
    // metrics width of 1024. Widening to int64 before multiplying keeps large values from
    // overflowing.
    if (t.mode == GlyphPixelMode::Gray && m.grid_fitted) {
        const auto& g = s.metrics;
        if (std::int64_t{b.width} * 64 != g.width || std::int64_t{b.rows} * 64 != g.height ||
            std::int64_t{b.left} * 64 != g.hori_bearing_x || std::int64_t{b.top} * 64 != g.hori_bearing_y) {
            return "bitmap off the box of its metrics";
        }
    }
    return {};
}

struct InstalledFont {
    const char* path;
    // 16.16 fixed point: 700 << 16 is 700.0.
    std::vector<std::int32_t> design_coords;  // 16.16; empty: the default instance
};

class InstalledFontLoads : public ::testing::TestWithParam<InstalledFont> {};

TEST_P(InstalledFontLoads, EveryGlyphEveryModeEveryTarget) {
    const std::string path = GetParam().path;
    std::ifstream in(path, std::ios::binary);
    // A missing file skips the test instead of failing it, so the suite still runs where these
    // fonts are absent.
    if (!in) GTEST_SKIP() << path << " is not installed";
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto opened = Font::memory_face(file, 0, 12);
    ASSERT_TRUE(opened) << opened.error().display();
    // The opened font is moved into a Face, its coordinates are set, and the varied font is copied
    // back into opened, so every later step loads the moved instance.
    if (!GetParam().design_coords.empty()) {
        lettrine::api::Face moved(std::move(*opened));
        auto done = moved.set_var_design_coordinates(GetParam().design_coords);
        ASSERT_TRUE(done) << done.error().display();
        ASSERT_TRUE(moved.font().data().is_varied());
        opened = moved.font();
    }
    const std::uint32_t glyphs = opened->data().maxp.num_glyphs;
    // With sampling on, glyphs 0, 41, 82 and so on load; without it, every glyph loads.
    const std::uint32_t step = kSampled ? 41 : 1;
    // A Type 1 face's glyph programs all run: the subroutines NimbusSans
    // calls only replace hints.
    if (opened->kind == lettrine::font::FaceKind::Type1) {
        // This pass is never sampled, so every glyph program must parse even under the sanitizers.
        for (std::uint32_t g = 0; g < glyphs; ++g) {
            auto program = opened->type1_glyph_program(static_cast<std::uint16_t>(g));
            ASSERT_TRUE(program) << path << " glyph " << g << ": " << program.error().display();
        }
    }
    std::size_t loads = 0;
    for (const int ppem : {9, 16, 24, 48}) {
        // Each size works on its own copy of the opened font and requests ppem × 64 in 26.6, so 9
        // px becomes 576.
        Font font = *opened;
        ASSERT_EQ(font.request_size({ppem * 64, ppem * 64, 0, 0, 0}), lettrine::font::kSizeApplied);
        for (const Mode& m : kModes) {
            for (const Target& t : kTargets) {
                // check_slot ignores the target when scaled is false, so unscaled modes run only
                // with the first (grey) target.
                if (!m.scaled && &t != &kTargets[0]) continue;  // nothing renders in font units
                for (std::uint32_t g = 0; g < glyphs; g += step) {
                    lettrine::api::GlyphTransform none;
                    auto slot = lettrine::api::Face::load_glyph_from_font(
                        font, g, lettrine::font::CoreLoadFlags{m.flags | t.flags}, none);
                    // Counts the loads so the final check can show that the loops loaded at least
                    // one glyph.
                    ++loads;
                    ASSERT_TRUE(slot) << path << " glyph " << g << " at " << ppem << " px, " << m.name << ": "
                                      << slot.error().display();
                    const std::string fault = check_slot(*slot, m, t);
                    ASSERT_TRUE(fault.empty()) << path << " glyph " << g << " at " << ppem << " px, " << m.name
                                               << ", target " << static_cast<int>(t.mode) << ": " << fault;
                }
            }
        }
    }
    // Catches a face whose glyph count is zero, which would otherwise pass without loading
    // anything.
    EXPECT_GT(loads, 0u);
}

// Each value is one installed file. Inter gets two design coordinates, 700 and -5; the others use
// the default instance.
INSTANTIATE_TEST_SUITE_P(
    Fonts, InstalledFontLoads,
    ::testing::Values(InstalledFont{"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationSans-Italic.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationSans-BoldItalic.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Bold.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationSerif-Italic.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationSerif-BoldItalic.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/liberation2/LiberationMono-BoldItalic.ttf", {}},
                      InstalledFont{"/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", {700 << 16, -5 << 16}},
                      InstalledFont{"/usr/share/fonts/X11/Type1/NimbusSans-Regular.pfb", {}}));

}  // namespace
