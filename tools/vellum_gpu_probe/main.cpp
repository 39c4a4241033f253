// vellum_gpu_probe [WGPU_PACKAGE_DIR]
// Without an argument the package directory is asked of python3 (importlib's
// find_spec, as the Python module does at start-up).
#include <chrono>
#include <cstdio>
#include <string>

#include "vellum/compute/gpu/library.hpp"
#include "vellum/compute/pool_gpu.hpp"

namespace {

using namespace vellum::compute;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgba8;

// Runs python3 to locate the wgpu package directory. It returns an empty string if the process
// cannot start, the package is absent, or nothing is printed. The child's stderr is discarded and
// trailing line breaks are stripped.
std::string python_package_dir() {
    FILE* p = popen("python3 -c \"import importlib.util as u; s = u.find_spec('wgpu'); "
                    "print(s.submodule_search_locations[0] if s else '')\" 2>/dev/null",
                    "r");
    if (p == nullptr) return {};
    char buf[4096];
    std::string out;
    while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
    pclose(p);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

// Elapsed seconds on the monotonic steady clock.
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    // A directory given on the command line takes precedence over asking python3.
    const std::string dir = argc > 1 ? argv[1] : python_package_dir();
    gpu::set_package_dir(dir);
    std::printf("library: %s\n", gpu::library_path().empty() ? "(no wgpu package found)" : gpu::library_path().c_str());
    auto api = gpu::api();
    if (!api) {
        std::printf("library error: %s\n", api.error().c_str());
    } else {
        std::printf("library version: %s\n", gpu::version_text((*api)->wgpuGetVersion()).c_str());
    }
    const auto t0 = std::chrono::steady_clock::now();
    // Timing starts before pool initialisation, so the reported time covers the device and its
    // self-check.
    auto g = pool_gpu::GpuPool::ensure_init();
    if (!g) {
        std::printf("device: %s\n", g.error().text() ? g.error().text()->c_str() : "error");
        return 1;
    }
    std::printf("adapter: %s\n", (*g)->adapter_description().c_str());
    std::printf("device and self-check: passed in %.3f s\n", seconds_since(t0));

    const std::uint32_t w = 4000, h = 3000;
    ImageRgba8 buf(w, h);
    auto px = buf.inner_pixels_mut();
    // Fills every byte with a deterministic, non-uniform function of its index, so that mismatches
    // between backends show up.
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    const DynamicImage src(std::move(buf));
    const pool_gpu::GpuPool pool;
    int status = 0;
    // Each operation runs alone as a one-element batch: first on the CPU backend as the reference,
    // then twice on the GPU pool.
    for (const PipelineOp& op : {PipelineOp(PipelineOp::Duplicate{}), PipelineOp(PipelineOp::Invert{})}) {
        const std::span<const PipelineOp> ops(&op, 1);
        auto t = std::chrono::steady_clock::now();
        auto cpu = backend_impl(Backend::Cpu).execute_batch(ops, src, std::nullopt);
        const double cpu_s = seconds_since(t);
        double gpu_first = 0, gpu_second = 0;
        VlmResult<DynamicImage> out = std::unexpected(VlmError::value_error("not run"));
        // Both GPU runs are timed, but only the second run's result is kept for comparison.
        for (int r = 0; r < 2; ++r) {
            t = std::chrono::steady_clock::now();
            out = pool.execute_batch(ops, src, std::nullopt);
            (r == 0 ? gpu_first : gpu_second) = seconds_since(t);
        }
        // A failure on either backend sets the exit status to 1 and moves on to the next
        // operation.
        if (!cpu || !out) {
            std::printf("%s 4000x3000 RGBA: error %s\n", std::string(op.key()).c_str(),
                        !out && out.error().text() ? out.error().text()->c_str() : "on the CPU");
            status = 1;
            continue;
        }
        const auto a = out->as_bytes(), b = cpu->as_bytes();
        std::size_t i = 0;
        while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
        if (i == a.size() && a.size() == b.size()) {
            std::printf("%s 4000x3000 RGBA: identical; gpu %.3f s (first run %.3f s), cpu %.3f s\n",
                        std::string(op.key()).c_str(), gpu_second, gpu_first, cpu_s);
        } else {
            // RGBA uses four bytes per pixel: byte 48004 is pixel 12001, which is (1, 3) in the
            // 4000-wide image.
            const std::size_t pixel = i / 4;
            std::printf("%s 4000x3000 RGBA: first differing pixel (%zu, %zu)\n", std::string(op.key()).c_str(),
                        pixel % w, pixel / w);
            status = 1;
        }
    }
    return status;
}
