// The YCbCr -> RGB row kernel against the kernel it replaced where the clamped
// table forms hold (the three-way choice of the half forms), in one process:
// 4000 x 3000 pixels of scrambled bytes, on the calling thread, the two kernels
// alternating for several rounds; the best time of each is printed with the
// ratio. Run pinned to one CPU, e.g. `taskset -c 2 build/bench/bench_ycbcr_inverse_kernels_bench`.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.hpp"
#include "vellum/color/inverse_rows.hpp"

int main() {
    namespace ir = vellum::color::inverse_rows;
    const std::size_t n = std::size_t{4000} * 3000;
    std::vector<std::uint8_t> src(3 * n), dst(3 * n);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    double loads[3] = {0, 0, 0};
    getloadavg(loads, 3);
    std::printf("load average %.1f %.1f %.1f; clamped forms %s\n", loads[0], loads[1], loads[2],
                ir::ycc_clamped_forms() ? "hold" : "do not hold");
    double now = 1e300, halves = 1e300;
    for (int round = 0; round < 7; ++round) {
        now = std::min(now, bench::best_seconds(1, [&] { ir::ycbcr_to_rgb_rows(src.data(), dst.data(), n); }));
        halves =
            std::min(halves, bench::best_seconds(1, [&] { ir::ycbcr_to_rgb_rows_by_halves(src.data(), dst.data(), n); }));
    }
    std::printf("ycbcr_to_rgb_rows          %7.2f ms\nycbcr_to_rgb_rows_by_halves %7.2f ms\nratio %.2f\n", now * 1e3,
                halves * 1e3, now / halves);
}
