// Filled polygons and ellipses on the drawing canvas, the shapes of
// bench/simd_draw_bench.py (1k 20-vertex polygons, 1k ellipses of radii
// 10..300 on a 4000 x 3000 image), written
//   plain - on the canvas's own bytes (the CPU backend),
//   lent  - through a target that lends its rows and counts the block
//           stores as the vector backend does.
// Only the drawing is timed (the canvas is made before), in processor time. Interleaved rounds,
// best of each; the ratio is lent / plain.
//
//   build/bench/bench_draw_fill_bench [rounds] [width height] [case]
// (case: one row's name, e.g. "polygons L", to time that row alone)
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "lending_target.hpp"
#include "vellum/draw/arc_shapes.hpp"
#include "vellum/draw/canvas.hpp"
#include "vellum/draw/line_shapes.hpp"

namespace {

using namespace vellum::draw;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageRgb8;

using bench::Lender;

struct Shapes {
    std::vector<std::vector<DrawPoint>> polys;
    std::vector<std::int32_t> ellipses;  // cx, cy, rx, ry
};

Shapes make_shapes(std::int32_t W, std::int32_t H) {
    std::mt19937 rng(77);
    Shapes s;
    const auto below = [&](std::int32_t n) { return static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(n)); };
    const auto unit = [&] { return 0.5 + 0.5 * static_cast<double>(rng()) / 4294967296.0; };
    for (int i = 0; i < 1000; ++i) {
        const std::int32_t cx = below(W), cy = below(H), r = 20 + below(281);
        std::vector<DrawPoint> p;
        for (int k = 0; k < 20; ++k) {
            const double t = 2 * M_PI * k / 20;
            p.emplace_back(static_cast<std::int32_t>(cx + r * unit() * std::cos(t)),
                           static_cast<std::int32_t>(cy + r * unit() * std::sin(t)));
        }
        s.polys.push_back(std::move(p));
    }
    for (int i = 0; i < 1000; ++i) s.ellipses.insert(s.ellipses.end(), {below(W), below(H), 10 + below(291), 10 + below(291)});
    return s;
}

double thread_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// The thread's processor time: a core shared with other work slows the
// wall clock, not this.
template <class F>
double seconds(F&& f) {
    const double t0 = thread_seconds();
    f();
    return thread_seconds() - t0;
}

double time_case(bool lent, bool polygons, const DynamicImage& image, std::size_t bpp, const Shapes& s) {
    NativeDrawCanvas c = NativeDrawCanvas::from_image(image, false, std::nullopt);
    DynamicImage spare = image.clone();
    Lender lender{spare.as_bytes_mut()->data(), std::size_t{image.width()} * bpp, bpp};
    if (lent) c.set_span_target({&lender, &Lender::take, &Lender::lend});
    const Ink ink = 0x005A1EC8u;
    return seconds([&] {
        if (polygons) {
            for (const auto& p : s.polys) {
                draw_polygon_on_canvas(c, p, ink, std::nullopt, 1);
                if (lent) c.flush_spans(true);
            }
        } else {
            for (std::size_t i = 0; i < s.ellipses.size(); i += 4) {
                const std::int32_t cx = s.ellipses[i], cy = s.ellipses[i + 1], rx = s.ellipses[i + 2],
                                   ry = s.ellipses[i + 3];
                draw_ellipse_on_canvas(c, cx - rx, cy - ry, cx + rx, cy + ry, ink, std::nullopt, 1);
                if (lent) c.flush_spans(true);
            }
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    const std::uint32_t W = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[2])) : 4000;
    const std::uint32_t H = argc > 3 ? static_cast<std::uint32_t>(std::atoi(argv[3])) : 3000;
    const Shapes shapes = make_shapes(static_cast<std::int32_t>(W), static_cast<std::int32_t>(H));
    const DynamicImage grey(ImageLuma8::new_(W, H)), rgb(ImageRgb8::new_(W, H));
    std::printf("%ux%u canvas, best of %d interleaved rounds; ratio = lent / plain\n", W, H, rounds);
    for (const bool polygons : {true, false})
        for (const bool colour : {false, true}) {
            const char* name =
                polygons ? (colour ? "polygons RGB" : "polygons L") : (colour ? "ellipses RGB" : "ellipses L");
            if (argc > 4 && std::string_view(argv[4]) != name) continue;
            double best[2] = {1e300, 1e300};
            for (int i = 0; i < rounds; ++i)
                for (const bool lent : {false, true})
                    best[lent] = std::min(best[lent], time_case(lent, polygons, colour ? rgb : grey, colour ? 3 : 1, shapes));
            std::printf("%-16s plain %7.3f ms  lent %7.3f ms (%.2f)\n", name, best[0] * 1e3, best[1] * 1e3,
                        best[1] / best[0]);
        }
}
