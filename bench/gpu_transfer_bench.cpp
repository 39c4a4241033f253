// 12-megapixel RGBA upload and readback through the GPU layer, without a dispatch,
// against the baseline of two memcpy's of the same bytes. Goal: at most 4x.
//   bench_gpu_transfer_bench [WGPU_PACKAGE_DIR]   (default: asked of python3)
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.hpp"
#include "vellum/compute/gpu/library.hpp"
#include "vellum/compute/pool_gpu.hpp"

namespace {

using namespace vellum::compute;

// Asks python3 for the directory of its wgpu package; an empty string comes back when popen fails
// or the package is not found, and python's errors are discarded.
std::string python_package_dir() {
    FILE* p = popen("python3 -c \"import importlib.util as u; s = u.find_spec('wgpu'); "
                    "print(s.submodule_search_locations[0] if s else '')\" 2>/dev/null",
                    "r");
    if (p == nullptr) return {};
    char buf[4096];
    std::string out;
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    // The package directory is set before the pool is first initialised.
    gpu::set_package_dir(argc > 1 ? argv[1] : python_package_dir());
    auto g = pool_gpu::GpuPool::ensure_init();
    if (!g) {
        std::printf("no GPU device: %s\n", g.error().text() ? g.error().text()->c_str() : "");
        return 1;
    }
    const gpu::GpuInner& gpu = **g;
    const std::uint32_t w = 4000, h = 3000;
    // 4000 x 3000 pixels x 4 bytes = 48,000,000 bytes, the size of both the staging buffer and
    // each memcpy.
    const std::uint64_t bytes = std::uint64_t{w} * h * 4;
    vellum::raster::dynamic::ImageRgba8 img(w, h);
    auto px = img.inner_pixels_mut();
    // Each byte comes from its index by a multiply and shift, so the bytes vary along the image.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    const vellum::raster::dynamic::DynamicImage src(std::move(img));
    std::vector<std::uint8_t> a(bytes), b(bytes);

    auto transfer = [&] {
        gpu::BufferPool set = gpu.acquire_buffers(w * h);
        if (!gpu.upload_standard_image(set, src)) std::abort();
        gpu::StagingBuffer st = gpu.acquire_staging(bytes);
        gpu::Driver& d = gpu.driver();
        gpu::Object enc(&d, gpu::ObjectKind::CommandEncoder, d.create_encoder());
        // No dispatch runs: the uploaded buffer is copied straight into staging and read back.
        d.copy_buffer(enc.get(), set.buf_a.get(), 0, st.buffer.get(), 0, bytes);
        d.submit(enc.get());
        auto back = gpu.readback_to_image(w, h, st);
        // Spot check of one byte against the source; any failure or mismatch aborts the run.
        if (!back || back->as_bytes()[12345] != src.as_bytes()[12345]) std::abort();
        // Both sets go back to their pools, so after the warm-up each round reuses them.
        gpu.recycle_staging(std::move(st));
        gpu.recycle_buffers(std::move(set));
    };
    auto copies = [&] {
        // The baseline moves the same bytes twice, source to a and a to b, as upload and readback
        // do.
        std::memcpy(a.data(), src.as_bytes().data(), bytes);
        std::memcpy(b.data(), a.data(), bytes);
    };
    transfer();  // warm-up: buffers created and pooled
    copies();
    double t_gpu = 1e300, t_copy = 1e300;
    for (int r = 0; r < 5; ++r) {  // interleaved
        t_gpu = std::min(t_gpu, bench::best_seconds(1, transfer));
        t_copy = std::min(t_copy, bench::best_seconds(1, copies));
    }
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    std::printf("12 MP RGBA upload+readback: %.2f ms; two memcpy: %.2f ms; ratio %.2fx (goal <= 4x); peak RSS %ld MiB\n",
                t_gpu * 1e3, t_copy * 1e3, t_gpu / t_copy, ru.ru_maxrss / 1024);
    return 0;
}
