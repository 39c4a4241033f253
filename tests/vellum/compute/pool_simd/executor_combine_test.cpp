// The batch executor's in-place steps and its fused Multiply-then-Screen pass:
// later operations change the executor's own intermediate without a new buffer
// (the resource counters show it), the input and every operand stay as they were,
// a Multiply followed by a Screen on copies of one image is one pass, and every
// result is the CPU backend's.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_cpu.hpp"
#include "vellum/compute/pool_simd.hpp"
#include "vellum/compute/pool_simd/ops/adapters/fused_multiply_screen.hpp"
#include "vellum/compute/pool_simd/ops/kernels/point_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"

namespace {

using namespace vellum::compute;
using vellum::image::Image;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::ImageLuma8;

DynamicImage grey(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::vector<std::uint8_t> b(std::size_t{w} * h);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 + seed * 11 + 5);
    return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(b)));
}

std::shared_ptr<const Image> image_of(DynamicImage px) {
    return std::make_shared<const Image>(Image::from_dynamic(std::move(px), std::string("L")));
}

std::vector<std::uint8_t> bytes_of(const DynamicImage& im) { return {im.as_bytes().begin(), im.as_bytes().end()}; }

class SimdExecutorCombine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!pool_simd::ops::kernels::vector_rows_supported()) GTEST_SKIP() << "no vector rows on this processor";
        was_on_ = set_pipeline_telemetry_enabled(true);
        reset_execution_stores();
    }
    void TearDown() override { set_pipeline_telemetry_enabled(was_on_); }

    // Runs the batch on the vector backend, checks it against the CPU backend and
    // that the input was not written; keeps the records and counters it left.
    DynamicImage run(const std::vector<PipelineOp>& ops, const DynamicImage& im) {
        const auto before = bytes_of(im);
        reset_execution_stores();
        auto out = pool_simd::SimdPool().execute_batch(ops, im, std::nullopt);
        records = finished_operation_telemetry();
        resource = take_pipeline_resource_telemetry();
        EXPECT_TRUE(out) << out.error().to_string();
        auto want = pool_cpu::CpuPool().execute_batch(ops, im, std::nullopt);
        EXPECT_TRUE(want);
        EXPECT_EQ(bytes_of(im), before) << "the input changed";
        if (!out || !want) return im.clone();
        EXPECT_EQ(bytes_of(*out), bytes_of(*want));
        return std::move(*out);
    }

    std::vector<OperationTelemetry> records;
    std::optional<ResourceTelemetry> resource;

private:
    bool was_on_ = false;
};

PipelineOp add(std::shared_ptr<const Image> other, double scale = 1.0, double offset = 0.0) {
    PipelineOp::Add a;
    a.other = std::move(other);
    a.scale = scale;
    a.offset = offset;
    return a;
}

// Each kind as the second operation of Flip, K, Mirror: K changes the
// intermediate in place, so the batch allocates no more than Flip, Mirror.
TEST_F(SimdExecutorCombine, SecondOperationsOfTheTenKindsRunInPlace) {
    const std::uint32_t w = 19, h = 5;
    const DynamicImage im = grey(w, h, 1);
    auto operand = image_of(grey(w, h, 2));
    const auto operand_bytes = bytes_of(**operand->materialized_shared());
    std::vector<std::uint8_t> table(256);
    for (std::size_t i = 0; i < 256; ++i) table[i] = static_cast<std::uint8_t>(255 - i / 2);
    PipelineOp::Eval eval;
    eval.table = std::make_shared<const std::vector<std::uint8_t>>(table);
    PipelineOp::RemapPalette remap;
    remap.dest_map = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{2, 0, 2, 7});
    PipelineOp::Brightness bright;
    bright.factor = 1.3;
    PipelineOp::Subtract sub;
    sub.other = operand;
    sub.scale = 2.0;
    sub.offset = 9.0;
    PipelineOp::Paste paste;
    paste.source = image_of(grey(6, 3, 3));
    paste.mask = image_of(grey(6, 3, 4));
    paste.x = 4;
    paste.y = -1;
    paste.width = 6;
    paste.height = 3;
    struct Case {
        const char* name;
        PipelineOp op;
    };
    const Case cases[] = {
        {"Invert", PipelineOp::Invert{}},
        {"InvertChops", PipelineOp::InvertChops{}},
        {"Posterize", PipelineOp::Posterize{3}},
        {"Solarize", PipelineOp::Solarize{100}},
        {"Brightness", bright},
        {"Eval", eval},
        {"RemapPalette", remap},
        {"Add", add(operand)},
        {"Subtract", sub},
        {"Paste", paste},
    };
    run({PipelineOp::Flip{}, PipelineOp::Mirror{}}, im);
    ASSERT_TRUE(resource);
    const auto two_buffers = resource->host_buffer_count;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run({PipelineOp::Flip{}, c.op, PipelineOp::Mirror{}}, im);
        ASSERT_TRUE(resource);
        EXPECT_EQ(resource->host_buffer_count, two_buffers);
        ASSERT_EQ(records.size(), 3u);
        EXPECT_EQ(records[1].operation, c.name);
        EXPECT_NE(records[1].path, "unsupported");
    }
    EXPECT_EQ(bytes_of(**operand->materialized_shared()), operand_bytes) << "an operand changed";
}

// The first operation of a batch never runs in place: the input is not the
// executor's, so Add alone allocates its result.
TEST_F(SimdExecutorCombine, TheFirstOperationIsNeverInPlace) {
    const DynamicImage im = grey(16, 3, 5);
    run({add(image_of(grey(16, 3, 6)))}, im);
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->host_buffer_count, 2u);
}

