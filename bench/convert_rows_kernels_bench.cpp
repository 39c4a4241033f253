// The RGB -> "YCbCr", RGB -> "HSV" and "YCbCr" -> RGB row kernels alone, on the
// calling thread:
// 4000 x 3000 photo-like pixels (smooth fields with noise, as convert_bench.py
// uses) into an output buffer that is already mapped, so the time is the
// kernel's own and not the first touch of fresh pages. Best of several rounds,
// with every clone the processor offers (AVX-512, AVX2, baseline).
// Run pinned to one CPU and compare builds, e.g.
// `taskset -c 5 build/bench/bench_convert_rows_kernels_bench`.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.hpp"
#include "pictor/cpu_clones.hpp"
#include "vellum/color/inverse_rows.hpp"
#include "vellum/ops/convert_rows.hpp"

int main() {
    namespace cr = vellum::ops::convert_rows;
    const std::size_t w = 4000, h = 3000, n = w * h;
    const std::vector<std::uint8_t> src = bench::photo_rgb_bytes(w, h);
    std::vector<std::uint8_t> dst(3 * n, 1);
    double loads[3] = {0, 0, 0};
    getloadavg(loads, 3);
    std::printf("load average %.1f %.1f %.1f\n", loads[0], loads[1], loads[2]);
    using pictor::cpu::Level;
    const Level levels[] = {Level::X86_64_V4, Level::X86_64_V3, Level::Baseline};
    const char* names[] = {"AVX-512", "AVX2", "baseline"};
    namespace ir = vellum::color::inverse_rows;
    double ycc[3] = {1e300, 1e300, 1e300}, hsv[3] = {1e300, 1e300, 1e300}, back[3] = {1e300, 1e300, 1e300};
    double clamped = 1e300;
    for (int round = 0; round < 5; ++round) {
        for (int l = 0; l < 3; ++l) {
            pictor::cpu::cap_level_for_tests(levels[l]);
            ycc[l] = std::min(ycc[l], bench::best_seconds(1, [&] { cr::ycbcr_rows(src.data(), 3, dst.data(), n); }));
            hsv[l] = std::min(hsv[l], bench::best_seconds(1, [&] { cr::hsv_rows(src.data(), 3, dst.data(), n); }));
            back[l] =
                std::min(back[l], bench::best_seconds(1, [&] { ir::ycbcr_to_rgb_rows(src.data(), dst.data(), n); }));
        }
    }
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
    for (int round = 0; round < 5; ++round)
        clamped = std::min(clamped,
                           bench::best_seconds(1, [&] { ir::ycbcr_to_rgb_rows_clamped(src.data(), dst.data(), n); }));
    for (int l = 0; l < 3; ++l)
        std::printf("%-8s ycbcr_rows %7.2f ms  hsv_rows %7.2f ms  ycbcr_to_rgb_rows %7.2f ms\n", names[l], ycc[l] * 1e3,
                    hsv[l] * 1e3, back[l] * 1e3);
    std::printf("ycbcr_to_rgb_rows_clamped (32-bit forms, best clone) %7.2f ms\n", clamped * 1e3);
}
