// The image core's cloned row kernels give the same bytes with the baseline clone
// forced as with the clone the processor picks: one operation per cloned kernel
// family, on 8-bit layouts whose odd widths leave partial vectors at every row end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../baseline_clones_env.hpp"
#include "pictor/cpu_clones.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace {

using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
namespace dyn = vellum::raster::dynamic;

template <typename B>
DynamicImage noisy(std::uint32_t w, std::uint32_t h) {
    std::vector<typename B::Subpixel> raw(B::sample_len(w, h));
    std::uint32_t state = 3;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        state = state * 1103515245u + 12345u;
        raw[i] = static_cast<typename B::Subpixel>((i % 61) * 4 + ((state >> 20) & 15));
    }
    return DynamicImage(*B::from_raw(w, h, std::move(raw)));
}

std::vector<std::pair<std::string, PipelineOp>> cloned_operations() {
    std::vector<std::pair<std::string, PipelineOp>> ops;
    ops.emplace_back("Invert", PipelineOp(PipelineOp::Invert{}));
    PipelineOp::Filter3x3 f3;
    f3.kernel = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    f3.scale = 16;
    ops.emplace_back("Filter3x3", PipelineOp(f3));
    PipelineOp::Filter5x5 f5;
    f5.kernel.fill(1.0f);
    f5.kernel[12] = -8.0f;
    f5.scale = 17;
    f5.offset = 3;
    ops.emplace_back("Filter5x5", PipelineOp(f5));
    PipelineOp::GaussianBlur g;
    g.radius = 2.5f;
    ops.emplace_back("GaussianBlur", PipelineOp(g));
    PipelineOp::BoxBlur b;
    b.radius = 2;
    ops.emplace_back("BoxBlur", PipelineOp(b));
    PipelineOp::MedianFilter med;
    med.size = 3;
    ops.emplace_back("MedianFilter", PipelineOp(med));
    PipelineOp::MaxFilter mx;
    mx.size = 5;
    ops.emplace_back("MaxFilter", PipelineOp(mx));
    PipelineOp::ColorSaturation sat;
    sat.factor = 0.6;
    ops.emplace_back("ColorSaturation", PipelineOp(sat));
    PipelineOp::Sharpness sh;
    sh.factor = 2.2;
    ops.emplace_back("Sharpness", PipelineOp(sh));
    PipelineOp::Resize up;
    up.filter = 2;  // bicubic
    up.width = 101;
    up.height = 23;
    ops.emplace_back("Resize", PipelineOp(up));
    PipelineOp::Resize down = up;
    down.filter = 1;
    down.width = 29;
    down.height = 9;
    ops.emplace_back("Resize", PipelineOp(down));
    PipelineOp::Convert to_l;
    to_l.mode = vellum::pipeline::ConvertMode::L;
    ops.emplace_back("Convert", PipelineOp(to_l));
    return ops;
}

TEST(KernelClones, ImageKernelsGiveTheSameBytesWithEitherClone) {
    const DynamicImage inputs[] = {noisy<dyn::ImageLuma8>(67, 19), noisy<dyn::ImageRgb8>(67, 19),
                                   noisy<dyn::ImageRgba8>(45, 17)};
    for (const auto& [name, op] : cloned_operations()) {
        for (const DynamicImage& in : inputs) {
            auto native = vellum::compute::registry::execute_cpu(op, in, std::nullopt);
            pictor::cpu::force_baseline_for_tests(true);
            auto baseline = vellum::compute::registry::execute_cpu(op, in, std::nullopt);
            pictor::cpu::force_baseline_for_tests(false);
            ASSERT_TRUE(native.has_value()) << name << ": " << native.error().to_string();
            ASSERT_TRUE(baseline.has_value()) << name;
            EXPECT_TRUE(*native == *baseline) << name << " on " << in.channel_count() << " channels";
        }
    }
}

}  // namespace