// Add with scale 1 and offset 0 after a Flip: 7 bytes a row go to the adapter (a
// new buffer), 15 to the f64 rows in place (15 tail bytes a row), 16 to the
// saturating byte rows in place (no tail).
TEST_F(SimdExecutorCombine, AddTakesThreeRoutesByRowLength) {
    struct Case {
        std::uint32_t width;
        bool in_place;
        std::uint64_t tail_per_row;
    };
    const Case cases[] = {{7, false, 0}, {15, true, 15}, {16, true, 0}, {17, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const std::uint32_t h = 3;
        const DynamicImage im = grey(c.width, h, 7);
        run({PipelineOp::Flip{}}, im);
        const auto flip_buffers = resource->host_buffer_count;
        run({PipelineOp::Flip{}, add(image_of(grey(c.width, h, 8)))}, im);
        ASSERT_TRUE(resource);
        EXPECT_EQ(resource->host_buffer_count, flip_buffers + (c.in_place ? 0 : 1));
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].scalar_tail_count, c.tail_per_row * h);
    }
}

// A palette map of 257 entries is refused by the in-place step's condition and
// handed to the adapter, which makes a new buffer.
TEST_F(SimdExecutorCombine, LongPaletteMapGoesToTheAdapter) {
    const DynamicImage im = grey(20, 3, 9);
    std::vector<std::uint8_t> map(257);
    for (std::size_t i = 0; i < map.size(); ++i) map[i] = static_cast<std::uint8_t>(i * 3);
    PipelineOp::RemapPalette remap;
    remap.dest_map = std::make_shared<const std::vector<std::uint8_t>>(map);
    reset_execution_stores();
    const std::vector<PipelineOp> ops = {PipelineOp::Flip{}, remap};
    auto out = pool_simd::SimdPool().execute_batch(ops, im, std::nullopt);
    resource = take_pipeline_resource_telemetry();
    if (!out) {
        // Refused outright is as good: nothing was changed in place.
        EXPECT_EQ(out.error().kind(), VlmError::Kind::NotImplementedError);
        return;
    }
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->host_buffer_count, 3u);
}

// Multiply then Screen with copies of one operand: one pass, two records, two
// fused operations; with two distinct images of equal pixels: two passes.
TEST_F(SimdExecutorCombine, MultiplyThenScreenOnOneOperandIsOnePass) {
    for (const std::uint32_t w : {1u, 15u, 16u, 17u, 40u}) {
        SCOPED_TRACE(w);
        const std::uint32_t h = 3;
        const DynamicImage im = grey(w, h, 10);
        auto operand = image_of(grey(w, h, 11));
        const auto copy = std::make_shared<const Image>(operand->copy());
        PipelineOp::Multiply mul;
        mul.other = operand;
        PipelineOp::Screen scr;
        scr.other = copy;
        run({mul, scr}, im);
        ASSERT_TRUE(resource);
        EXPECT_EQ(resource->fused_operation_count, 2u);
        EXPECT_EQ(resource->host_buffer_count, 2u);
        ASSERT_EQ(records.size(), 2u);
        for (const auto& r : records) {
            EXPECT_EQ(r.path, "vector");
            EXPECT_EQ(r.vector_block_count, std::uint64_t{w / 16} * h);
            EXPECT_EQ(r.scalar_tail_count, std::uint64_t{w % 16} * h);
        }
        scr.other = image_of(grey(w, h, 11));  // equal pixels, another image
        run({mul, scr}, im);
        ASSERT_TRUE(resource);
        EXPECT_EQ(resource->fused_operation_count, 0u);
        EXPECT_EQ(resource->host_buffer_count, 3u);
    }
}

// The fused row refuses buffers of unequal lengths and leaves the output as it was.
TEST(SimdFusedMultiplyScreenRow, UnequalLengthsAreRefused) {
    const std::vector<std::uint8_t> a(17, 200), b(17, 100);
    std::vector<std::uint8_t> out(16, 7);
    EXPECT_FALSE(pool_simd::ops::adapters::simd_fused_multiply_screen_row(a, b, out));
    EXPECT_EQ(out, std::vector<std::uint8_t>(16, 7));
    std::vector<std::uint8_t> out17(17, 7);
    EXPECT_FALSE(pool_simd::ops::adapters::simd_fused_multiply_screen_row(a, std::span(b).first(16), out17));
    EXPECT_TRUE(pool_simd::ops::adapters::simd_fused_multiply_screen_row(a, b, out17));
    // 200·100/255 = 78, then 255 − 177·155/255 = 148.
    EXPECT_EQ(out17, std::vector<std::uint8_t>(17, 148));
}

// Every pair of bytes through the fused row at each level (its own 128-bit rows,
// the CPU's sample forms in lanes of 256 and 512 bits): the CPU's Multiply then
// its Screen, in a row whose length leaves a part of every lane width at its end.
TEST(SimdFusedMultiplyScreenRow, EveryPairAtEveryLevel) {
    std::vector<std::uint8_t> a(65536 + 45), b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        a[i] = static_cast<std::uint8_t>(i >> 8);
        b[i] = static_cast<std::uint8_t>(i);
    }
    for (const auto cap :
         {pictor::cpu::Level::Baseline, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::X86_64_V4}) {
        SCOPED_TRACE(static_cast<int>(cap));
        pictor::cpu::cap_level_for_tests(cap);
        std::vector<std::uint8_t> out(a.size(), 0xC3);
        EXPECT_TRUE(pool_simd::ops::adapters::simd_fused_multiply_screen_row(a, b, out));
        for (std::size_t i = 0; i < a.size(); ++i) {
            const unsigned m = unsigned{a[i]} * b[i] / 255;
            ASSERT_EQ(out[i], 255 - (255 - m) * (255u - b[i]) / 255) << "a " << int{a[i]} << " b " << int{b[i]};
        }
    }
    pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4);
}

}  // namespace
