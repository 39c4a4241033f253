/*
 * Tests how lazy images become pixel buffers. A pipeline of operations over a base is evaluated
 * into a result cell that copies share, so each pipeline runs once and a stored error is returned
 * again without rerunning. A materialized prefix is reused rather than run again. Palette images
 * run palette-safe operations on their indices and other operations on the expanded colours. The
 * fixture attaches the CPU test kernels before each test, and counters() records how many times
 * each kernel ran and which mode it was handed.
 */
#include "vellum/image/materialize.hpp"

#include <gtest/gtest.h>

#include "test_kernels.hpp"

namespace {

using namespace test_kernels;
using vellum::image::Bytes;
using vellum::image::Image;
using vellum::image::ImageInfo;
using vellum::image::ImageMode;
using vellum::raster::dynamic::ImageLuma16;

class Materialize : public EngineTest {
protected:
    void SetUp() override {
        // Attaches the test kernels after the base fixture's own setup, so every test here starts
        // with them registered.
        EngineTest::SetUp();
        attach_cpu_set();
    }
};

TEST_F(Materialize, PreserveModeRestoresEightBitLayoutsOnly) {
    const DynamicImage rgb(ImageRgb8::from_pixel(2, 1, {{10, 20, 30}}));
    const DynamicImage grey = vellum::image::preserve_mode(DynamicTag::ImageLuma8, rgb);
    ASSERT_EQ(grey.tag(), DynamicTag::ImageLuma8);
    EXPECT_EQ(bytes_of(grey), (std::vector<std::uint8_t>{10, 10}));  // red, not a weighted grey
    // LumaA8 takes the same first channel and adds alpha 255 to each of the two pixels.
    const DynamicImage ga = vellum::image::preserve_mode(DynamicTag::ImageLumaA8, rgb);
    EXPECT_EQ(bytes_of(ga), (std::vector<std::uint8_t>{10, 255, 10, 255}));
    // Asking for Rgba8 converts the layout instead of handing back the RGB input.
    EXPECT_EQ(vellum::image::preserve_mode(DynamicTag::ImageRgba8, rgb).tag(), DynamicTag::ImageRgba8);
    // A 16-bit input whose kernel returned 8-bit RGB keeps the RGB result.
    EXPECT_EQ(vellum::image::preserve_mode(DynamicTag::ImageLuma16, rgb), rgb);
    // An input that already has the result's layout comes back equal.
    EXPECT_EQ(vellum::image::preserve_mode(DynamicTag::ImageRgb8, rgb), rgb);
}

TEST_F(Materialize, PaletteExpansionReadsMissingEntriesAsBlackAndOpaque) {
    // Indices 5 and 3 fall outside the two-entry palette, which has only indices 0 and 1. The
    // expected bytes show them expanded as black.
    const ImageLuma8 idx = *ImageLuma8::from_raw(4, 1, {0, 1, 5, 3});
    const Bytes palette = {1, 2, 3, 4, 5, 6};  // two entries
    const DynamicImage rgb = vellum::image::expand_palette(idx, palette, {});
    ASSERT_EQ(rgb.tag(), DynamicTag::ImageRgb8);
    EXPECT_EQ(bytes_of(rgb), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}));
    const Bytes alpha = {7, 8};
    // With two alpha values, indices 0 and 1 take alphas 7 and 8. Out-of-range indices 5 and 3
    // become 0,0,0 with alpha 255.
    const DynamicImage rgba = vellum::image::expand_palette(idx, palette, alpha);
    ASSERT_EQ(rgba.tag(), DynamicTag::ImageRgba8);
    EXPECT_EQ(bytes_of(rgba), (std::vector<std::uint8_t>{1, 2, 3, 7, 4, 5, 6, 8, 0, 0, 0, 255, 0, 0, 0, 255}));
    // Each LumaA8 pixel gives an index and its own alpha. (1,40) becomes entry 1, that is (4,5,6),
    // with alpha 40. (9,50) has an index past the palette, so it becomes black with alpha 50.
    const ImageLumaA8 ia = *ImageLumaA8::from_raw(2, 1, {1, 40, 9, 50});
    EXPECT_EQ(bytes_of(vellum::image::expand_palette_alpha(ia, palette)),
              (std::vector<std::uint8_t>{4, 5, 6, 40, 0, 0, 0, 50}));
}

