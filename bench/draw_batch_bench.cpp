// One queued batch of many small drawings, executed by the CPU backend and by
// the vector backend's hybrid walk: the per-operation cost of each route (its
// admission, bookkeeping and walk), without the Python calls that queue the
// operations. 10k thin lines of up to 5 pixels and 10k long ones at random
// places on a 4000 x 3000 "L" and "RGB" image, and 10k short joined segments
// in one small region; interleaved rounds, best of each.
//
//   build/bench/bench_draw_batch_bench [rounds] [row name part]
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/compute/dispatch.hpp"
#include "vellum/raster/dynamic.hpp"

namespace {

using vellum::compute::Backend;
using vellum::compute::ExecutionPlan;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;

PipelineOp line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    PipelineOp::DrawLine l;
    l.x0 = x0, l.y0 = y0, l.x1 = x1, l.y1 = y1;
    l.ink = 200;
    l.width = 1;
    return l;
}

double time_batch(Backend backend, const std::vector<PipelineOp>& ops, const DynamicImage& image,
                  const std::string& mode) {
    ExecutionPlan plan;
    plan.backend = backend;
    return bench::best_seconds(3, [&] {
        auto out = vellum::compute::execute_prepared(plan, ops, image, mode);
        if (!out) std::abort();
    });
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    constexpr std::int32_t W = 4000, H = 3000;
    std::mt19937 rng(9);
    std::uniform_int_distribution<std::int32_t> dx(0, W - 1), dy(0, H - 1), step(-2, 2);
    std::vector<PipelineOp> scattered, long_lines, clustered;
    for (int i = 0; i < 10000; ++i) {
        const std::int32_t x = dx(rng), y = dy(rng);
        scattered.push_back(line(x, y, x + step(rng), y + step(rng)));
        long_lines.push_back(line(dx(rng), dy(rng), dx(rng), dy(rng)));
    }
    std::int32_t x = W / 2, y = H / 2;
    for (int i = 0; i < 10000; ++i) {
        const std::int32_t nx = std::clamp(x + step(rng), 0, W - 1), ny = std::clamp(y + step(rng), 0, H - 1);
        clustered.push_back(line(x, y, nx, ny));
        x = nx, y = ny;
    }
    const DynamicImage grey(vellum::raster::dynamic::ImageLuma8::new_(W, H));
    const DynamicImage rgb(vellum::raster::dynamic::ImageRgb8::new_(W, H));
    struct Row {
        const char* name;
        const std::vector<PipelineOp>* ops;
        const DynamicImage* image;
        const char* mode;
    } rows[] = {
        {"10k short lines L", &scattered, &grey, "L"},  {"10k short lines RGB", &scattered, &rgb, "RGB"},
        {"10k long lines L", &long_lines, &grey, "L"},  {"10k long lines RGB", &long_lines, &rgb, "RGB"},
        {"10k joined short L", &clustered, &grey, "L"}, {"10k joined short RGB", &clustered, &rgb, "RGB"},
    };
    std::printf("%dx%d, best of %d interleaved rounds (3 runs each); ratio = simd / cpu\n", W, H, rounds);
    for (const Row& r : rows) {
        if (argc > 2 && !std::string(r.name).contains(argv[2])) continue;
        double cpu = 1e300, simd = 1e300;
        for (int i = 0; i < rounds; ++i) {
            // Each backend runs first in every other round: the second run of a
            // round meets the pages the first one freed.
            if (i % 2) cpu = std::min(cpu, time_batch(Backend::Cpu, *r.ops, *r.image, r.mode));
            simd = std::min(simd, time_batch(Backend::Simd, *r.ops, *r.image, r.mode));
            if (i % 2 == 0) cpu = std::min(cpu, time_batch(Backend::Cpu, *r.ops, *r.image, r.mode));
        }
        std::printf("%-22s cpu %7.3f ms  simd %7.3f ms  ratio %.2f\n", r.name, cpu * 1e3, simd * 1e3, simd / cpu);
    }
}
