// Glyph rendering speed: grey and 1-bit rendering of the outlines in a text
// file (lettrine/render/outline_text.hpp), one core, scratch reused as a
// face reuses it. bench/glyph_render_bench.py writes the outlines of the
// largest DejaVuSans glyphs at several sizes and runs this program per size.
//   bench_glyph_render_bench OUTLINES [REPEATS]
// Prints, per mode: microseconds per glyph and bitmap megapixels per second.
#include "lettrine/render.hpp"
#include "lettrine/render/outline_text.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_glyph_render_bench OUTLINES [REPEATS]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
    std::ifstream in(argv[1]);
    std::vector<lettrine::font::LoadedOutline> outlines;
    while (in) {
        auto t = lettrine::render::read_outline_text(in);
        if (!t) {
            std::fprintf(stderr, "%s\n", t.error().c_str());
            return 2;
        }
        if (!t->outline.points.empty()) outlines.push_back(std::move(t->outline));
    }
    if (outlines.empty()) return 2;
    // Glyph loading hands its outline over by move; the copies each pass
    // consumes are made before the clock starts.
    lettrine::grays::RasterScratch scratch;
    for (std::uint8_t mode : {std::uint8_t{0}, std::uint8_t{1}}) {
        std::uint64_t pixels = 0;
        auto timed_passes = [&](int passes) {
            std::vector<lettrine::font::LoadedOutline> work;
            work.reserve(outlines.size() * static_cast<std::size_t>(passes));
            for (int i = 0; i < passes; ++i) work.insert(work.end(), outlines.begin(), outlines.end());
            pixels = 0;
            const auto t0 = std::chrono::steady_clock::now();
            for (auto& o : work) {
                const std::int32_t l = o.left, b = o.bottom, t = o.top;
                auto r = lettrine::render::render_loaded_outline(std::move(o), l, b, t, mode, std::nullopt, scratch);
                if (!r) std::abort();
                pixels += std::uint64_t{r->width} * r->rows;
            }
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        };
        // Warm-up, then enough passes per timing to run for tens of milliseconds.
        const double once = std::max(timed_passes(1), 1e-9);
        const int passes = std::max(1, static_cast<int>(0.03 / once));
        double best = 1e300;
        for (int r = 0; r < repeats; ++r) best = std::min(best, timed_passes(passes) / passes);
        pixels /= static_cast<std::uint64_t>(passes);
        std::printf("%s glyphs=%zu us_per_glyph=%.3f mpx_per_s=%.1f\n", mode == 0 ? "grey" : "mono", outlines.size(),
                    best * 1e6 / static_cast<double>(outlines.size()), static_cast<double>(pixels) / best / 1e6);
    }
    return 0;
}