TEST_F(Materialize, PipelineRunsOnceForEveryCopy) {
    const Image base = Image::from_dynamic(rgb_gradient(5, 5));
    const Image p = base.push_op(PipelineOp::Invert{});
    // The clone shares the pipeline's result cell, so both calls return the same buffer address
    // and the invert kernel runs once.
    const Image copy = p.clone();
    auto a = p.materialized_shared();
    auto b = copy.materialized_shared();
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ(counters().invert, 1);
    EXPECT_EQ(bytes_of(*a), bytes_of(*invert_bytes(rgb_gradient(5, 5))));
    // The logical mode handed down is the base's mode.
    EXPECT_EQ(counters().modes_seen.at(0), std::optional<std::string>("RGB"));
}

TEST_F(Materialize, PrefixResultIsReused) {
    const Image base = Image::from_dynamic(rgb_gradient(8, 6));
    PipelineOp::Resize r;
    r.width = 4;
    r.height = 3;
    const Image p1 = base.push_op(r);
    ASSERT_TRUE(p1.materialized_shared());
    const Image p2 = p1.push_op(PipelineOp::Invert{});
    const auto* pl = p2.get_if<Image::Pipeline>();
    ASSERT_NE(pl, nullptr);
    // A prefix_len of 1 marks the Resize from p1 as a prefix. Because p1 was materialized first,
    // evaluating p2 reuses that result and only Invert runs.
    ASSERT_EQ(pl->ops.prefix_len, 1u);
    auto out = p2.materialized_shared();
    ASSERT_TRUE(out);
    EXPECT_EQ(counters().resize, 1);  // not run again
    EXPECT_EQ(counters().invert, 1);
    EXPECT_EQ(bytes_of(*out), bytes_of(*invert_bytes(**p1.materialized_shared())));
}

TEST_F(Materialize, ErrorsAreStoredAndReturnedWithoutRetrying) {
    const Image base = Image::from_dynamic(DynamicImage(ImageLuma16(3, 3)));
    const Image p = base.push_op(PipelineOp::Invert{});  // the 8-bit test kernel refuses
    auto first = p.materialized_shared();
    ASSERT_FALSE(first);
    // The clone shares the cell holding the failure. It returns an equal error, and the kernel is
    // not called again, so the invert count stays at 1.
    auto second = p.clone().materialized_shared();
    ASSERT_FALSE(second);
    EXPECT_EQ(first.error(), second.error());
    EXPECT_EQ(counters().invert, 1);

    // A pipeline whose operation has no kernel fails when prepared, for every copy.
    const Image q = Image::from_dynamic(rgb_gradient(2, 2)).push_op(PipelineOp::Flip{});
    // No kernel is attached for Flip in this fixture, so preparation fails with a value error that
    // names the operation.
    auto none = q.materialized_shared();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), VlmError::value_error("CPU: no native impl for Flip"));
}

TEST_F(Materialize, ScalarStorageCheckOfIAndFImages) {
    // "F" requires scalar storage. An RGB8 buffer with 3 bytes per pixel fails the check when it
    // is materialized.
    const Image bad = Image::from_dynamic(rgb_gradient(3, 2), std::string("F"));  // 3 bytes a pixel
    auto out = vellum::image::materialize(bad);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), VlmError::internal_error("F image has invalid scalar storage"));
    // An RGBA8 buffer of 4 bytes per pixel passes the check for "I", and an RGB buffer with no
    // explicit mode materializes.
    const Image good = Image::from_dynamic(DynamicImage(ImageRgba8(3, 2)), std::string("I"));
    EXPECT_TRUE(vellum::image::materialize(good));
    EXPECT_TRUE(vellum::image::materialize(Image::from_dynamic(rgb_gradient(3, 2))));
}

// A palette image as a decoder leaves it: indices plus a header palette of 3 entries.
Image palette_image(const std::vector<std::uint8_t>& indices, std::uint32_t w, std::uint32_t h) {
    // Builds a P8 header with a 9-byte, three-entry palette and wraps the indices directly as a
    // Luma8 buffer. image_from_materialized turns this into an Indexed image.
    ImageInfo info;
    info.width = w;
    info.height = h;
    info.mode = ImageMode::P8;
    info.palette = pictor::types::ImagePalette{{10, 20, 30, 40, 50, 60, 70, 80, 90}, {}};
    auto px = std::make_shared<const DynamicImage>(*ImageLuma8::from_raw(w, h, indices));
    return *vellum::image::image_from_materialized(px, std::nullopt, info, std::nullopt);
}

