/*
 * Tests the CPU backend's batch executor by sending op lists through
 * backend_impl(Backend::Cpu).execute_batch and checking four things: the output pixels against the
 * test_kernels reference kernels, the per-kernel call counters, the finished operation records,
 * and the last resource record. The fixture's SetUp runs the base EngineTest setup first, then
 * attaches the CPU set, then enables pipeline telemetry so that every test has records to read.
 * Tests zero individual counters between runs, and after computing references, so each assertion
 * counts only the calls of the batch just run.
 */
#include "vellum/compute/pool_cpu.hpp"

#include <gtest/gtest.h>

#include "../engine/test_kernels.hpp"

namespace {

using namespace vellum::compute;
using namespace test_kernels;
using vellum::image::Image;
using vellum::pipeline::PipelineOp;

class CpuBackend : public EngineTest {
protected:
    // Telemetry must be on before any run; fused() calls value() on the last resource record,
    // which throws std::bad_optional_access if nothing was stored.
    void SetUp() override {
        EngineTest::SetUp();
        attach_cpu_set();
        set_pipeline_telemetry_enabled(true);
    }
    static VlmResult<DynamicImage> run(const std::vector<PipelineOp>& ops, const DynamicImage& img,
                                       const ModeText& mode = std::nullopt) {
        return backend_impl(Backend::Cpu).execute_batch(ops, img, mode);
    }
    // Returns the operation names of the finished records in their stored order; a record from any
    // path other than "cpu" adds a nonfatal failure but its name is still collected.
    static std::vector<std::string_view> record_keys() {
        std::vector<std::string_view> k;
        for (const auto& r : finished_operation_telemetry()) {
            EXPECT_EQ(r.path, "cpu");
            k.push_back(r.operation);
        }
        return k;
    }
    // The number of ops the last batch folded away instead of running them as their own kernels;
    // throws if no resource record exists.
    static std::uint64_t fused() { return last_pipeline_resource_telemetry().value().fused_operation_count; }
    // Each builder fills one PipelineOp alternative and relies on its implicit conversion on
    // return.
    static PipelineOp posterize(std::uint8_t bits) {
        PipelineOp::Posterize p;
        p.bits = bits;
        return p;
    }
    static PipelineOp solarize(std::uint8_t t) {
        PipelineOp::Solarize s;
        s.threshold = t;
        return s;
    }
    static PipelineOp resize_to(std::uint32_t w, std::uint32_t h) {
        PipelineOp::Resize r;
        r.width = w;
        r.height = h;
        return r;
    }
};

// Two Inverts cancel exactly, so neither the Invert kernel nor a table (Eval) pass runs, yet both
// ops still get a record and both count as fused.
TEST_F(CpuBackend, EvenInversionsCancelWithoutAKernelCall) {
    const auto img = rgb_gradient(5, 4);
    auto out = run({PipelineOp::Invert{}, PipelineOp::Invert{}}, img);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, img);
    EXPECT_EQ(counters().invert + counters().eval, 0);
    EXPECT_EQ(record_keys(), (std::vector<std::string_view>{"Invert", "Invert"}));
    EXPECT_EQ(fused(), 2u);
}

// Three Inverts leave one net inversion, done as a single table pass (eval 1, invert 0); the
// Resize that follows is not foldable and runs as its own kernel.
TEST_F(CpuBackend, OddInversionsBecomeOneTablePassThenTheRestRunAlone) {
    const auto img = rgb_gradient(6, 6);
    auto out = run({PipelineOp::Invert{}, PipelineOp::Invert{}, PipelineOp::Invert{}, resize_to(3, 2)}, img);
    ASSERT_TRUE(out);
    // The reference is the inverted bytes resized to 3 x 2, which is what one inversion followed
    // by the Resize must give.
    auto expected = test_kernels::resize(*invert_bytes(img), resize_to(3, 2), std::nullopt);
    EXPECT_EQ(*out, *expected);
    counters().resize = 0;
    EXPECT_EQ(counters().eval, 1);
    EXPECT_EQ(counters().invert, 0);
    EXPECT_EQ(record_keys(), (std::vector<std::string_view>{"Invert", "Invert", "Invert", "Resize"}));
    EXPECT_EQ(fused(), 3u);
    const auto& res = *last_pipeline_resource_telemetry();
    // A 6 x 6 RGB image is 108 bytes and the 3 x 2 result 18, so 234 bytes were allocated over
    // three buffers.
    EXPECT_EQ(res.host_buffer_count, 3u);  // input, table pass, resize
    EXPECT_EQ(res.host_buffer_bytes, 108u + 108u + 18u);
    // 216 is 108 + 108: input and table pass are live together, but never all three buffers, which
    // would have been 234.
    EXPECT_EQ(res.peak_live_host_bytes, 216u);
}

