// The GPU router's view of a batch against the CPU's own results: the mode a
// part after a cut runs in is the mode the CPU's result has, for every
// mode-changing op and source mode, and a contain, cover or scale rewritten
// into a resize after a canvas-growing rotation makes the CPU's image.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/image.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/transparency.hpp"
#include "vellum/ops/convert_front.hpp"
#include "vellum/ops/imageops.hpp"

namespace {

using vellum::compute::Backend;
using vellum::compute::backend_impl;
using vellum::compute::PipelineOp;
using vellum::compute::pool_gpu::batch_mode_after;
using vellum::compute::pool_gpu::rewrite_batch;
using vellum::error::VlmError;
using vellum::image::Image;
using vellum::pipeline::ConvertMode;
using vellum::raster::dynamic::DynamicImage;

// Every mode an image can be made in.
const std::vector<std::string> EVERY_MODE = {"1",    "L",    "P",    "LA",   "PA", "RGB", "HSV",  "YCbCr", "RGBA",
                                             "RGBa", "RGBX", "CMYK", "I",    "F",  "I;16", "I;16L", "I;16B", "I;16N"};

// The ways a user makes an image of another mode from one in `mode`: each gives
// the image that the front end builds (a pipeline whose last op is the one a GPU
// batch is cut after), or an error for a mode the front end refuses.
using ModeChange = std::function<vellum::error::VlmResult<Image>(const Image&)>;
std::vector<std::pair<std::string, ModeChange>> mode_changes() {
    std::vector<std::pair<std::string, ModeChange>> out;
    for (const char* target : {"L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I", "F"})
        out.emplace_back(std::string("convert ") + target, [target](const Image& im) {
            return vellum::ops::convert_front::convert(im, target, std::nullopt, std::nullopt);
        });
    out.emplace_back("grayscale", [](const Image& im) { return vellum::ops::imageops::grayscale(im); });
    out.emplace_back("colorize", [](const Image& im) {
        vellum::ops::imageops::ColorizeArgs args;
        args.black = {10, 20, 30};
        args.white = {200, 210, 220};
        return vellum::ops::imageops::colorize(im, args);
    });
    out.emplace_back("putalpha", [](const Image& im) -> vellum::error::VlmResult<Image> {
        Image copy = im;
        if (auto ok = vellum::image::putalpha(copy, 99); !ok) return std::unexpected(ok.error());
        return copy;
    });
    PipelineOp::PutAlphaData plane;
    plane.alpha = std::make_shared<const vellum::pipeline::AlphaBand>(3, 2);
    out.emplace_back("putalpha plane", [plane](const Image& im) -> vellum::error::VlmResult<Image> {
        auto mode = im.mode();
        if (!mode) return std::unexpected(mode.error());
        if (vellum::image::putalpha_conversion_target(*mode)) return std::unexpected(VlmError::value_error("refused"));
        PipelineOp::PutAlphaData op = plane;
        op.source_mode = vellum::pipeline::from_name(*mode);
        return im.push_op(op);
    });
    out.emplace_back("constant", [](const Image& im) {
        return vellum::error::VlmResult<Image>(im.push_op(PipelineOp::Constant{7}));
    });
    out.emplace_back("band 0", [](const Image& im) {
        return vellum::error::VlmResult<Image>(im.push_op(PipelineOp::ExtractBand{0}));
    });
    return out;
}

TEST(GpuBatchModeAfter, EveryModeChangeEndsInTheCpuResultMode) {
    std::size_t compared = 0;
    for (const std::string& mode : EVERY_MODE) {
        auto made = Image::new_(mode, 3, 2, 0x5a3c1e7f);
        ASSERT_TRUE(made) << mode;
        // A materialised source, as a batch's source is.
        auto source = vellum::image::materialized_branch(*made);
        ASSERT_TRUE(source) << mode;
        for (const auto& [name, change] : mode_changes()) {
            auto after = change(*source);
            if (!after) continue;  // refused by the front end: no batch
            const auto* p = after->get_if<Image::Pipeline>();
            if (p == nullptr || p->ops.len() != 1) continue;  // made at once, not queued
            const auto ops = p->ops.flattened();
            const PipelineOp& op = ops->back();
            if (!vellum::compute::pool_gpu::is_mode_changing_op(op.kind())) continue;
            auto base_pixels = p->base->materialized_shared();
            auto base_mode = p->base->mode();
            ASSERT_TRUE(base_pixels && base_mode) << mode << " " << name;
            // What the user's image turns out to be on the CPU.
            if (!after->materialized_shared()) continue;
            auto cpu_mode = after->mode();
            ASSERT_TRUE(cpu_mode) << mode << " " << name;
            const auto routed = batch_mode_after(op, **base_pixels, *base_mode);
            // Alpha put into "RGBX" or "RGBa" pixels included: the image keeps its
            // mode name, and so do the backends after it.
            EXPECT_EQ(routed.value_or("(none)"), *cpu_mode) << mode << " then " << name;
            ++compared;
        }
    }
    // Most pairs run: a table that skipped everything would prove nothing.
    EXPECT_GT(compared, EVERY_MODE.size() * 8);
}

DynamicImage sized_source(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * 3);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 29 + 5);
    return vellum::raster::dynamic::ImageRgb8(*vellum::raster::dynamic::ImageRgb8::from_raw(w, h, std::move(bytes)));
}

PipelineOp sized_rotation(double angle, std::uint8_t filter) {
    PipelineOp::Rotate r;
    r.angle = angle, r.filter = filter, r.expand = true;
    return r;
}

TEST(GpuBatchSizes, ResizesAfterAGrowingRotationTakeTheRotatedSize) {
    PipelineOp::Scale half;
    half.filter = 1, half.factor = 0.5;
    PipelineOp::Contain contain;
    contain.filter = 2, contain.width = 7, contain.height = 4;
    PipelineOp::Cover cover;
    cover.filter = 1, cover.width = 5, cover.height = 5;
    const std::vector<std::vector<PipelineOp>> batches = {
        {sized_rotation(45, 3), half},
        {sized_rotation(45, 3), contain},
        {sized_rotation(30, 2), cover},
        {sized_rotation(20, 3), sized_rotation(50, 2), contain},
        {sized_rotation(90, 0), half},
        {PipelineOp::Transpose{2}, sized_rotation(10, 2), cover, half},
    };
    const DynamicImage src = sized_source(9, 5);
    for (std::size_t i = 0; i < batches.size(); ++i) {
        const auto& ops = batches[i];
        const auto rewritten = rewrite_batch(ops, src, std::string("RGB"));
        auto want = backend_impl(Backend::Cpu).execute_batch(ops, src, std::string("RGB"));
        auto got = backend_impl(Backend::Cpu).execute_batch(rewritten, src, std::string("RGB"));
        ASSERT_TRUE(want && got) << "batch " << i;
        EXPECT_EQ(got->dimensions(), want->dimensions()) << "batch " << i;
        EXPECT_TRUE(std::ranges::equal(got->as_bytes(), want->as_bytes())) << "batch " << i;
    }
}

}  // namespace
