// Kernels whose output arrays are no longer zero-filled before they are written:
// every byte must come from the kernel, so the result is the same whether the
// allocator hands out fresh memory or memory that held other bytes, and the same
// on the pool and on one thread. Each is also checked against its rule on a few
// samples (the full rules have their own tests).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../one_thread.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/box_blur.hpp"
#include "vellum/ops/chops_kernels.hpp"
#include "vellum/ops/convert.hpp"
#include "vellum/ops/crop.hpp"
#include "vellum/ops/enhance_kernels.hpp"
#include "vellum/ops/imageops_kernels.hpp"
#include "vellum/ops/point_eval.hpp"
#include "vellum/ops/reduce.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/dynamic.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::error::VlmResult;
using vellum::image::Image;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
namespace convert_ops = vellum::ops::convert;
namespace box_blur = vellum::ops::box_blur;

// Above the pool threshold of every kernel here (262,144 pixels).
constexpr std::uint32_t W = 613, H = 457;

// Fills each of the W·H·3 = 840,423 samples with the low byte of one mt19937 draw, so one seed
// always gives the same RGB image and the two seeds below give two different operands.
DynamicImage noise_rgb(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(std::size_t{W} * H * 3);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return DynamicImage(*ImageRgb8::from_raw(W, H, std::move(v)));
}

// Allocates and frees arrays of the result's size filled with 0xEE, so that a
// result allocated next may reuse memory that is not zero.
void dirty_the_heap(std::size_t bytes) {
    // Three rounds raise the chance that the next allocation of this size lands on freed memory
    // still holding 0xEE rather than on fresh zeroed pages; the allocator promises neither, so a
    // match proves nothing on its own and only a mismatch is telling.
    for (int i = 0; i < 3; ++i) {
        std::vector<std::uint8_t> junk(bytes, 0xEE);
        junk.back() = 0xEE;
        // Reading through a volatile gives the filled array an observable use, so the allocation
        // and its fill are kept.
        volatile std::uint8_t keep = junk[bytes / 2];
        (void)keep;
    }
}

// One kernel under test: a name for failure messages, a call that builds a new result each time,
// and a spot check of that result.
struct Case {
    std::string name;
    // Called three times per case, and every call must return an image equal to the first.
    std::function<VlmResult<DynamicImage>()> run;
    // A sample of the rule: expected byte at `index` of the result.
    std::function<void(const DynamicImage&)> check;
};