// A run of point ops becomes one table only when nothing follows it; in front of a Resize the
// Posterize kernel runs instead and nothing is fused.
TEST_F(CpuBackend, PointOperationsComposeOnlyWhenTheyEndTheBatch) {
    const auto img = rgb_gradient(7, 3);
    const auto expected = *test_kernels::solarize(*test_kernels::posterize(img, posterize(4), std::nullopt),
                                                  solarize(128), std::nullopt);
    // The reference kernels above count their own calls, so these are zeroed before the backend
    // run.
    counters().posterize = counters().solarize = 0;
    auto out = run({posterize(4), solarize(128)}, img);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, expected);
    EXPECT_EQ(counters().eval, 1);
    EXPECT_EQ(counters().posterize + counters().solarize, 0);
    EXPECT_EQ(fused(), 2u);

    // Zeroing eval isolates the second batch; posterize was zeroed at the start and the first
    // batch never called it, so 1 here is this batch's call.
    counters().eval = 0;
    ASSERT_TRUE(run({posterize(4), resize_to(2, 2)}, img));
    EXPECT_EQ(counters().eval, 0);
    EXPECT_EQ(counters().posterize, 1);
    EXPECT_EQ(fused(), 0u);
}

TEST_F(CpuBackend, CompositionRefusals) {
    const auto img = rgb_gradient(4, 4);
    // Nine bits anywhere in the rest of the batch: no table; the kernel reports it.
    auto out = run({PipelineOp::Invert{}, solarize(10), posterize(9)}, img);
    // The Invert kernel still runs once (counter 1) before the batch fails on the bad Posterize,
    // so the error comes from execution, not from a check before any kernel.
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), VlmError::value_error("bits must be at most 8"));
    EXPECT_EQ(counters().eval, 0);
    EXPECT_EQ(counters().invert, 1);

    // An Eval table of the wrong size: no composition either.
    PipelineOp::Eval short_table;
    // 256 zero entries is a one-band table, so it cannot be composed with the Invert for a
    // three-band image; the Invert kernel runs on its own first.
    short_table.table = std::make_shared<const std::vector<std::uint8_t>>(256, 0);
    counters().invert = 0;
    out = run({PipelineOp::Invert{}, short_table}, img);
    ASSERT_FALSE(out);  // the Eval kernel refuses one band for an RGB image
    EXPECT_EQ(counters().invert, 1);

    // Posterize with 0 or 8 bits is the identity: the table pass is skipped.
    counters().eval = 0;
    // Both settings leave every byte unchanged, so the output equals the input without any kernel
    // or table pass.
    out = run({posterize(0), posterize(8)}, img);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, img);
    EXPECT_EQ(counters().eval, 0);

    // A tracked mode that is not the layout's own ("P" over grey) keeps the kernels.
    const DynamicImage grey(ImageLuma8::from_pixel(3, 3, {{40}}));
    counters().invert = 0;
    counters().modes_seen.clear();
    // With mode "P" both Invert kernels run, and the first kernel call receives "P" as its mode
    // text.
    out = run({PipelineOp::Invert{}, PipelineOp::Invert{}}, grey, std::string("P"));
    ASSERT_TRUE(out);
    EXPECT_EQ(counters().invert, 2);
    EXPECT_EQ(counters().modes_seen.at(0), std::optional<std::string>("P"));
    // Its own mode composes.
    counters().invert = 0;
    // "L" matches the Luma8 layout, so the pair cancels as in the untracked case and no Invert
    // kernel runs.
    ASSERT_TRUE(run({PipelineOp::Invert{}, PipelineOp::Invert{}}, grey, std::string("L")));
    EXPECT_EQ(counters().invert, 0);
}

// Multiply followed by Screen against the same shared operand is fused into one pass with no
// kernel calls; the records come back Screen first.
TEST_F(CpuBackend, MultiplyThenScreenWithOneOperandIsFused) {
    const auto img = rgb_gradient(9, 5);
    const auto operand = std::make_shared<const Image>(Image::from_dynamic(rgb_gradient(9, 5).rotate180()));
    PipelineOp::Multiply m;
    m.other = operand;
    PipelineOp::Screen s;
    s.other = operand;
    const auto expected = *chops<true>(*chops<false>(img, m, std::nullopt), s, std::nullopt);
    // Zeroed after building the reference with chops so that only the backend's kernel calls are
    // counted below.
    counters().multiply = counters().screen = 0;

    auto out = run({m, s}, img);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, expected);
    EXPECT_EQ(counters().multiply + counters().screen, 0);
    EXPECT_EQ(record_keys(), (std::vector<std::string_view>{"Screen", "Multiply"}));  // innermost first
    EXPECT_EQ(fused(), 2u);

    // The same pixels behind two different images: not the same operand.
    PipelineOp::Screen s2;
    // The copy made from *operand is still treated as the same operand: multiply stays 0, so the
    // pair is fused.
    s2.other = std::make_shared<const Image>(*operand);  // a clone shares the pixel handle
    ASSERT_TRUE(run({m, s2}, img));
    EXPECT_EQ(counters().multiply, 0);
    PipelineOp::Screen s3;
    // An image built separately from the same pixels is a different operand: both kernels run,
    // taking multiply and screen to 1 each.
    s3.other = std::make_shared<const Image>(Image::from_dynamic(rgb_gradient(9, 5).rotate180()));
    ASSERT_TRUE(run({m, s3}, img));
    EXPECT_EQ(counters().multiply, 1);
    EXPECT_EQ(counters().screen, 1);

    // A logical mode, or an operand of another layout, prevents the fusion.
    ASSERT_TRUE(run({m, s}, img, std::string("RGB")));
    EXPECT_EQ(counters().multiply, 2);
    // A 9 x 5 LumaA8 operand against the RGB input: no fusion is tried, the Multiply kernel runs
    // (counter 3) and the batch fails.
    const auto la = std::make_shared<const Image>(Image::from_dynamic(DynamicImage(ImageLumaA8(9, 5))));
    m.other = la;
    s.other = la;
    auto mismatch = run({m, s}, img);
    ASSERT_FALSE(mismatch);  // the kernels themselves refuse the mismatch
    EXPECT_EQ(counters().multiply, 3);
}

