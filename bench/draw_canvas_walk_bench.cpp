// The drawing canvas's own cost per pixel, on a canvas small enough to stay
// in cache (so that the machine's memory traffic does not hide it): thin
// lines (long ones across the canvas, and short ones of up to 5 pixels)
// and filled spans written
//   plain   - on the canvas's own bytes (the CPU backend),
//   pixels  - through a target that lends its rows, one pixel at a time with
//             the runs joined and counted per pixel (with_pixel_writer),
//   runs    - through the same target, counted a row run at a time
//             (with_run_writer; lines only).
// Interleaved rounds, best of each; the ratios are against "plain".
//
//   build/bench/bench_draw_canvas_walk_bench [rounds]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_support.hpp"
#include "lending_target.hpp"
#include "vellum/draw/canvas.hpp"
#include "vellum/draw/line_raster.hpp"

namespace {

using namespace vellum::draw;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageRgb8;

using bench::Lender;

struct Line {
    std::int32_t x0, y0, x1, y1;
};

enum class Way { Plain, Pixels, Runs };

// Each run builds a fresh canvas from `image`, so every run starts from the same pixels. For
// Pixels and Runs, writes go to `lender` over `lent_rows`, a buffer the size of the image's bytes
// with rows `width * bpp` bytes apart. That buffer is made once and shared by every repeat.
double time_lines(Way way, const DynamicImage& image, std::size_t bpp, const std::vector<Line>& lines, int repeats) {
    std::vector<std::uint8_t> lent_rows(image.as_bytes().size());
    Lender lender{lent_rows.data(), std::size_t{image.width()} * bpp, bpp};
    return bench::best_seconds(repeats, [&] {
        NativeDrawCanvas c = NativeDrawCanvas::from_image(image, false, std::nullopt);
        // Only the non-plain ways route spans to the lender, through its `take` and `lend`
        // members; Plain writes the canvas's own bytes.
        if (way != Way::Plain) c.set_span_target({&lender, &Lender::take, &Lender::lend});
        for (const Line& l : lines) {
            // Walks the line's Bresenham points, handing each to `write`; the walker is given the
            // canvas's width and height. It is the whole writer for Pixels and the per-pixel
            // callable passed beside the run walker for Runs.
            const auto pixels = [&](auto write) {
                for_each_bresenham_point(l.x0, l.y0, l.x1, l.y1, c.width(), c.height(), write);
            };
            // Runs hands `with_run_writer` a walker that reports whole row runs (`put`, `run`,
            // `ahead`, `lengths`) with ink 200, so the target is counted a run at a time.
            if (way == Way::Runs) {
                c.with_run_writer(
                    200,
                    [&](auto put, auto run, auto ahead, auto lengths) {
                        return for_each_bresenham_run(l.x0, l.y0, l.x1, l.y1, c.width(), c.height(), put, run, ahead,
                                                      lengths);
                    },
                    pixels);
            } else {
                c.with_pixel_writer(200, pixels);
            }
            // Flushed after every line on every way, so each way does the same flush work per
            // shape.
            c.flush_spans();
        }
        (void)std::move(c).into_image();
    });
}

// Each box is an inclusive rectangle written as one span per row: {10, 20, 12, 22} gives spans on
// rows 20, 21 and 22, each from x 10 to 12.
double time_spans(Way way, const DynamicImage& image, std::size_t bpp, const std::vector<Line>& boxes, int repeats) {
    std::vector<std::uint8_t> lent_rows(image.as_bytes().size());
    Lender lender{lent_rows.data(), std::size_t{image.width()} * bpp, bpp};
    return bench::best_seconds(repeats, [&] {
        NativeDrawCanvas c = NativeDrawCanvas::from_image(image, false, std::nullopt);
        if (way != Way::Plain) c.set_span_target({&lender, &Lender::take, &Lender::lend});
        for (const Line& b : boxes) {
            for (std::int32_t y = b.y0; y <= b.y1; ++y)
                c.put_span(static_cast<std::uint32_t>(y), static_cast<std::uint32_t>(b.x0), static_cast<std::uint32_t>(b.x1),
                           200);
            c.flush_spans();
        }
        (void)std::move(c).into_image();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    // A 1000 x 700 canvas: small enough to stay in cache, so the canvas's own per-pixel cost
    // shows.
    constexpr std::uint32_t W = 1000, H = 700;
    std::mt19937 rng(77);
    std::uniform_int_distribution<std::int32_t> dx(0, W - 1), dy(0, H - 1);
    std::vector<Line> lines(4000), boxes(4000), small(20000), short_lines(20000);
    for (Line& l : lines) l = {dx(rng), dy(rng), dx(rng), dy(rng)};
    std::uniform_int_distribution<std::int32_t> step(-2, 2);
    for (Line& l : short_lines) {
        const std::int32_t x = dx(rng), y = dy(rng);
        // Steps of -2..2 let an endpoint fall up to two pixels outside the canvas, e.g. x = 999
        // with step 2 gives 1001.
        l = {x, y, x + step(rng), y + step(rng)};
    }
    for (Line& b : boxes) {
        const std::int32_t x = dx(rng), y = dy(rng);
        // Far corners lie 1 to 150 pixels past the near one, cut at the last row or column: x =
        // 950 gives x1 between 951 and 999.
        b = {x, y, std::min<std::int32_t>(W - 1, x + 1 + static_cast<std::int32_t>(rng() % 150)),
             std::min<std::int32_t>(H - 1, y + 1 + static_cast<std::int32_t>(rng() % 150))};
    }
    for (Line& b : small) {
        // The modulus keeps the whole 9 x 7 box inside: x is at most 990, so x + 8 is at most 998
        // < 1000, and y + 6 is at most 698 < 700.
        const std::int32_t x = dx(rng) % (W - 9), y = dy(rng) % (H - 7);
        b = {x, y, x + 8, y + 6};
    }
    const DynamicImage grey(ImageLuma8::new_(W, H)), rgb(ImageRgb8::new_(W, H));
    struct Row {
        const char* name;
        const DynamicImage* image;
        std::size_t bpp;
        bool spans;
        const std::vector<Line>* shapes;
    } rows[] = {
        {"4k lines L", &grey, 1, false, &lines},
        {"4k lines RGB", &rgb, 3, false, &lines},
        {"20k short lines L", &grey, 1, false, &short_lines},
        {"20k short lines RGB", &rgb, 3, false, &short_lines},
        {"4k boxes L", &grey, 1, true, &boxes},
        {"4k boxes RGB", &rgb, 3, true, &boxes},
        {"20k 9x7 boxes L", &grey, 1, true, &small},
        {"20k 9x7 boxes RGB", &rgb, 3, true, &small},
    };
    std::printf("%ux%u canvas, best of %d interleaved rounds (3 runs each); ratio = way / plain\n", W, H, rounds);
    for (const Row& r : rows) {
        // Indexed by `Way` (Plain 0, Pixels 1, Runs 2); span rows never fill `best[2]`, and it is
        // not printed for them.
        double best[3] = {1e300, 1e300, 1e300};
        // Every round times each way once in turn, so a change in machine load during the run
        // falls on all ways alike.
        for (int i = 0; i < rounds; ++i) {
            for (const Way w : {Way::Plain, Way::Pixels, Way::Runs}) {
                // Boxes have no run writer, so span rows time only Plain and Pixels.
                if (r.spans && w == Way::Runs) continue;
                const double t = r.spans ? time_spans(w, *r.image, r.bpp, *r.shapes, 3)
                                         : time_lines(w, *r.image, r.bpp, *r.shapes, 3);
                best[static_cast<int>(w)] = std::min(best[static_cast<int>(w)], t);
            }
        }
        std::printf("%-20s plain %7.3f ms  pixels %7.3f ms (%.2f)", r.name, best[0] * 1e3, best[1] * 1e3,
                    best[1] / best[0]);
        if (!r.spans) std::printf("  runs %7.3f ms (%.2f)", best[2] * 1e3, best[2] / best[0]);
        std::printf("\n");
    }
}
