// Resize throughput: a 4928 x 3279 photo-like image to 852 x 567, RGB and RGBA, each
// filter, on one thread and on all threads of the data-parallel pool.
//
//   bench_resize_bench [repeats] [RGB|RGBA FILTER]
//
// Prints one line per case: "RESULT <layout> <filter> <threads> <seconds> <MP/s>"
// (MP/s counts source megapixels), then the speed-up of all threads over one.
// The baseline of the speed-up is our own single-thread run. Naming a layout and
// a filter runs that case only; bench/resize_bench.py does so to interleave our
// runs with a reference library's.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_support.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/ops/vlm_resize.hpp"

using namespace vellum::ops::vlm_resize;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

namespace {

constexpr std::uint32_t W = 4928, H = 3279, OW = 852, OH = 567;

template <typename Buf>
DynamicImage photo(std::size_t ch) {
    std::vector<std::uint8_t> px(std::size_t{W} * H * ch);
    std::uint32_t seed = 12345;
    for (std::uint32_t y = 0; y < H; ++y)
        for (std::uint32_t x = 0; x < W; ++x) {
            seed = seed * 1664525u + 1013904223u;
            const double v = 127 + 60 * std::sin(x * 0.013) * std::cos(y * 0.021) + ((seed >> 24) & 31);
            for (std::size_t c = 0; c < ch; ++c)
                px[(std::size_t{y} * W + x) * ch + c] = static_cast<std::uint8_t>(std::clamp(v + 20.0 * c, 0.0, 255.0));
            if (ch == 4) px[(std::size_t{y} * W + x) * ch + 3] = static_cast<std::uint8_t>(128 + 127 * std::sin(x * 0.002));
        }
    return DynamicImage(*Buf::from_raw(W, H, std::move(px)));
}

void resize_once(const DynamicImage& src, ResampleFilter f) {
    auto r = vlm_resize(src, OW, OH, f, std::nullopt);
    if (!r) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* only_layout = argc > 3 ? argv[2] : nullptr;
    const char* only_filter = argc > 3 ? argv[3] : nullptr;
    const char* names[] = {"nearest", "bilinear", "bicubic", "lanczos", "box", "hamming"};
    const double mp = double(W) * H / 1e6;
    std::printf("source %ux%u -> %ux%u, %zu threads, best of %d\n", W, H, OW, OH,
                vellum::compute::parallel::thread_count(), repeats);
    for (std::size_t ch : {3u, 4u}) {
        const char* layout = ch == 3 ? "RGB" : "RGBA";
        if (only_layout && std::strcmp(only_layout, layout) != 0) continue;
        const DynamicImage src = ch == 3 ? photo<ImageRgb8>(3) : photo<ImageRgba8>(4);
        for (int f = 0; f < 6; ++f) {
            if (only_filter && std::strcmp(only_filter, names[f]) != 0) continue;
            const auto filter = static_cast<ResampleFilter>(f);
            resize_once(src, filter);  // warm the table cache
            const double best[2] = {
                bench::best_seconds(repeats, [&] { resize_once(src, filter); }),
                bench::best_seconds(repeats, [&] { bench::on_one_thread([&] { resize_once(src, filter); }); }),
            };
            std::printf("RESULT %s %s 1 %.5f %.1f\n", layout, names[f], best[1], mp / best[1]);
            std::printf("RESULT %s %s all %.5f %.1f\n", layout, names[f], best[0], mp / best[0]);
            std::printf("  %-4s %-8s speed-up all/one threads: %.2fx\n", layout, names[f], best[1] / best[0]);
        }
    }
    return 0;
}