// W × H = 613 × 457 = 280,141 pixels, above the threshold, so the first two runs of each case go
// through the pool and only the run inside on_one_thread does not.
TEST(OverwrittenOutputs, EveryByteComesFromTheKernelOnThePoolAndOnOneThread) {
    const DynamicImage a = noise_rgb(1), b = noise_rgb(2);
    const auto sa = a.as_bytes(), sb = b.as_bytes();
    auto other = std::make_shared<const Image>(Image::from_dynamic(b));
    std::vector<std::uint8_t> tables(3 * 256);
    // Three 256-entry tables back to back; entry i holds 255 − (i mod 256) + i/256, so band 1 maps
    // v to 256 − v (tables[256 + 4] is 252) and band 2 at 0 gives 257, which wraps to 1.
    for (std::size_t i = 0; i < tables.size(); ++i) tables[i] = static_cast<std::uint8_t>(255 - i % 256 + i / 256);

    // b is the Add record's second operand, with scale 1 and offset 0, so each output byte is the
    // sum of the two source bytes clipped at 255.
    PipelineOp add = [&] {
        PipelineOp::Add op;
        op.other = other;
        op.scale = 1.0;
        op.offset = 0.0;
        return PipelineOp(std::move(op));
    }();
    PipelineOp saturation = [] {
        PipelineOp::ColorSaturation op;
        op.factor = 1.0;  // the identity: every byte is its source byte
        return PipelineOp(op);
    }();

    // Each check samples the rule: reduce expects 205 × 229 because 613/3 and 457/2 round up, and
    // crop's first byte is source pixel (3, 5), at byte (5·613 + 3)·3 = 9,204.
    const std::vector<Case> cases = {
        {"chops add", [&] { return vellum::ops::chops_kernels::cpu_add(a, add, std::nullopt); },
         [&](const DynamicImage& r) {
             // The first, an interior and the last byte; for example 200 + 100 gives 255 and 40 +
             // 50 gives 90.
             for (std::size_t i : {std::size_t{0}, std::size_t{12345}, r.as_bytes().size() - 1})
                 EXPECT_EQ(r.as_bytes()[i], std::min(255, sa[i] + sb[i])) << i;
         }},
        {"invert chops", [&] { return vellum::ops::chops_kernels::invert_chops(a); },
         [&](const DynamicImage& r) { EXPECT_EQ(r.as_bytes()[7], static_cast<std::uint8_t>(~sa[7])); }},
        {"point tables", [&] { return vellum::ops::point_eval::map_channels(a, tables); },
         [&](const DynamicImage& r) { EXPECT_EQ(r.as_bytes()[4], tables[256 + sa[4]]); }},
        {"colour saturation 1", [&] { return vellum::ops::enhance_kernels::cpu_color_saturation(a, saturation, std::nullopt); },
         [&](const DynamicImage& r) { EXPECT_TRUE(std::equal(sa.begin(), sa.end(), r.as_bytes().begin())); }},
        {"reduce 3 x 2", [&] { return vellum::ops::reduce::execute_reduce(a, 3, 2, std::nullopt); },
         [&](const DynamicImage& r) { EXPECT_EQ(r.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{205, 229})); }},
        {"crop", [&] { return vellum::ops::crop::crop_box(a, 3, 5, W - 7, H - 2); },
         [&](const DynamicImage& r) { EXPECT_EQ(r.as_bytes()[0], sa[(5 * std::size_t{W} + 3) * 3]); }},
        {"resize x2 bicubic", [&] {
             // Doubling both sides gives four times the input's pixel count, so the output is far
             // above the pool threshold as well.
             return vellum::ops::vlm_resize::vlm_resize(a, 2 * W, 2 * H, vellum::ops::vlm_resize::ResampleFilter::Bicubic,
                                                        std::nullopt);
         },
         [&](const DynamicImage& r) { EXPECT_EQ(r.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{2 * W, 2 * H})); }},
        {"to RGBA", [&] { return VlmResult<DynamicImage>(DynamicImage(a.to_rgba8())); },
         [&](const DynamicImage& r) { EXPECT_EQ(r.as_bytes()[3], 255); }},
        {"convert HSV", [&] { return convert_ops::cpu_convert(a, PipelineOp(PipelineOp::Convert{ConvertMode::HSV}), std::nullopt); },
         [&](const DynamicImage& r) {
             // The first, an interior and the last pixel; each output pixel must be the three
             // bytes rgb_to_hsv gives for the source pixel starting at byte 3·p.
             for (std::size_t p : {std::size_t{0}, std::size_t{777}, std::size_t{W} * H - 1}) {
                 const auto want = convert_ops::rgb_to_hsv(sa[3 * p], sa[3 * p + 1], sa[3 * p + 2]);
                 EXPECT_TRUE(std::equal(want.begin(), want.end(), r.as_bytes().begin() + 3 * p)) << p;
             }
         }},
        {"convert YCbCr",
         [&] { return convert_ops::cpu_convert(a, PipelineOp(PipelineOp::Convert{ConvertMode::YCbCr}), std::nullopt); },
         [&](const DynamicImage& r) {
             // Only the last pixel is sampled, since the rule itself has its own tests.
             const std::size_t p = std::size_t{W} * H - 1;
             const auto want = convert_ops::rgb_to_ycbcr(sa[3 * p], sa[3 * p + 1], sa[3 * p + 2]);
             EXPECT_TRUE(std::equal(want.begin(), want.end(), r.as_bytes().begin() + 3 * p));
         }},
        {"convert L", [&] { return convert_ops::cpu_convert(a, PipelineOp(PipelineOp::Convert{ConvertMode::L}), std::nullopt); },
         [&](const DynamicImage& r) { EXPECT_EQ(r.as_bytes().size(), std::size_t{W} * H); }},
        {"gaussian blur 2 (streamed)",
         [&] { return box_blur::cpu_gaussian_blur(a, PipelineOp(PipelineOp::GaussianBlur{2.0f}), std::nullopt); },
         [&](const DynamicImage& r) { EXPECT_EQ(r.dimensions(), a.dimensions()); }},
        {"box blur 10 (streamed)",
         [&] { return box_blur::cpu_box_blur(a, PipelineOp(PipelineOp::BoxBlur{10}), std::nullopt); },
         [&](const DynamicImage& r) { EXPECT_EQ(r.dimensions(), a.dimensions()); }},
    };
    // For each case there is a first run on whatever memory the allocator gives, then a second run
    // and a one-thread run, each after dirtying freed memory of the result's size. All three must
    // be byte-equal, so a byte the kernel leaves unwritten shows up as soon as reused 0xEE memory
    // differs from what the first run got.
    for (const Case& c : cases) {
        auto fresh = c.run();
        ASSERT_TRUE(fresh.has_value()) << c.name;
        c.check(*fresh);
        // Sized by the result rather than the input, because the result is what the next run
        // allocates; the 2W × 2H resize, for one, needs four times the input's bytes.
        dirty_the_heap(fresh->as_bytes().size());
        auto again = c.run();
        dirty_the_heap(fresh->as_bytes().size());
        auto one = vellum_test::on_one_thread([&] { return c.run(); });
        // Both results must exist before they are dereferenced, so the ASSERT stops here rather
        // than compare an error.
        ASSERT_TRUE(again && one) << c.name;
        EXPECT_EQ(*again, *fresh) << c.name;
        EXPECT_EQ(*one, *fresh) << c.name;
    }
}

}  // namespace
