// The vector backend's 512-bit RGB -> "YCbCr" and RGB -> "HSV" rows against the
// CPU backend's row kernels (best clone), on the calling thread: 4000 x 3000
// photo-like pixels, one call per 4000-pixel row as the adapter makes them, into
// an output buffer that is already mapped (the kernels' own time, without the
// first touch of fresh pages). Best of several alternating rounds.
// `taskset -c 5 build/bench/bench_simd_colour_rows_bench [hot]`
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.hpp"
#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"
#include "vellum/compute/pool_simd/ops/kernels/colour_rows_avx512.hpp"
#include "vellum/ops/convert.hpp"
#include "vellum/ops/convert_rows.hpp"

int main(int argc, char**) {
    namespace cr = vellum::ops::convert_rows;
    namespace k = vellum::compute::pool_simd::ops::kernels;
    if (!vellum::compute::pool_simd::ops::adapters::avx512_vbmi_rows_available()) {
        std::printf("no AVX-512 with byte permutes on this processor\n");
        return 0;
    }
    const std::size_t w = 4000, h = 3000, n = w * h;
    const std::vector<std::uint8_t> src3 = bench::photo_rgb_bytes(w, h);
    std::vector<std::uint8_t> src4(4 * n), dst(3 * n, 1);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < 3; ++j) src4[4 * i + j] = src3[3 * i + j];
        src4[4 * i + 3] = 255;
    }
    double loads[3] = {0, 0, 0};
    getloadavg(loads, 3);
    std::printf("load average %.1f %.1f %.1f\n", loads[0], loads[1], loads[2]);
    const auto* forms = cr::ycbcr_narrow_forms()->data();
    const auto* mask = cr::hsv_hue_mask()->data();
    // With any argument every call reads and writes the first row again (the
    // arithmetic alone, from the first-level cache), else the whole image (memory
    // traffic included).
    const bool hot = argc > 1;
    const auto rows = [&](std::size_t stride, auto&& row) {
        const std::uint8_t* s = stride == 4 ? src4.data() : src3.data();
        return bench::best_seconds(1, [&] {
            for (std::size_t y = 0; y < h; ++y) {
                const std::size_t at = hot ? 0 : y;
                row(s + stride * w * at, stride, dst.data() + 3 * w * at, w);
            }
        });
    };
    const auto rounded = k::fit_ycbcr_rounded(vellum::ops::convert::ycbcr_tables());
    // [kernel][stride 3, 4][cpu, 512-bit]; YCbCr through the rounded forms last.
    double best[3][2][2];
    std::fill(&best[0][0][0], &best[0][0][0] + 12, 1e300);
    for (int round = 0; round < 7; ++round)
        for (std::size_t s = 0; s < 2; ++s) {
            const std::size_t stride = 3 + s;
            best[0][s][0] = std::min(best[0][s][0], rows(stride, cr::ycbcr_rows));
            best[0][s][1] =
                std::min(best[0][s][1], rows(stride, [&](auto... a) { k::ycbcr_rows_avx512(a..., forms); }));
            best[1][s][0] = std::min(best[1][s][0], rows(stride, cr::hsv_rows));
            best[1][s][1] = std::min(best[1][s][1], rows(stride, [&](auto... a) { k::hsv_rows_avx512(a..., mask); }));
            if (!rounded) continue;
            best[2][s][0] = best[0][s][0];
            best[2][s][1] = std::min(
                best[2][s][1], rows(stride, [&](auto... a) { k::ycbcr_rounded_rows_avx512(a..., rounded->data()); }));
        }
    const char* names[] = {"YCbCr", "HSV", "YCbCr (rounded forms)"};
    for (int j = 0; j < (rounded ? 3 : 2); ++j)
        for (int s = 0; s < 2; ++s)
            std::printf("%-21s from %d bytes  cpu rows %7.2f ms  512-bit rows %7.2f ms  ratio %5.2f\n", names[j], 3 + s,
                        best[j][s][0] * 1e3, best[j][s][1] * 1e3, best[j][s][1] / best[j][s][0]);
}
