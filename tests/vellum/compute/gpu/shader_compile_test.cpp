// The shipped shaders that the batch executor never dispatches (the one-pass
// blurs, the rotation and the fixed-point transform; the others are run by the differential tests) compile
// into pipelines on the real device (Mesa's software Vulkan driver where there
// is no GPU), so a WGSL fault in them shows here.
#include <gtest/gtest.h>

#include "vellum/compute/gpu/library.hpp"
#include "vellum/compute/gpu/shader_interface.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/shaders/embedded.hpp"

namespace {

using vellum::compute::pool_gpu::GpuInner;
using vellum::compute::pool_gpu::GpuPool;

TEST(GpuShaderCompile, UndispatchedShadersBuildPipelines) {
    vellum::compute::gpu::set_package_dir(VELLUM_WGPU_PACKAGE_DIR);
    auto g = GpuPool::ensure_init();
    ASSERT_TRUE(g) << (g.error().text() ? *g.error().text() : "");
    int found = 0;
    for (const auto& t : vellum::compute::gpu::shader_interfaces()) {
        if (t.file != "rotate.wgsl" && t.file != "box_blur.wgsl" && t.file != "gaussian_blur.wgsl" &&
            t.file != "transform.wgsl")
            continue;
        ++found;
        const std::string_view src = vellum::compute::shaders::shader_source_for_file(t.file);
        ASSERT_FALSE(src.empty()) << t.file;
        auto p = (*g)->resolve_pipeline(t.key, t.file, src);
        EXPECT_TRUE(p) << t.file << ": " << (p ? "" : p.error().text() ? *p.error().text() : "no text");
    }
    EXPECT_EQ(found, 4);
    EXPECT_FALSE((*g)->failure_detail());
}

}  // namespace
