// The tone kernels through the CPU backend: composed runs of Invert, Posterize and
// Solarize against the same kernels one at a time on every 8-bit layout, the
// 16-bit inversion, the alpha-mode refusal and the wrong-record messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vellum/compute/pool_cpu.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/ops/imageops_kernels.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using vellum::compute::pool_cpu::CpuPool;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
namespace dyn = vellum::raster::dynamic;
using ModeText = std::optional<std::string>;

using vellum_test::patterned;

// Builds a Posterize record that keeps the given number of high bits.
PipelineOp posterize(std::uint8_t bits) {
    PipelineOp::Posterize p;
    p.bits = bits;
    return PipelineOp(p);
}
PipelineOp solarize(std::uint8_t t) {
    PipelineOp::Solarize s;
    s.threshold = t;
    return PipelineOp(s);
}
PipelineOp invert() { return PipelineOp(PipelineOp::Invert{}); }

// The pool's batch run of each op list must equal running the same ops one at a time through the
// registry, on every 8-bit layout, with and without a mode.
TEST(ToneKernels, ComposedRunsEqualSingleKernels) {
    const std::vector<std::vector<PipelineOp>> runs = {
        {invert(), invert()},
        {invert(), solarize(100), posterize(3)},
        {solarize(30), posterize(6), invert(), solarize(0)},
        {posterize(1), posterize(8)},
    };
    const struct {
        DynamicImage image;
        ModeText mode;
    } inputs[] = {
        {patterned<dyn::ImageLuma8>(37, 11), "L"},       {patterned<dyn::ImageRgb8>(37, 11), "RGB"},
        {patterned<dyn::ImageLumaA8>(37, 11), "LA"},     {patterned<dyn::ImageRgba8>(37, 11), "RGBA"},
        {patterned<dyn::ImageLumaA8>(37, 11), {}},       {patterned<dyn::ImageRgba8>(37, 11), {}},
        {patterned<dyn::ImageRgb8>(700, 400), "RGB"},  // large enough for the pool
    };
    // The 700x400 input gives the pool rows to split across threads.
    const CpuPool pool;
    for (const auto& in : inputs) {
        for (const auto& run : runs) {
            auto batch = pool.execute_batch(run, in.image, in.mode);
            ASSERT_TRUE(batch.has_value()) << batch.error().to_string();
            // The stepwise run works on a clone, so the shared input stays the same for the batch
            // run.
            DynamicImage step = in.image.clone();
            for (const PipelineOp& op : run) {
                auto next = vellum::compute::registry::execute_cpu(op, step, in.mode);
                ASSERT_TRUE(next.has_value()) << next.error().to_string();
                step = std::move(*next);
            }
            EXPECT_TRUE(*batch == step) << (in.mode ? *in.mode : "no mode") << ", run of " << run.size();
        }
    }
}

// Invert is 255 - v. Posterize with 3 bits keeps the top three bits: 0xB7 becomes 0xA0. Solarize
// inverts values at or above the threshold: with 255 only 255 becomes 0, and with 128 the upper
// half is mirrored.
TEST(ToneKernels, PointTablesTheBackendsShare) {
    namespace ik = vellum::ops::imageops_kernels;
    const auto inv = ik::invert_table();
    const auto id0 = ik::posterize_table(0), id8 = ik::posterize_table(8), p3 = ik::posterize_table(3);
    const auto s0 = ik::solarize_table(0), s255 = ik::solarize_table(255), s128 = ik::solarize_table(128);
    for (std::uint32_t v = 0; v < 256; ++v) {
        const auto b = static_cast<std::uint8_t>(v);
        EXPECT_EQ(inv[v], 255 - v);
        EXPECT_EQ(id0[v], b);  // 0 and 8 bits both keep every value
        EXPECT_EQ(id8[v], b);
        EXPECT_EQ(p3[v], v & 0xE0u);
        EXPECT_EQ(s0[v], 255 - v);  // a threshold of 0 inverts everything
        EXPECT_EQ(s255[v], v == 255 ? 0 : v);
        EXPECT_EQ(s128[v], v < 128 ? v : 255 - v);
    }
    // The CPU backend's composed runs take the same tables, per band.
    PipelineOp::Posterize p;
    p.bits = 3;
    // The CPU pool's Posterize table must match the shared table byte for byte.
    const auto from_backend = vellum::compute::pool_cpu::point_table(PipelineOp(p), 1, 3);
    ASSERT_TRUE(from_backend.has_value());
    EXPECT_TRUE(std::equal(from_backend->begin(), from_backend->end(), p3.begin(), p3.end()));
    // Posterize with 9 bits gives no table.
    p.bits = 9;  // outside what a composed run accepts
    EXPECT_FALSE(vellum::compute::pool_cpu::point_table(PipelineOp(p), 0, 1).has_value());
}

TEST(ToneKernels, InvertKeepsWideIntegerLayouts) {
    const DynamicImage wide(*dyn::ImageLuma16::from_raw(3, 1, {0, 1, 0x1234}));
    auto out = vellum::compute::registry::execute_cpu(invert(), wide, "I;16");
    ASSERT_TRUE(out.has_value());
    ASSERT_EQ(out->tag(), dyn::DynamicTag::ImageLuma16);
    // Three 16-bit pixels take 6 bytes, so the layout is not narrowed.
    EXPECT_EQ(out->as_bytes().size(), 6u);
    const auto* buf = out->get_if<dyn::ImageLuma16>();
    // Each sample becomes 65535 - v: 0x1234 becomes 0xEDCB.
    EXPECT_EQ(buf->as_raw(), (std::vector<std::uint16_t>{65535, 65534, 0xEDCB}));
}

TEST(ToneKernels, RefusalsAndWrongRecords) {
    const DynamicImage la = patterned<dyn::ImageLumaA8>(2, 2);
    PipelineOp::Autocontrast ac;
    // Autocontrast and Equalize refuse LA with the mode named in the text.
    for (auto op : {PipelineOp(ac), PipelineOp(PipelineOp::Equalize{})}) {
        auto r = vellum::compute::registry::execute_cpu(op, la, "LA");
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), "not supported for mode LA");
    }
    const std::string keys[] = {"Invert", "Posterize", "Solarize", "Grayscale", "Colorize", "Autocontrast", "Equalize"};
    const auto adapters = vellum::compute::registry::builtin_cpu_adapters();
    for (const std::string& key : keys) {
        const auto it = std::find_if(adapters.begin(), adapters.end(), [&](const auto& b) { return b.key == key; });
        ASSERT_NE(it, adapters.end()) << key;
        // Each adapter is given a Flip record and must reject it with its own key.
        auto r = it->adapter(la, PipelineOp(PipelineOp::Flip{}), "L");
        ASSERT_FALSE(r.has_value()) << key;
        EXPECT_EQ(r.error().to_string(), "expected " + key + " op");
    }
}

}  // namespace
