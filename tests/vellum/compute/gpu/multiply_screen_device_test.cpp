// Multiply followed by Screen with the same operand on the real device (Mesa's
// software Vulkan driver where there is no GPU): one fused dispatch whose bytes are
// the CPU's over every (a, b) pair of 8-bit values in L, RGB, RGBA and CMYK (CMYK's
// fourth byte combined as the two separate passes combine it), and two dispatches
// when the operands are different objects, even with equal pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "vellum/compute/gpu/library.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/shader_coverage.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"

namespace {

using vellum::compute::Backend;
using vellum::compute::backend_impl;
using vellum::compute::pool_gpu::GpuPool;
using vellum::image::Image;
using vellum::pipeline::ImageRef;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::DynamicTag;
namespace rd = vellum::raster::dynamic;

bool device_ready() {
    vellum::compute::gpu::set_package_dir(VELLUM_WGPU_PACKAGE_DIR);
    auto g = GpuPool::ensure_init();
    if (!g) ADD_FAILURE() << "no GPU device: " << (g.error().text() ? *g.error().text() : "");
    return g.has_value();
}

struct Layout {
    const char* name;
    DynamicTag tag;
    std::uint32_t bands;
    vellum::compute::ModeText mode;
};

const Layout LAYOUTS[] = {
    {"L", DynamicTag::ImageLuma8, 1, std::nullopt},
    {"RGB", DynamicTag::ImageRgb8, 3, std::nullopt},
    {"RGBA", DynamicTag::ImageRgba8, 4, std::nullopt},
    {"CMYK", DynamicTag::ImageRgba8, 4, std::string("CMYK")},
};

// A 256 x 256 image whose band k at (x, y) is (x + 85 k) mod 256 (`by_column`) or
// (y + 85 k) mod 256: the pair holds every (a, b) pair in every band.
DynamicImage plane(const Layout& l, bool by_column) {
    std::vector<std::uint8_t> bytes;
    bytes.reserve(std::size_t{256} * 256 * l.bands);
    for (std::uint32_t y = 0; y < 256; ++y)
        for (std::uint32_t x = 0; x < 256; ++x)
            for (std::uint32_t k = 0; k < l.bands; ++k)
                bytes.push_back(static_cast<std::uint8_t>(((by_column ? x : y) + 85 * k) % 256));
    switch (l.tag) {
        case DynamicTag::ImageLuma8: return DynamicImage(*rd::ImageLuma8::from_raw(256, 256, std::move(bytes)));
        case DynamicTag::ImageRgb8: return DynamicImage(*rd::ImageRgb8::from_raw(256, 256, std::move(bytes)));
        default: return DynamicImage(*rd::ImageRgba8::from_raw(256, 256, std::move(bytes)));
    }
}

ImageRef operand(const DynamicImage& px, const Layout& l) {
    return std::make_shared<const Image>(Image::from_dynamic(px.clone(), l.mode));
}

PipelineOp multiply(ImageRef other) {
    PipelineOp::Multiply m;
    m.other = std::move(other);
    return m;
}

PipelineOp screen(ImageRef other) {
    PipelineOp::Screen s;
    s.other = std::move(other);
    return s;
}

std::uint8_t fused(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t m = a * b / 255;
    return static_cast<std::uint8_t>(255 - (255 - m) * (255 - b) / 255);
}

struct Case {
    const char* name;
    std::vector<PipelineOp> ops;
    std::uint64_t dispatches;
    std::uint64_t fused_dispatches;  // of the fused shader
};

TEST(GpuMultiplyScreen, FusedOnOneOperandObjectWithTheCpuBytes) {
    ASSERT_TRUE(device_ready());
    const GpuPool gpu;
    for (const Layout& l : LAYOUTS) {
        const DynamicImage a = plane(l, true);
        const DynamicImage b_px = plane(l, false);
        const ImageRef b = operand(b_px, l);
        // The same storage under another handle (what every call that takes the
        // image as an operand makes), and the same pixels in another object.
        const ImageRef b_handle = std::make_shared<const Image>(b->clone());
        const ImageRef twin = operand(b_px, l);
        const std::vector<Case> cases = {
            {"same handle", {multiply(b), screen(b)}, 1, 1},
            {"same storage", {multiply(b), screen(b_handle)}, 1, 1},
            {"equal pixels, two objects", {multiply(b), screen(twin)}, 2, 0},
            {"screen twice", {multiply(b), screen(b), screen(b)}, 2, 1},
            {"op between", {multiply(b), PipelineOp(PipelineOp::InvertChops{}), screen(b)}, 3, 0},
            {"screen first", {screen(b), multiply(b)}, 2, 0},
            {"two pairs", {multiply(b), screen(b), multiply(twin), screen(twin)}, 2, 2},
        };
        for (const Case& c : cases) {
            const std::string what = std::string(l.name) + " " + c.name;
            auto cpu = backend_impl(Backend::Cpu).execute_batch(c.ops, a, l.mode);
            ASSERT_TRUE(cpu) << what;
            vellum::compute::set_pipeline_telemetry_enabled(true);
            vellum::compute::set_gpu_shader_coverage_enabled(true);
            vellum::compute::clear_gpu_shader_coverage();
            vellum::compute::take_pipeline_backend_override();
            auto out = gpu.execute_batch(c.ops, a, l.mode);
            const auto dispatches = vellum::compute::take_pipeline_dispatch_count();
            const auto override_ = vellum::compute::take_pipeline_backend_override();
            const auto cov = vellum::compute::gpu_shader_coverage_snapshot(true);
            vellum::compute::set_pipeline_telemetry_enabled(false);
            vellum::compute::set_gpu_shader_coverage_enabled(false);
            ASSERT_TRUE(out) << what << ": " << (out.error().text() ? *out.error().text() : "");
            EXPECT_FALSE(override_.has_value()) << what << " ran on the CPU";
            EXPECT_EQ(dispatches, c.dispatches) << what;
            std::uint64_t fused_dispatches = 0;
            for (const auto& e : cov) {
                if (e.variant_name == "__internal_multiply_screen") {
                    EXPECT_EQ(e.shader_file, "multiply_screen.wgsl") << what;
                    fused_dispatches += e.entry.dispatches;
                }
            }
            EXPECT_EQ(fused_dispatches, c.fused_dispatches) << what;
            ASSERT_EQ(out->tag(), cpu->tag()) << what;
            EXPECT_TRUE(out->as_bytes().size() == cpu->as_bytes().size() &&
                        std::equal(out->as_bytes().begin(), out->as_bytes().end(), cpu->as_bytes().begin()))
                << what;
        }
        // The pair's bytes by the two sample rules in turn, every band (K included).
        const PipelineOp pair[] = {multiply(b), screen(b)};
        auto out = gpu.execute_batch(pair, a, l.mode);
        ASSERT_TRUE(out) << l.name;
        const auto got = out->as_bytes(), x = a.as_bytes(), y = b_px.as_bytes();
        ASSERT_EQ(got.size(), x.size()) << l.name;
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], fused(x[i], y[i]))
                << l.name << " byte " << i << " (" << int{x[i]} << ", " << int{y[i]} << ")";
    }
}

}  // namespace
