// Glyph loading speed: load, hint and render every glyph of a face through
// the engine's one load entry, on one core, at 12, 24 and 48 pixels per em,
// bytecode-hinted (the default for a face with hinting programs),
// automatically hinted (FORCE_AUTOHINT) and unhinted (NO_HINTING), grey.
// No other font engine may be run, so the goals are absolute:
//   >= 50,000 glyphs/s at 24 px bytecode-hinted, >= 30,000 automatically
//   hinted, >= 150,000 unhinted.
// Also: the latency of the first glyph after opening the file (open, size
// request, first load and render), the cost of blending each mask into an
// RGB image, and a 40-character text call as the text layer makes it
// (every glyph loaded twice: once to measure, once to draw) against its
// 1 ms budget.
//   bench_glyph_load_bench [FONT] [REPEATS]
#include "lettrine/api/face.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace lettrine;
using Clock = std::chrono::steady_clock;
namespace lf = font::load_flag;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

font::Font open_at(const std::vector<std::uint8_t>& file, int px) {
    auto font = font::Font::memory_face(file, 0, static_cast<float>(px));
    if (!font) {
        std::fprintf(stderr, "open: %s\n", font.error().display().c_str());
        std::exit(1);
    }
    if (font->request_size({px * 64, px * 64, 0, 0, 0}) != font::kSizeApplied) std::exit(1);
    return std::move(*font);
}

// An RGB canvas the masks are blended into (black ink, the mask as alpha).
struct Canvas {
    static constexpr int kWidth = 1024, kHeight = 256;
    std::vector<std::uint8_t> rgb = std::vector<std::uint8_t>(kWidth * kHeight * 3, 255);
    int pen_x = 0;

    void blend(const api::GlyphBitmap& b) {
        if (b.pixel_mode != api::GlyphPixelMode::Gray) return;
        const int w = std::min<int>(static_cast<int>(b.width), kWidth);
        const int h = std::min<int>(static_cast<int>(b.rows), kHeight);
        if (pen_x + w > kWidth) pen_x = 0;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* src = b.buffer.data() + static_cast<std::size_t>(y) * b.pitch;
            std::uint8_t* dst = rgb.data() + (static_cast<std::size_t>(y) * kWidth + pen_x) * 3;
            for (int x = 0; x < w; ++x) {
                const unsigned a = src[x];
                for (int c = 0; c < 3; ++c) {
                    // dst + (0 - dst) * a / 255, rounded.
                    const unsigned d = dst[3 * x + c];
                    const unsigned t = d * (255 - a) + 128;
                    dst[3 * x + c] = static_cast<std::uint8_t>((t + (t >> 8)) >> 8);
                }
            }
        }
        pen_x += w;
    }
};

struct Pass {
    double seconds = 0;
    std::size_t glyphs = 0;
};

// Every glyph of the face loaded (and rendered) once; best of `repeats`.
Pass every_glyph(const font::Font& font, std::uint32_t flags, int repeats, Canvas* canvas) {
    const std::uint32_t count = font.data().maxp.num_glyphs;
    Pass best{1e300, count};
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = Clock::now();
        for (std::uint32_t g = 0; g < count; ++g) {
            api::GlyphTransform none;
            auto slot = api::Face::load_glyph_from_font(font, g, font::CoreLoadFlags{flags}, none);
            if (!slot) {
                std::fprintf(stderr, "glyph %u: %s\n", g, slot.error().display().c_str());
                std::exit(1);
            }
            if (canvas && slot->bitmap) canvas->blend(*slot->bitmap);
        }
        best.seconds = std::min(best.seconds, seconds_since(t0));
    }
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string path = argc > 1 ? argv[1] : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 2;
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // First glyph after opening: everything a fresh face does before its
    // first mask (font and CVT programs run, outline decoded, rendered).
    {
        double best = 1e300;
        for (int r = 0; r < repeats * 4; ++r) {
            const auto t0 = Clock::now();
            font::Font font = open_at(file, 24);
            api::GlyphTransform none;
            const std::uint32_t g = font.data().cmap.char_index(U'H').value_or(0);
            auto slot = api::Face::load_glyph_from_font(font, g, font::CoreLoadFlags{lf::kRender}, none);
            if (!slot) return 1;
            best = std::min(best, seconds_since(t0));
        }
        std::printf("first_glyph_after_open us=%.1f\n", best * 1e6);
    }

    struct Mode {
        const char* name;
        std::uint32_t flags;
        double goal_24;  // glyphs per second at 24 px
    };
    const Mode modes[] = {{"bytecode", 0, 50000}, {"autohint", lf::kForceAutohint, 30000},
                          {"unhinted", lf::kNoHinting, 150000}};
    for (const Mode& m : modes) {
        for (const int px : {12, 24, 48}) {
            font::Font font = open_at(file, px);
            const std::uint32_t flags = m.flags | lf::kRender;
            const Pass cold = every_glyph(font, flags, 1, nullptr);  // fills the face's caches
            const Pass warm = every_glyph(font, flags, repeats, nullptr);
            Canvas canvas;
            const Pass blended = every_glyph(font, flags, repeats, &canvas);
            const double rate = static_cast<double>(warm.glyphs) / warm.seconds;
            std::printf("%s px=%d glyphs=%zu glyphs_per_s=%.0f us_per_glyph=%.2f first_pass_us_per_glyph=%.2f "
                        "with_blend_us_per_glyph=%.2f",
                        m.name, px, warm.glyphs, rate, warm.seconds * 1e6 / static_cast<double>(warm.glyphs),
                        cold.seconds * 1e6 / static_cast<double>(cold.glyphs),
                        blended.seconds * 1e6 / static_cast<double>(blended.glyphs));
            if (px == 24) std::printf(" goal>=%.0f %s", m.goal_24, rate >= m.goal_24 ? "met" : "NOT MET");
            std::printf("\n");
        }
    }

    // A 40-character line at 24 px as the text layer draws it: each glyph
    // loaded once for its advance and once more to render and blend.
    {
        const std::u32string text = U"Sphinx of black quartz, judge my vow now";
        font::Font font = open_at(file, 24);
        std::vector<std::uint32_t> glyphs;
        for (const char32_t c : text) glyphs.push_back(font.data().cmap.char_index(c).value_or(0));
        Canvas canvas;
        auto line = [&] {
            std::int64_t pen = 0;
            for (const std::uint32_t g : glyphs) {
                api::GlyphTransform none;
                auto measured = api::Face::load_glyph_from_font(font, g, font::CoreLoadFlags{0}, none);
                if (!measured) std::exit(1);
                pen += measured->advance_x;
            }
            for (const std::uint32_t g : glyphs) {
                api::GlyphTransform none;
                auto drawn = api::Face::load_glyph_from_font(font, g, font::CoreLoadFlags{lf::kRender}, none);
                if (!drawn) std::exit(1);
                if (drawn->bitmap) canvas.blend(*drawn->bitmap);
            }
            return pen;
        };
        line();
        double best = 1e300;
        for (int r = 0; r < repeats * 20; ++r) {
            const auto t0 = Clock::now();
            line();
            best = std::min(best, seconds_since(t0));
        }
        std::printf("text_40_chars us=%.1f us_per_glyph=%.2f budget_us=1000 %s\n", best * 1e6,
                    best * 1e6 / static_cast<double>(text.size()), best <= 1e-3 ? "met" : "NOT MET");
    }
    return 0;
}