// Hold the mode text and buffer layout from the last call to mirror_kernel, so a test can see what
// the engine handed to the Transpose kernel.
ModeText g_transpose_mode;
DynamicTag g_transpose_layout;
VlmResult<DynamicImage> mirror_kernel(const DynamicImage& img, const PipelineOp&, const ModeText& mode) {
    g_transpose_mode = mode;
    g_transpose_layout = img.tag();
    // Mirrors horizontally whatever Transpose it is given. For the 4x1 index row {0,1,2,1} this
    // gives {1,2,1,0}.
    return img.fliph();
}

TEST_F(Materialize, PalettePipelinesRunOnIndicesOrOnColours) {
    // Registers mirror_kernel as the Transpose adapter for this test.
    ASSERT_TRUE(vellum::compute::registry::attach_cpu_adapter("Transpose", mirror_kernel));
    const Image idx = palette_image({0, 1, 2, 1}, 4, 1);
    ASSERT_TRUE(idx.holds<Image::Indexed>());
    EXPECT_EQ(idx.extract_palette()->size(), 9u);  // the stored palette is padded to 768 bytes

    // A palette-safe operation runs on the index values and keeps "P".
    const Image t = idx.push_op(PipelineOp::Transpose{});
    auto out = t.materialized_shared();
    ASSERT_TRUE(out);
    // The kernel received the Luma8 index buffer and mode "P", not the expanded colours.
    EXPECT_EQ(g_transpose_layout, DynamicTag::ImageLuma8);
    EXPECT_EQ(g_transpose_mode, std::optional<std::string>("P"));
    EXPECT_EQ(bytes_of(*out), (std::vector<std::uint8_t>{1, 2, 1, 0}));
    EXPECT_EQ(t.mode(), std::string("P"));

    // Invert changes sample values: it runs on the colours.
    const Image inv = idx.push_op(PipelineOp::Invert{});
    auto colours = inv.materialized_shared();
    ASSERT_TRUE(colours);
    EXPECT_EQ((*colours)->tag(), DynamicTag::ImageRgb8);
    // Invert runs after expansion. Entry (10,20,30) becomes (245,235,225), and the fourth index,
    // 1, repeats entry (40,50,60) inverted as (215,205,195).
    EXPECT_EQ(bytes_of(*colours), (std::vector<std::uint8_t>{245, 235, 225, 215, 205, 195, 185, 175, 165, 215, 205, 195}));

    // materialize_for_ops expands an Indexed image through its palette.
    auto expanded = vellum::image::materialize_for_ops(idx);
    ASSERT_TRUE(expanded);
    // Indices {0,1,2,1} expand to palette entries 0, 1, 2 and 1, each three bytes wide.
    EXPECT_EQ(bytes_of(*expanded), (std::vector<std::uint8_t>{10, 20, 30, 40, 50, 60, 70, 80, 90, 40, 50, 60}));
}

TEST_F(Materialize, BuiltInTransposeKernelOnPaletteIndices) {
    // Attaches every built-in CPU adapter, so Transpose uses its built-in kernel in place of a
    // test mirror.
    for (const auto& b : vellum::compute::registry::builtin_cpu_adapters())
        ASSERT_TRUE(vellum::compute::registry::attach_cpu_adapter(b.key, b.adapter));
    const Image idx = palette_image({0, 1, 2, 2, 0, 1}, 3, 2);
    PipelineOp::Transpose t;
    t.method = 3;  // rotate 180
    const Image rotated = idx.push_op(t);
    auto out = rotated.materialized_shared();
    ASSERT_TRUE(out) << out.error().to_string();
    EXPECT_EQ((*out)->tag(), DynamicTag::ImageLuma8);
    // Rotating the 3x2 grid {0,1,2 / 2,0,1} reverses its six indices to {1,0,2,2,1,0}. The buffer
    // stays Luma8 and the mode stays "P".
    EXPECT_EQ(bytes_of(*out), (std::vector<std::uint8_t>{1, 0, 2, 2, 1, 0}));
    EXPECT_EQ(rotated.mode(), std::string("P"));
}

TEST_F(Materialize, UncachedEvaluationMatchesAndFillsNoCell) {
    const Image base = Image::from_dynamic(rgb_gradient(6, 4));
    PipelineOp::Resize r;
    r.width = 3;
    r.height = 2;
    const Image p = base.push_op(PipelineOp::Invert{}).push_op(r);
    const auto* pl = p.get_if<Image::Pipeline>();
    // The whole operation list, Invert then Resize, in order, as the uncached evaluator expects.
    const auto ops = pl->ops.flattened();
    // Evaluates without touching the result cell. The next check confirms the cell is still empty
    // before the cached path fills it with equal pixels.
    auto fresh = vellum::image::evaluate_pipeline_uncached(*pl->base, *ops, pl->explicit_mode, std::nullopt,
                                                            std::nullopt, std::nullopt);
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(pl->result->is_filled());
    auto cached = p.materialized_shared();
    ASSERT_TRUE(cached);
    EXPECT_EQ(*fresh, **cached);
}

