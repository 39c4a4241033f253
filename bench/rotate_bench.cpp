// Rotate kernel speed: a 4000 x 3000 RGB image turned by 30 degrees (bilinear,
// and nearest for comparison), on one thread and on all threads of the pool.
//
//   bench_rotate_bench [REPEATS]
//
// Prints megapixels of output per second (best of REPEATS) and the ratio
// all-threads / one-thread; the baseline is the one-thread run of the same call.
// One thread is had by running the kernel inside a pool task, where the pool's
// loops run inline.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "bench_support.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/rotate.hpp"

using bench::best_seconds;
using vellum::raster::dynamic::DynamicImage;

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const DynamicImage img = bench::scrambled_rgb(4000, 3000);
    std::printf("rotate 4000x3000 RGB by 30 degrees, best of %d; pool threads: %zu\n", repeats,
                vellum::compute::parallel::thread_count());
    std::printf("%-10s %14s %14s %10s\n", "filter", "1 thread MP/s", "all MP/s", "ratio");
    for (std::uint8_t filter : {1, 0}) {
        vellum::ops::rotate::RotateParams p;
        p.filter = filter;
        p.angle = 30.0;
        std::uint64_t pixels = 0;
        auto once = [&] {
            auto r = vellum::ops::rotate::rotate_image(img, p, std::nullopt);
            if (!r) {
                std::fprintf(stderr, "rotate failed: %s\n", r.error().to_string().c_str());
                std::exit(1);
            }
            pixels = std::uint64_t{r->width()} * r->height();
        };
        const double one = best_seconds(repeats, [&] { bench::on_one_thread(once); });
        const double all = best_seconds(repeats, once);
        std::printf("%-10s %14.1f %14.1f %10.2f\n", filter == 1 ? "bilinear" : "nearest", pixels / one / 1e6,
                    pixels / all / 1e6, one / all);
    }
    return 0;
}
