// Pipeline evaluation on a 4000 x 4000 RGBA image through the dispatcher and the CPU
// backend: a Multiply then Screen with one operand (the fused pass) followed by
// Invert and Solarize (composed into one table pass). The table pass runs through a
// row-parallel table kernel of this program, standing in for the Eval kernel of the
// operations library.
//
// Baseline: the same evaluation started from inside a task of the data-parallel pool,
// where every nested parallel loop runs inline on one thread. Printed: both times and
// the speed-up of the pooled run over that single-thread baseline.
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "bench_support.hpp"
#include "vellum/compute/dispatch.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/image.hpp"

namespace {

using namespace vellum;
using compute::ModeText;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using raster::dynamic::ImageRgba8;

compute::VlmResult<DynamicImage> table_kernel(const DynamicImage& img, const PipelineOp& op, const ModeText&) {
    const auto& table = *op.as<PipelineOp::Eval>().table;
    const auto src = img.as_bytes();
    std::vector<std::uint8_t> dst(src.size());
    const std::size_t bands = img.channel_count();
    const std::size_t row = bands * img.width();
    compute::parallel::parallel_for(0, img.height(), [&](std::size_t y0, std::size_t y1) {
        for (std::size_t k = y0 * row; k < y1 * row; ++k) dst[k] = table[(k % bands) * 256 + src[k]];
    });
    return DynamicImage(*ImageRgba8::from_raw(img.width(), img.height(), std::move(dst)));
}

DynamicImage pattern(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 4);
    std::uint32_t s = seed;
    for (auto& b : bytes) {
        s = s * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(s >> 24);
    }
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(bytes)));
}

double seconds_of(const std::vector<PipelineOp>& ops, const DynamicImage& src, bool single_thread) {
    auto run = [&] {
        auto plan = compute::prepare_execution(ops, std::nullopt);
        auto out = compute::execute_prepared(*plan, ops, src, std::nullopt);
        if (!out) std::fprintf(stderr, "failed: %s\n", out.error().to_string().c_str());
    };
    return bench::best_seconds(5, [&] {
        if (single_thread)
            bench::on_one_thread(run);
        else
            run();
    });
}

}  // namespace

int main() {
    if (!compute::registry::attach_cpu_adapter("Eval", table_kernel)) return 1;
    const DynamicImage src = pattern(4000, 4000, 1);
    const auto operand = std::make_shared<const image::Image>(image::Image::from_dynamic(pattern(4000, 4000, 2)));
    PipelineOp::Multiply m;
    m.other = operand;
    PipelineOp::Screen s;
    s.other = operand;
    PipelineOp::Solarize sol;
    sol.threshold = 100;
    const std::vector<PipelineOp> ops = {m, s, PipelineOp::Invert{}, sol};

    const double serial = seconds_of(ops, src, true);
    const double pooled = seconds_of(ops, src, false);
    std::printf("4000x4000 RGBA, [Multiply, Screen, Invert, Solarize], best of 5\n");
    std::printf("threads in pool: %zu\n", compute::parallel::thread_count());
    std::printf("single-thread baseline: %.1f ms\n", serial * 1e3);
    std::printf("pooled:                 %.1f ms\n", pooled * 1e3);
    std::printf("speed-up over baseline: %.2fx\n", serial / pooled);
    return 0;
}
