// Host preparation of a GPU resize against the CPU backend's whole resize.
//
// Work: a 4000 x 3000 RGB image resized to 2000 x 1500 with Lanczos. The GPU side
// is what the host does before anything is uploaded: both axes' tables taken
// from the resampler's cache, validated against the shader limits and encoded as
// shader words, and the identity checks that decide which passes run. The
// baseline is the CPU backend's resize of the same image (the process-wide
// pool at its default thread count). Interleaved rounds after a warm-up, best of
// --repeats (default 7).
//
// Goal: preparation <= 0.05 x the CPU resize.
//
//     build/bench/bench_gpu_resize_prep_bench [repeats]
#include <cstdio>
#include <cstdlib>

#include "bench_support.hpp"
#include "vellum/compute/pool_gpu/resample_passes.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace gp = vellum::compute::pool_gpu;
namespace vr = vellum::ops::vlm_resize;

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    constexpr std::uint32_t W = 4000, H = 3000, TW = 2000, TH = 1500;
    const auto image = bench::scrambled_rgb(W, H);
    std::size_t words = 0;
    auto prepare = [&] {
        const auto h = gp::gpu_resize_coefficients(TW, W, vr::ResampleFilter::Lanczos);
        const auto v = gp::gpu_resize_coefficients(TH, H, vr::ResampleFilter::Lanczos);
        auto hw = gp::encode_resize_coeffs(*h);
        auto vw = gp::encode_resize_coeffs(*v);
        if (!hw || !vw) std::abort();
        const bool passes = !gp::resize_table_is_identity(*h, W) && !gp::resize_table_is_identity(*v, H);
        words = hw->size() + vw->size() + (passes ? 0 : 1);
    };
    auto cpu = [&] {
        auto r = vr::vlm_resize(image, TW, TH, vr::ResampleFilter::Lanczos, std::nullopt);
        if (!r || r->width() != TW) std::abort();
    };
    prepare();  // warm-up: the cache holds both tables from here on
    cpu();
    double best_prep = 1e300, best_cpu = 1e300;
    for (int r = 0; r < repeats; ++r) {
        best_prep = std::min(best_prep, bench::best_seconds(1, prepare));
        best_cpu = std::min(best_cpu, bench::best_seconds(1, cpu));
    }
    std::printf("GPU host preparation (tables %zu words): %.3f ms\n", words, best_prep * 1e3);
    std::printf("CPU backend resize 4000x3000 -> 2000x1500 Lanczos RGB: %.3f ms\n", best_cpu * 1e3);
    std::printf("ratio preparation / CPU resize: %.4f (goal <= 0.05)\n", best_prep / best_cpu);
    return 0;
}
