// The geometry and conversion kernels reached through the kernel registry.
#include <gtest/gtest.h>

#include "vellum/compute/registry.hpp"
#include "vellum/ops/geometry_register.hpp"
#include "vellum/ops/transpose.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
namespace registry = vellum::compute::registry;

TEST(GeometryRegister, EveryKeyRunsItsKernel) {
    // Each adapter listed must be the CPU entry stored under its key once registration has run.
    ASSERT_TRUE(vellum::ops::geometry_register::register_geometry_kernels());
    for (const auto& b : vellum::ops::geometry_register::geometry_cpu_adapters()) {
        auto entry = registry::lookup(b.key);
        ASSERT_TRUE(entry) << b.key;
        ASSERT_NE(*entry, nullptr) << b.key;
        EXPECT_EQ((*entry)->cpu.load(), b.adapter) << b.key;
    }
    // This is a 2 x 1 RGB image, enough to tell a mirror from the identity.
    const DynamicImage img(*ImageRgb8::from_raw(2, 1, {1, 2, 3, 4, 5, 6}));
    // Dispatch through the registry must give the same result as calling the direct function for
    // mirror and quarter-turn ops, and Convert L must produce an 8-bit luma buffer.
    auto mirrored = registry::execute_cpu(PipelineOp(PipelineOp::Mirror{}), img, std::nullopt);
    ASSERT_TRUE(mirrored);
    EXPECT_EQ(*mirrored, img.fliph());
    auto turned = registry::execute_cpu(PipelineOp(PipelineOp::Transpose{2}), img, std::nullopt);
    ASSERT_TRUE(turned);
    EXPECT_EQ(*turned, *vellum::ops::transpose::transpose_image(img, 2));
    auto grey = registry::execute_cpu(PipelineOp(PipelineOp::Convert{ConvertMode::L}), img, std::nullopt);
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->tag(), DynamicTag::ImageLuma8);
}

}  // namespace
