// Admission cost of the vector backend: asking the image-layout rule of each of
// a 20-operation batch on a 12 MP RGB image, and walking the batch's shape, must
// take microseconds and allocate nothing for the working image. Printed: the time
// per batch of each, the heap allocations counted during the timed loops, and
// the ratio to one plain copy of the 12 MP buffer (the cheapest thing a kernel
// could do with the image).
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bench_support.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_walk.hpp"

namespace {

std::atomic<std::uint64_t> allocations{0};

}  // namespace

void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

int main() {
    using vellum::pipeline::PipelineOp;
    namespace ps = vellum::compute::pool_simd;
    const std::uint32_t w = 4000, h = 3000;
    const auto image = bench::scrambled_rgb(w, h);
    const auto other = std::make_shared<const vellum::image::Image>(
        vellum::image::Image::from_dynamic(bench::scrambled_rgb(w, h), std::string("RGB")));

    std::vector<PipelineOp> ops;
    PipelineOp::Rotate turn;
    turn.angle = 30;
    turn.force_nearest = true;
    PipelineOp::Eval eval;
    eval.table = std::make_shared<const std::vector<std::uint8_t>>(768);
    PipelineOp::DrawRectangle rect;
    rect.x1 = 100;
    rect.y1 = 100;
    PipelineOp::Paste paste;
    paste.source = other;
    paste.width = static_cast<std::int32_t>(w);
    paste.height = static_cast<std::int32_t>(h);
    ops.push_back(PipelineOp::Invert{});
    ops.push_back(PipelineOp::Posterize{});
    ops.push_back(PipelineOp::Solarize{});
    ops.push_back(eval);
    ops.push_back(PipelineOp::Brightness{1.2});
    ops.push_back(PipelineOp::Contrast{0.8});
    ops.push_back(PipelineOp::Sharpness{1.5});
    ops.push_back(PipelineOp::Multiply{other});
    ops.push_back(PipelineOp::Add{2.0, 1.0, other});
    ops.push_back(PipelineOp::GaussianBlur{2.0f});
    ops.push_back(PipelineOp::BoxBlur{3});
    ops.push_back(PipelineOp::MedianFilter{5});
    ops.push_back(PipelineOp::Flip{});
    ops.push_back(PipelineOp::Mirror{});
    ops.push_back(PipelineOp::Transpose{5});
    ops.push_back(turn);
    ops.push_back(PipelineOp::Crop{10, 10, 2990, 2990});
    ops.push_back(PipelineOp::Expand{4, 0});
    ops.push_back(rect);
    ops.push_back(paste);

    const vellum::compute::ModeText mode = std::string("RGB");
    const int rounds = 2000;
    std::uint64_t admitted = 0;
    auto ask_all = [&] {
        for (int r = 0; r < rounds; ++r)
            for (const PipelineOp& op : ops) admitted += ps::simd_layout_admits(image, op, mode);
    };
    std::size_t walked = 0;
    auto walk_all = [&] {
        for (int r = 0; r < rounds; ++r)
            walked += ps::admission_walk(2, w, h, ops, mode, [](const PipelineOp&) { return true; }).value_or(99);
    };
    ask_all();  // warm-up: the second images' mode and size cells fill once
    walk_all();

    allocations = 0;
    const double ask = bench::best_seconds(3, ask_all) / rounds;
    const std::uint64_t ask_allocs = allocations.exchange(0);
    const double walk = bench::best_seconds(3, walk_all) / rounds;
    const std::uint64_t walk_allocs = allocations.exchange(0);

    std::vector<std::uint8_t> copy(image.as_bytes().size());
    const double one_copy = bench::best_seconds(5, [&] {
        std::memcpy(copy.data(), image.as_bytes().data(), copy.size());
    });

    std::printf("image rule, 20 ops on 4000x3000 RGB: %.2f us per batch, %.3f allocations per batch\n", ask * 1e6,
                static_cast<double>(ask_allocs) / (3.0 * rounds));
    std::printf("shape walk, same batch:               %.2f us per batch, %.3f allocations per batch\n", walk * 1e6,
                static_cast<double>(walk_allocs) / (3.0 * rounds));
    std::printf("one copy of the 36 MB buffer:         %.2f us (baseline)\n", one_copy * 1e6);
    std::printf("ratio to the copy: rule %.5f, walk %.5f (admitted %llu, walk answer %zu)\n", ask / one_copy,
                walk / one_copy, static_cast<unsigned long long>(admitted / (4ull * rounds)), walked / (4 * rounds));
    return 0;
}
