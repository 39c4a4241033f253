#include "vellum/compute/pool_simd/ops/adapters/wide_rows.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../../differential.hpp"
#include "noise_images.hpp"
#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd.hpp"
#include "vellum/image.hpp"

namespace {

namespace ad = vellum::compute::pool_simd::ops::adapters;
using pictor::cpu::Level;
using vellum::compute::DynamicImage;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;

// Whether the processor itself has the x86-64-v3 set the CPU's wide clones need,
// asked without the level switch under test.
bool wide_processor_has_v3() {
#if PICTOR_HAS_CLONES
    return __builtin_cpu_supports("x86-64-v3");
#else
    return false;
#endif
}

// Puts back the level the test program ran with (the "Baseline." entries force
// the baseline clones for the whole program).
struct WideLevelRestore {
    bool was_baseline = pictor::cpu::level() == Level::Baseline;
    ~WideLevelRestore() { pictor::cpu::cap_level_for_tests(was_baseline ? Level::Baseline : Level::X86_64_V4); }
};

TEST(SimdWideRows, FollowsTheLevelCap) {
    const WideLevelRestore restore;
    pictor::cpu::cap_level_for_tests(Level::Baseline);
    EXPECT_FALSE(ad::wide_cpu_rows_available());
    pictor::cpu::cap_level_for_tests(Level::X86_64_V3);
    EXPECT_EQ(ad::wide_cpu_rows_available(), wide_processor_has_v3());
    pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
    EXPECT_EQ(ad::wide_cpu_rows_available(), wide_processor_has_v3());
    pictor::cpu::force_baseline_for_tests(true);
    EXPECT_FALSE(ad::wide_cpu_rows_available());
}

std::vector<PipelineOp> wide_key_ops(std::size_t channels) {
    std::vector<PipelineOp> ops;
    for (const ConvertMode m : {ConvertMode::YCbCr, ConvertMode::HSV}) {
        PipelineOp::Convert c;
        c.mode = m;
        ops.emplace_back(c);
    }
    PipelineOp::Eval e;
    e.table = std::make_shared<const std::vector<std::uint8_t>>(simd_test_images::noise_bytes(256 * channels, 9));
    ops.emplace_back(e);
    PipelineOp::Brightness b;
    b.factor = 0.57;
    ops.emplace_back(b);
    ops.emplace_back(PipelineOp::Invert{});
    PipelineOp::MedianFilter m;
    m.size = 3;
    ops.emplace_back(m);
    PipelineOp::BoxBlur box;
    box.radius = 1;
    ops.emplace_back(box);
    PipelineOp::GaussianBlur g;
    g.radius = 2.0f;
    ops.emplace_back(g);
    PipelineOp::Filter3x3 f3;
    f3.kernel = {1, 2, 1, 0, 3, 0, -1, 2, 1};
    f3.scale = 1.0f;
    ops.emplace_back(f3);
    PipelineOp::Filter5x5 f5;
    for (std::size_t k = 0; k < 25; ++k) f5.kernel[k] = static_cast<float>(static_cast<int>(k * 7 % 11) - 5);
    f5.scale = 3.5f;
    f5.offset = -4.25f;
    ops.emplace_back(f5);
    return ops;
}

// The keys of two images with wide rows, over `other` (the image's size and mode).
std::vector<PipelineOp> wide_pair_ops(const std::shared_ptr<const vellum::image::Image>& other) {
    std::vector<PipelineOp> ops;
    PipelineOp::Multiply m;
    m.other = other;
    ops.emplace_back(m);
    PipelineOp::Screen s;
    s.other = other;
    ops.emplace_back(s);
    PipelineOp::Add a;
    a.other = other;
    ops.emplace_back(a);
    PipelineOp::Subtract d;
    d.other = other;
    ops.emplace_back(d);
    return ops;
}

// Each key on both choices gives the CPU backend's image: widths around the
// vector blocks, an odd height, "L", "RGB" and "RGBA" (the conversions refuse "L"
// and "RGBA" where the CPU's layout rules do).
TEST(SimdWideRows, BothChoicesGiveTheCpuImage) {
    const WideLevelRestore restore;
    for (const Level cap : {Level::X86_64_V4, Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        for (const std::size_t channels : {std::size_t{1}, std::size_t{3}, std::size_t{4}})
            for (const std::uint32_t w : {1u, 7u, 16u, 17u, 33u, 130u}) {
                const DynamicImage image = simd_test_images::image_of(channels, w, 9, w);
                const std::string mode = channels == 1 ? "L" : channels == 3 ? "RGB" : "RGBA";
                const auto other = std::make_shared<const vellum::image::Image>(
                    vellum::image::Image::from_dynamic(simd_test_images::image_of(channels, w, 9, w + 100), mode));
                std::vector<PipelineOp> ops = wide_key_ops(channels);
                for (PipelineOp& op : wide_pair_ops(other)) ops.push_back(std::move(op));
                for (const PipelineOp& op : ops)
                    EXPECT_TRUE(simd_diff::simd_matches_cpu({op}, image, mode, false))
                        << "cap " << static_cast<int>(cap) << ", " << mode << " " << w << " wide, op "
                        << static_cast<int>(op.kind());
                // As the second step of a batch, the pair operations change the first
                // step's result in place where the executor offers it.
                for (const PipelineOp& op : wide_pair_ops(other))
                    EXPECT_TRUE(simd_diff::simd_matches_cpu({PipelineOp::Brightness{1.3}, op}, image, mode, false))
                        << "cap " << static_cast<int>(cap) << ", " << mode << " " << w << " wide, after brightness, op "
                        << static_cast<int>(op.kind());
            }
    }
}

}  // namespace