// Checks all 65536 byte pairs against integer multiply then integer screen by the same b; e.g. a =
// 255, b = 128 gives m = 128 and 255 - 127 * 127 / 255 = 255 - 63 = 192.
TEST_F(CpuBackend, FusedFormulaEqualsMultiplyThenScreen) {
    for (unsigned a = 0; a < 256; ++a)
        for (unsigned b = 0; b < 256; ++b) {
            const unsigned m = a * b / 255;
            const unsigned expected = 255 - (255 - m) * (255 - b) / 255;
            ASSERT_EQ(pool_cpu::fused_multiply_screen(static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(b)),
                      expected)
                << a << "," << b;
        }
}

// Drawing ops, a lone one included, are handed to the registered draw batch executor; a run of
// adjacent drawing ops is one executor call.
TEST_F(CpuBackend, DrawingRunsGoToTheBatchExecutor) {
    const auto img = rgb_gradient(6, 6);
    auto point = [](std::int32_t x, std::int32_t y, std::uint32_t ink) {
        PipelineOp::DrawPoint p;
        p.ink = ink;
        p.points = std::make_shared<const std::vector<vellum::pipeline::DrawPoint2>>(
            std::vector<vellum::pipeline::DrawPoint2>{{x, y}});
        return PipelineOp(p);
    };
    // The draw_batch function from test_kernels counts its calls in counters().draw_batch and the
    // ops it draws in counters().draw.
    vellum::compute::registry::set_draw_batch_executor(draw_batch);
    // A lone drawing operation goes through the executor too.
    auto out = run({point(1, 1, 9)}, img);
    ASSERT_TRUE(out);
    EXPECT_EQ(counters().draw_batch, 1);
    EXPECT_EQ(counters().draw, 1);

    counters().draw = 0;
    // The records are cleared so that record_keys() below sees only this batch.
    reset_pipeline_operation_telemetry();
    out = run({point(1, 1, 9), point(2, 2, 7), PipelineOp::Invert{}, point(0, 0, 1)}, img);
    ASSERT_TRUE(out);
    // draw_batch is cumulative (not reset after the first run), while draw was zeroed and counts
    // the three points of this batch.
    EXPECT_EQ(counters().draw_batch, 3);  // the lone call above, the run of two, the one after Invert
    EXPECT_EQ(counters().draw, 3);
    // (1, 1) and (2, 2) were drawn before the Invert, so their first sample is 255 minus the ink;
    // (0, 0) was drawn after it and keeps ink 1.
    EXPECT_EQ(out->get_pixel(1, 1).data[0], 255 - 9);
    EXPECT_EQ(out->get_pixel(2, 2).data[0], 255 - 7);
    EXPECT_EQ(out->get_pixel(0, 0).data[0], 1);
    // The run's records are finished innermost first.
    EXPECT_EQ(record_keys(), (std::vector<std::string_view>{"DrawPoint", "DrawPoint", "Invert", "DrawPoint"}));

    // Without the drawing subsystem's executor the run's kernels draw one after another.
    vellum::compute::registry::set_draw_batch_executor(nullptr);
    auto again = run({point(1, 1, 9), point(2, 2, 7), PipelineOp::Invert{}, point(0, 0, 1)}, img);
    ASSERT_TRUE(again);
    // Without an executor the same batch must produce exactly the same pixels.
    EXPECT_EQ(*again, *out);
}

// An empty batch returns the input and still stores a resource record holding only the input
// buffer: 4 x 2 RGB is 24 bytes.
TEST_F(CpuBackend, EmptyBatchStoresTheInputAccount) {
    const auto img = rgb_gradient(4, 2);
    auto out = run({}, img);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, img);
    const auto& r = *last_pipeline_resource_telemetry();
    EXPECT_EQ(r.host_buffer_count, 1u);
    EXPECT_EQ(r.host_buffer_bytes, 24u);
    EXPECT_EQ(r.peak_live_host_bytes, 24u);
    // A default-constructed image has no pixel buffer, so the record counts zero host buffers.
    ASSERT_TRUE(run({}, DynamicImage()));
    EXPECT_EQ(last_pipeline_resource_telemetry()->host_buffer_count, 0u);
}

}  // namespace
