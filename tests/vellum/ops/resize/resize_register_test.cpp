// The resize kernels attached to the kernel registry run through it.
#include <gtest/gtest.h>

#include "test_images.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/ops/resize_register.hpp"

namespace {

using namespace resize_test;
using vellum::pipeline::PipelineOp;

TEST(ResizeRegister, KernelsRunThroughTheRegistry) {
    // Registration is asserted first, since every check below runs through the registry.
    ASSERT_TRUE(vellum::ops::resize_register::register_resize_kernels());
    std::vector<std::uint8_t> px(8 * 8);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t(i * 3);
    const DynamicImage img = image8(8, 8, 1, px);
    namespace reg = vellum::compute::registry;
    // For each op, the registry's result must equal that of the adapter whose key matches the op's
    // key.
    for (const PipelineOp& op : {PipelineOp{PipelineOp::Resize{2, 3, 5}}, PipelineOp{PipelineOp::Reduce{2, 4}},
                                 PipelineOp{PipelineOp::Thumbnail{1, 2, 2}}}) {
        EXPECT_TRUE(*reg::cpu_supports(op)) << op.key();
        const auto via = reg::execute_cpu(op, img, std::string("L"));
        ASSERT_TRUE(via) << op.key();
        for (const auto& b : vellum::ops::resize_register::resize_cpu_adapters()) {
            if (b.key == op.key()) {
                EXPECT_EQ(*via, *b.adapter(img, op, std::string("L"))) << op.key();
            }
        }
    }
    // With no mode, Reduce{2, 4} on 8 x 8 gives 4 x 2: the first factor divides the width and the
    // second divides the height.
    EXPECT_EQ(reg::execute_cpu(PipelineOp{PipelineOp::Reduce{2, 4}}, img, std::nullopt)->dimensions(),
              (std::pair{4u, 2u}));
}

}  // namespace
