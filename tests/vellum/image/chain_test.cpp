// Long chains of images and operations are walked and released without recursion.
// The work runs on a thread with a small stack, so recursion in proportion to the
// chain's length would overflow it.
#include <gtest/gtest.h>

#include "../small_stack.hpp"
#include "vellum/image.hpp"

namespace {

using vellum_test::run_with_small_stack;
using vellum::image::Image;
using vellum::image::Size;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;

constexpr int DEPTH = 100000;

// A "PA" image: every push onto it nests one more base.
Image pa_image() { return *Image::new_("PA", 8, 8, 0); }

TEST(ImageChains, NestedBasesPredictAndRelease) {
    run_with_small_stack([] {
        Image img = pa_image();
        for (int i = 0; i < DEPTH; ++i) img = img.push_op(PipelineOp::Flip{});
        // The chain really nests.
        int depth = 0;
        for (const Image* cur = &img; const auto* p = cur->get_if<Image::Pipeline>(); cur = p->base.get()) ++depth;
        EXPECT_GE(depth, DEPTH);
        EXPECT_EQ(img.size(), (Size{8, 8}));
        EXPECT_EQ(img.mode(), "PA");
        EXPECT_EQ(img.image_info(), std::nullopt);
        EXPECT_TRUE(img.getexif().empty());
        const Image kept = img.clone();
        img = Image::new_("L", 1, 1, 0).value();  // drops one reference
        EXPECT_EQ(kept.size(), (Size{8, 8}));
    });  // the last reference goes with the thread's frame
}

TEST(ImageChains, PixelWritesOnPaletteAlphaImage) {
    run_with_small_stack([] {
        Image img =
            Image::new_("P", 8, 8, 0)->push_op(PipelineOp::PutAlpha{.alpha = 255, .source_mode = PixelMode::P});
        for (int i = 0; i < DEPTH; ++i)
            img = img.push_op(PipelineOp::PutPixel{.flag = 1, .x = i % 8, .y = 0, .value = 1});
        EXPECT_EQ(img.mode(), "PA");  // explicit: answered at once
        // Pixel writes keep the size: answered by walking the nested bases, iteratively.
        EXPECT_EQ(img.size(), (Size{8, 8}));
    });
}

TEST(ImageChains, LongOperationListsAndImagesInsideOperations) {
    run_with_small_stack([] {
        Image img = *Image::new_("RGB", 4, 4, 0);
        for (int i = 0; i < DEPTH; ++i) img = img.push_op(PipelineOp::Mirror{});
        EXPECT_EQ(img.get_if<Image::Pipeline>()->ops.len(), static_cast<std::uint64_t>(DEPTH));
        EXPECT_EQ(img.size(), (Size{4, 4}));  // flattening walks the list iteratively
        EXPECT_EQ(img.mode(), "RGB");

        // Each image holds the previous one inside its operation.
        const Image base = *Image::new_("L", 2, 2, 0);
        Image chain = base;
        for (int i = 0; i < DEPTH; ++i)
            chain = base.push_op(PipelineOp::Multiply{.other = std::make_shared<const Image>(std::move(chain))});
        EXPECT_TRUE(chain.holds<Image::Pipeline>());
    });
}

}  // namespace
