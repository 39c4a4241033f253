// Host proof of an exact "F" GPU resize against the CPU backend's own resize.
//
// Work: a 1000 x 1000 "F" image of random finite samples resized to 707 x 707
// (0.5 MP) with the bilinear filter. The GPU side is what the host does before
// anything is uploaded: the admission of the typed passes (tile limits, the
// structural scans, the exact-sum and ordered replays decided together in one
// sweep of each pass from the CPU's own sums, the integer-domain proof between
// them). The baseline is the CPU backend's resize of the same image. Best of
// --repeats (default 5), interleaved after a warm-up, in wall time and in the
// calling thread's CPU time (which other processes on the core do not inflate).
// Pin it to one core (taskset -c N): the thread time then counts all the work.
//
// Goal: proof <= 1.5 x the CPU resize.
//
//     build/bench/bench_gpu_typed_resize_bench [repeats]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "bench_support.hpp"
#include "vellum/compute/pool_gpu/typed_resize_passes.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace gp = vellum::compute::pool_gpu;
namespace vr = vellum::ops::vlm_resize;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgba8;

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    constexpr std::uint32_t W = 1000, H = 1000, TW = 707, TH = 707;
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> d(-1000.0f, 1000.0f);
    std::vector<std::uint8_t> bytes(std::size_t{W} * H * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) {
        const float v = d(rng);
        std::memcpy(bytes.data() + i, &v, 4);
    }
    const DynamicImage image(*ImageRgba8::from_raw(W, H, std::move(bytes)));
    vellum::pipeline::PipelineOp::Resize r;
    r.width = TW, r.height = TH, r.filter = 1;
    const vellum::pipeline::PipelineOp op(r);
    const std::optional<std::string> mode("F");
    std::uint32_t code = 0;
    auto prove = [&] { code = gp::gpu_typed_resize_admitted({&op, 1}, image, mode).code; };
    auto cpu = [&] {
        auto out = vr::vlm_resize(image, TW, TH, vr::ResampleFilter::Bilinear, std::string_view("F"));
        if (!out || out->width() != TW) std::abort();
    };
    prove();
    cpu();
    double best_proof = 1e300, best_cpu = 1e300, thread_proof = 1e300, thread_cpu = 1e300;
    auto thread_seconds = [](const auto& f) {
        timespec a{}, b{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &a);
        f();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &b);
        return static_cast<double>(b.tv_sec - a.tv_sec) + static_cast<double>(b.tv_nsec - a.tv_nsec) * 1e-9;
    };
    for (int i = 0; i < repeats; ++i) {
        best_proof = std::min(best_proof, bench::best_seconds(1, prove));
        best_cpu = std::min(best_cpu, bench::best_seconds(1, cpu));
        thread_proof = std::min(thread_proof, thread_seconds(prove));
        thread_cpu = std::min(thread_cpu, thread_seconds(cpu));
    }
    std::printf("host proof (admitted code %u): %.3f ms wall, %.3f ms thread\n", code, best_proof * 1e3,
                thread_proof * 1e3);
    std::printf("CPU backend resize 1000x1000 -> 707x707 bilinear F: %.3f ms wall, %.3f ms thread\n", best_cpu * 1e3,
                thread_cpu * 1e3);
    std::printf("ratio proof / CPU resize: %.3f wall, %.3f thread (goal <= 1.5)\n", best_proof / best_cpu,
                thread_proof / thread_cpu);
    return 0;
}