TEST_F(Materialize, BranchOfAPipelineIsMaterialized) {
    const Image p = Image::from_dynamic(rgb_gradient(3, 3)).push_op(PipelineOp::Invert{});
    // The branch is a Materialized image over the very buffer cached for the pipeline, and it
    // carries no source format.
    auto branch = vellum::image::materialized_branch(p);
    ASSERT_TRUE(branch);
    ASSERT_TRUE(branch->holds<Image::Materialized>());
    EXPECT_EQ(branch->get_if<Image::Materialized>()->pixels.get(), p.materialized_shared()->get());
    EXPECT_FALSE(branch->source_format());
}

TEST_F(Materialize, BackendLockReachesBasesAndOperandsOnCopiesOnly) {
    using vellum::compute::Backend;
    const auto operand = std::make_shared<const Image>(Image::from_dynamic(rgb_gradient(2, 2)).push_op(PipelineOp::Invert{}));
    const auto inner = std::make_shared<const Image>(Image::from_dynamic(rgb_gradient(2, 2)).push_op(PipelineOp::Invert{}));
    // A pipeline whose base is itself a pipeline, with an operand image.
    Image::Pipeline outer;
    outer.base = inner;
    PipelineOp::Multiply m;
    m.other = operand;
    outer.ops = vellum::image::PipelineOps::empty().append(m);
    Image img{outer};
    const Image sibling = img;  // shares the base and the operand

    // Rewrites img in place. Its pipeline, its base pipeline and the Multiply operand are replaced
    // by locked copies, and the ops prefix is dropped.
    vellum::image::lock_backend_recursive(img, Backend::Simd);
    const auto& locked = *img.get_if<Image::Pipeline>();
    EXPECT_EQ(locked.locked_backend, Backend::Simd);
    EXPECT_EQ(locked.base->locked_backend(), Backend::Simd);
    EXPECT_NE(locked.base.get(), inner.get());
    const auto flat = locked.ops.flattened();
    const auto& op = flat->at(0).as<PipelineOp::Multiply>();
    EXPECT_EQ(op.other->locked_backend(), Backend::Simd);
    EXPECT_NE(op.other.get(), operand.get());
    EXPECT_EQ(locked.ops.prefix, nullptr);
    // The locked pipeline gets a new result cell but keeps the original size cell.
    EXPECT_NE(locked.result.get(), outer.result.get());
    EXPECT_EQ(locked.size_cell.get(), outer.size_cell.get());

    // Other holders keep their unlocked images.
    EXPECT_FALSE(sibling.locked_backend());
    EXPECT_FALSE(inner->locked_backend());
    EXPECT_FALSE(operand->locked_backend());

    // Non-pipeline images are left as they are.
    Image plain = Image::from_dynamic(rgb_gradient(1, 1));
    // A plain materialized image has no pipeline to lock, so no backend is recorded.
    vellum::image::lock_backend_recursive(plain, Backend::Gpu);
    EXPECT_FALSE(plain.locked_backend());
}

TEST_F(Materialize, DeepBaseChainsEvaluateWithoutRecursion) {
    // Each level is a pipeline over the previous one; filling them innermost first
    // keeps the call depth flat however long the chain is.
    auto cur = std::make_shared<const Image>(Image::from_dynamic(rgb_gradient(2, 1)));
    // 20001 nested pipelines each invert once. Since the count is odd, the result equals a single
    // inversion of the base.
    for (int i = 0; i < 20001; ++i) {
        Image::Pipeline p;
        p.base = cur;
        p.ops = vellum::image::PipelineOps::empty().append(PipelineOp::Invert{});
        cur = std::make_shared<const Image>(Image(std::move(p)));
    }
    auto out = cur->materialized_shared();
    ASSERT_TRUE(out);
    EXPECT_EQ(bytes_of(*out), bytes_of(*invert_bytes(rgb_gradient(2, 1))));  // odd number of inversions
    // Each level's kernel runs exactly once, one call per nested pipeline.
    EXPECT_EQ(counters().invert, 20001);
}

}  // namespace
