// Transform kernel speed: a perspective transform of a 4000 x 3000 RGB image to
// the same size (bilinear and bicubic), on one thread and on all threads.
//
//   bench_transform_bench [REPEATS]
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
#include "vellum/ops/transform.hpp"

using bench::best_seconds;
using vellum::raster::dynamic::DynamicImage;

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const DynamicImage img = bench::scrambled_rgb(4000, 3000);
    // A gentle keystone: most of the output maps inside the source.
    const double coeffs[8] = {1.05, 0.08, -60.0, 0.02, 1.1, -40.0, 1.5e-5, 2.0e-5};
    std::printf("perspective transform 4000x3000 RGB, best of %d; pool threads: %zu\n", repeats,
                vellum::compute::parallel::thread_count());
    std::printf("%-10s %14s %14s %10s\n", "filter", "1 thread MP/s", "all MP/s", "ratio");
    for (std::uint8_t filter : {1, 2}) {
        vellum::ops::transform::TransformParams p;
        p.width = 4000;
        p.height = 3000;
        p.method = vellum::ops::transform::Method::Perspective;
        p.coefficients = coeffs;
        p.filter = filter;
        auto once = [&] {
            auto r = vellum::ops::transform::op_transform(img, p, std::nullopt);
            if (!r) {
                std::fprintf(stderr, "transform failed: %s\n", r.error().to_string().c_str());
                std::exit(1);
            }
        };
        const double one = best_seconds(repeats, [&] { bench::on_one_thread(once); });
        const double all = best_seconds(repeats, once);
        const double mp = 4000.0 * 3000.0 / 1e6;
        std::printf("%-10s %14.1f %14.1f %10.2f\n", filter == 1 ? "bilinear" : "bicubic", mp / one, mp / all,
                    one / all);
    }
    return 0;
}
