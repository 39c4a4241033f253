// Glyph-to-style coverage of the automatic hinter on one face: every code
// point of the 59 styles' ranges looked up once (about 135,000, most of
// them in the CJK ranges).
//   bench_autohint_coverage_bench FONT [REPEATS]
// Prints the glyph count and the best time of one coverage build in ms.
#include "lettrine/autohint/globals.hpp"
#include "lettrine/font/font_face.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_autohint_coverage_bench FONT [REPEATS]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 9;
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto font = lettrine::font::Font::memory_face(bytes, 0, 12.0f);
    if (!font) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    double best = 1e300;
    for (int r = 0; r < repeats + 1; ++r) {
        // A fresh record each time, as a face rebuilds it after a size change.
        lettrine::autohint::globals::FaceGlobals g(font->autohint_globals->font_data, false);
        const auto t0 = std::chrono::steady_clock::now();
        g.ensure_coverage();
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (r > 0) best = std::min(best, t);  // the first run warms the caches
    }
    std::printf("glyphs=%u coverage_ms=%.3f\n", static_cast<unsigned>(font->autohint_globals->glyph_count), best * 1e3);
    return 0;
}
