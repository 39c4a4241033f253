// The image core's cloned row kernels give the same bytes with every clone the
// processor can run (capped at x86-64-v3, and at the baseline) as with the one it
// picks: one operation per cloned kernel family, on 8-bit layouts whose odd widths
// leave partial vectors at every row end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../baseline_clones_env.hpp"
#include "pictor/cpu_clones.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/image.hpp"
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

std::vector<std::pair<std::string, PipelineOp>> cloned_operations(const DynamicImage& other) {
    std::vector<std::pair<std::string, PipelineOp>> ops;
    const auto other_ref = std::make_shared<const vellum::image::Image>(vellum::image::Image::from_dynamic(other));
    PipelineOp::Multiply mul;
    mul.other = other_ref;
    ops.emplace_back("Multiply", PipelineOp(mul));
    PipelineOp::BlendModule blend;  // a weight the fixed-point rows cannot take: the f64 rows
    blend.alpha = 0.3;
    blend.other = other_ref;
    ops.emplace_back("BlendModule", PipelineOp(blend));
    PipelineOp::Rotate rot;  // bicubic: the fused multiply-add rows
    rot.filter = 2;
    rot.angle = 17.5;
    ops.emplace_back("Rotate", PipelineOp(rot));
    PipelineOp::Transform affine;
    affine.filter = 1;
    affine.width = 50;
    affine.height = 21;
    affine.coefficients =
        std::make_shared<const std::vector<double>>(std::vector<double>{0.9, 0.2, 1.5, -0.1, 1.1, 0.5});
    ops.emplace_back("Transform", PipelineOp(affine));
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
    PipelineOp::BoxBlurXY wide;  // row windows summed by doubling, both weighings
    wide.x_radius = 10.0f;
    wide.y_radius = 7.5f;
    wide.passes = 2;
    ops.emplace_back("BoxBlurXY", PipelineOp(wide));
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
    for (const auto& [name, mode] : {std::pair{"Convert CMYK", vellum::pipeline::ConvertMode::CMYK},
                                    std::pair{"Convert I", vellum::pipeline::ConvertMode::I},
                                    std::pair{"Convert F", vellum::pipeline::ConvertMode::F}}) {
        PipelineOp::Convert to;
        to.mode = mode;
        ops.emplace_back(name, PipelineOp(to));
    }
    return ops;
}

TEST(KernelClones, ImageKernelsGiveTheSameBytesWithEveryClone) {
    using pictor::cpu::Level;
    const DynamicImage inputs[] = {noisy<dyn::ImageLuma8>(67, 19), noisy<dyn::ImageRgb8>(67, 19),
                                   noisy<dyn::ImageRgba8>(45, 17)};
    for (const DynamicImage& in : inputs) {
        // The operand has the input's layout and size (the two-image operations' fast rows).
        DynamicImage other = in.clone();
        auto bytes = other.as_bytes_mut();
        ASSERT_TRUE(bytes.has_value());
        for (auto& v : *bytes) v = static_cast<std::uint8_t>(v * 7 + 3);
        for (const auto& [name, op] : cloned_operations(other)) {
            auto native = vellum::compute::registry::execute_cpu(op, in, std::nullopt);
            ASSERT_TRUE(native.has_value()) << name << ": " << native.error().to_string();
            for (Level cap : {Level::X86_64_V3, Level::Baseline}) {
                pictor::cpu::cap_level_for_tests(cap);
                auto capped = vellum::compute::registry::execute_cpu(op, in, std::nullopt);
                pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
                ASSERT_TRUE(capped.has_value()) << name;
                EXPECT_TRUE(*native == *capped)
                    << name << " on " << in.channel_count() << " channels, level " << static_cast<int>(cap);
            }
        }
    }
}

// The rank filters' comparator networks (whole runs of 256 bytes and a partial one
// per row, pairs of rows and a last single row), their minimum and maximum passes,
// and the blend's f64 rows on both sides of the weight range where they truncate
// before clamping.
TEST(KernelClones, RankNetworksAndBlendRowsGiveTheSameBytesWithEveryClone) {
    using pictor::cpu::Level;
    const DynamicImage in = noisy<dyn::ImageRgb8>(151, 9);
    DynamicImage other = in.clone();
    auto bytes = other.as_bytes_mut();
    ASSERT_TRUE(bytes.has_value());
    for (auto& v : *bytes) v = static_cast<std::uint8_t>(v * 5 + 1);
    const auto other_ref = std::make_shared<const vellum::image::Image>(vellum::image::Image::from_dynamic(other));
    std::vector<std::pair<std::string, PipelineOp>> ops;
    ops.emplace_back("MedianFilter 5", PipelineOp(PipelineOp::MedianFilter{5}));
    ops.emplace_back("RankFilter 5/3", PipelineOp(PipelineOp::RankFilter{5, 3}));
    ops.emplace_back("RankFilter 7/30", PipelineOp(PipelineOp::RankFilter{7, 30}));
    // The minimum and maximum: three rows, seven, and the strip pass (nine rows
    // and a window taller than the image's nine rows).
    ops.emplace_back("MinFilter 3", PipelineOp(PipelineOp::MinFilter{3}));
    ops.emplace_back("MaxFilter 7", PipelineOp(PipelineOp::MaxFilter{7}));
    ops.emplace_back("MaxFilter 9", PipelineOp(PipelineOp::MaxFilter{9}));
    ops.emplace_back("MinFilter 13", PipelineOp(PipelineOp::MinFilter{13}));
    for (double alpha : {0.3, -3.7, 5e6}) {
        PipelineOp::BlendModule blend;
        blend.alpha = alpha;
        blend.other = other_ref;
        ops.emplace_back("BlendModule " + std::to_string(alpha), PipelineOp(blend));
    }
    for (const auto& [name, op] : ops) {
        auto native = vellum::compute::registry::execute_cpu(op, in, std::nullopt);
        ASSERT_TRUE(native.has_value()) << name;
        for (Level cap : {Level::X86_64_V3, Level::Baseline}) {
            pictor::cpu::cap_level_for_tests(cap);
            auto capped = vellum::compute::registry::execute_cpu(op, in, std::nullopt);
            pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
            ASSERT_TRUE(capped.has_value()) << name;
            EXPECT_TRUE(*native == *capped) << name << ", level " << static_cast<int>(cap);
        }
    }
}

}  // namespace
