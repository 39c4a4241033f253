#include "vellum/compute/pool_simd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "../engine/test_kernels.hpp"
#include "vellum/compute/pool_cpu.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"

namespace {

using namespace vellum::compute;
using vellum::error::VlmError;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;
using vellum::raster::dynamic::DynamicTag;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb8;

DynamicImage grey(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b(std::size_t{w} * h);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 5);
    return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(b)));
}

std::vector<std::uint8_t> bytes_of(const DynamicImage& im) { return {im.as_bytes().begin(), im.as_bytes().end()}; }

PipelineOp solarize(std::uint8_t t) {
    PipelineOp::Solarize s;
    s.threshold = t;
    return s;
}

PipelineOp posterize(std::uint8_t bits) {
    PipelineOp::Posterize p;
    p.bits = bits;
    return p;
}

PipelineOp put_alpha(std::uint8_t alpha, PixelMode source) {
    PipelineOp::PutAlpha p;
    p.alpha = alpha;
    p.source_mode = source;
    return p;
}

// Stand-in vector kernels for keys whose real ones come later: Flip runs the CPU
// kernel (so batches stay comparable with the CPU backend), PutAlpha turns one
// byte per pixel into grey + alpha.
VlmResult<DynamicImage> flip_by_cpu(const DynamicImage& im, const PipelineOp& op, const ModeText& mode) {
    return registry::execute_cpu(op, im, mode);
}

VlmResult<DynamicImage> put_alpha_stub(const DynamicImage& im, const PipelineOp& op, const ModeText&) {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t v : im.as_bytes()) {
        out.push_back(v);
        out.push_back(op.as<PipelineOp::PutAlpha>().alpha);
    }
    return DynamicImage(*ImageLumaA8::from_raw(im.width(), im.height(), std::move(out)));
}

// Flip stand-in that returns RGB bytes (r, r + 1, r + 2) for a grey image, so the
// palette reduction has something to reduce.
VlmResult<DynamicImage> flip_to_rgb(const DynamicImage& im, const PipelineOp&, const ModeText&) {
    std::vector<std::uint8_t> out;
    for (const std::uint8_t v : im.as_bytes())
        for (int k = 0; k < 3; ++k) out.push_back(static_cast<std::uint8_t>(v + k));
    return DynamicImage(*ImageRgb8::from_raw(im.width(), im.height(), std::move(out)));
}

class SimdExecutor : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = test_kernels::EngineState::capture();
        set_pipeline_telemetry_enabled(true);
        reset_execution_stores();
    }
    // Puts back the kernels the tests replace (the built-in ones included).
    void TearDown() override { saved_.restore(); }

    // Runs the batch and returns the result, with the records and counters it left.
    VlmResult<DynamicImage> run(const std::vector<PipelineOp>& ops, const DynamicImage& im, const ModeText& mode) {
        reset_execution_stores();
        auto out = pool_simd::SimdPool().execute_batch(ops, im, mode);
        records = finished_operation_telemetry();
        resource = take_pipeline_resource_telemetry();
        return out;
    }

    std::vector<OperationTelemetry> records;
    std::optional<ResourceTelemetry> resource;

private:
    test_kernels::EngineState saved_;
};

// A batch ending in a run of point operations maps them through one composed
// table: one pass (the blocks of one pass over the rows), a "vector" record each,
// both counted as fused; the result is the CPU backend's.
TEST_F(SimdExecutor, PointTailAfterAnotherOperationIsOneTablePass) {
    ASSERT_TRUE(registry::attach_simd_adapter("Flip", flip_by_cpu));
    const std::vector<PipelineOp> ops = {PipelineOp::Flip{}, PipelineOp::Invert{}, solarize(100)};
    const DynamicImage im = grey(20, 15);
    auto out = run(ops, im, std::nullopt);
    ASSERT_TRUE(out) << out.error().to_string();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].operation, "Flip");
    // The tail's records are opened in order and finished innermost first.
    std::vector<std::string_view> tail = {records[1].operation, records[2].operation};
    std::ranges::sort(tail);
    EXPECT_EQ(tail, (std::vector<std::string_view>{"Invert", "Solarize"}));
    EXPECT_EQ(records[1].path, "vector");
    EXPECT_EQ(records[2].path, "vector");
    // 20-byte rows: 2 blocks each, 15 rows, once.
    EXPECT_EQ(records[1].vector_block_count + records[2].vector_block_count, 2u * 15);
    ASSERT_TRUE(resource);
    EXPECT_EQ(resource->fused_operation_count, 2u);
    auto want = pool_cpu::CpuPool().execute_batch(ops, im, std::nullopt);
    ASSERT_TRUE(want);
    EXPECT_EQ(bytes_of(*out), bytes_of(*want));
}

// On its own intermediate the executor inverts, posterizes, solarizes and maps
// tables in place: the result is the CPU's, each operation keeps its own record,
// and no buffer boundary is accounted for the in-place steps (the counters equal
// those of the first operation alone).
TEST_F(SimdExecutor, LaterPointOperationsRunInPlaceOnTheIntermediate) {
    ASSERT_TRUE(registry::attach_simd_adapter("Flip", flip_by_cpu));
    const DynamicImage im = grey(19, 5);
    const std::vector<std::uint8_t> input = bytes_of(im);
    auto alone = run({PipelineOp::Flip{}}, im, std::nullopt);
    ASSERT_TRUE(alone);
    const ResourceTelemetry flip_only = *resource;
    PipelineOp::Eval e;
    std::vector<std::uint8_t> table(256);
    for (std::size_t v = 0; v < 256; ++v) table[v] = static_cast<std::uint8_t>(v * 7 + 1);
    e.table = std::make_shared<const std::vector<std::uint8_t>>(table);
    // The tail shortcut needs two point operations left, so each of these single
    // last operations is offered to the in-place path.
    for (const PipelineOp& last : {PipelineOp(PipelineOp::Invert{}), PipelineOp(PipelineOp::InvertChops{}),
                                   posterize(3), solarize(60), PipelineOp(e)}) {
        SCOPED_TRACE(last.key());
        const std::vector<PipelineOp> ops = {PipelineOp::Flip{}, last};
        auto out = run(ops, im, std::nullopt);
        ASSERT_TRUE(out) << out.error().to_string();
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(records[1].operation, last.key());
        EXPECT_EQ(records[1].path, "vector");
        EXPECT_EQ(records[1].vector_block_count, 2u * 5);
        EXPECT_EQ(*resource, flip_only);
        auto want = pool_cpu::CpuPool().execute_batch(ops, im, std::nullopt);
        ASSERT_TRUE(want);
        EXPECT_EQ(bytes_of(*out), bytes_of(*want));
        EXPECT_EQ(bytes_of(im), input);  // the input is never written
    }
}

// A palette batch never takes the tail shortcut (the tracked mode is "P", not the
// layout's own), so the second Invert runs in place; an identity table in place
// is a copy without blocks.
TEST_F(SimdExecutor, PaletteIndicesInvertInPlace) {
    const DynamicImage im = grey(17, 3);
    auto out = run({PipelineOp::Invert{}, PipelineOp::Invert{}}, im, std::string("P"));
    ASSERT_TRUE(out);
    EXPECT_EQ(bytes_of(*out), bytes_of(im));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].path, "vector");
    EXPECT_EQ(records[1].path, "vector");
    EXPECT_EQ(resource->host_buffer_count, 2u);  // the input and one result; the in-place step adds none

    PipelineOp::Eval same;
    std::vector<std::uint8_t> identity(256);
    for (std::size_t v = 0; v < 256; ++v) identity[v] = static_cast<std::uint8_t>(v);
    same.table = std::make_shared<const std::vector<std::uint8_t>>(identity);
    out = run({PipelineOp::Invert{}, PipelineOp(same)}, im, std::string("P"));
    ASSERT_TRUE(out);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1], (OperationTelemetry{"Eval", "native-copy", 0, 0, 0, 0}));
}

// A palette result leaves the batch as one index byte per pixel while the batch
// still ends in "P"; a batch that ends in "PA" keeps its alpha band.
TEST_F(SimdExecutor, PaletteResultsAreIndexBytesUnlessTheBatchEndsInPA) {
    const DynamicImage im = grey(5, 2);
    ASSERT_TRUE(registry::attach_simd_adapter("Flip", flip_to_rgb));
    auto out = run({PipelineOp::Flip{}}, im, std::string("P"));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->tag(), DynamicTag::ImageLuma8);
    EXPECT_EQ(bytes_of(*out), bytes_of(im));  // the first byte of each (r, r + 1, r + 2)

    ASSERT_TRUE(registry::attach_simd_adapter("PutAlpha", put_alpha_stub));
    out = run({PipelineOp::Invert{}, put_alpha(200, PixelMode::P)}, im, std::string("P"));
    ASSERT_TRUE(out);
    ASSERT_EQ(out->tag(), DynamicTag::ImageLumaA8);
    const auto b = bytes_of(*out);
    for (std::size_t p = 0; p < 10; ++p) {
        EXPECT_EQ(b[2 * p], 255 - im.as_bytes()[p]);
        EXPECT_EQ(b[2 * p + 1], 200);
    }

    // Not a palette input: the RGB result stays RGB.
    out = run({PipelineOp::Flip{}}, im, std::nullopt);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->tag(), DynamicTag::ImageRgb8);

    // An empty batch is a copy, still reduced for "P".
    const DynamicImage rgb(*ImageRgb8::from_raw(2, 1, {9, 8, 7, 6, 5, 4}));
    out = run({}, rgb, std::string("P"));
    ASSERT_TRUE(out);
    EXPECT_EQ(bytes_of(*out), (std::vector<std::uint8_t>{9, 6}));
}

TEST_F(SimdExecutor, ErrorsAsATable) {
    ASSERT_TRUE(registry::attach_simd_adapter("Flip", flip_by_cpu));
    const DynamicImage la(*ImageLumaA8::from_raw(2, 1, {1, 2, 3, 4}));
    struct Case {
        std::vector<PipelineOp> ops;
        DynamicImage image;
        ModeText mode;
        VlmError error;
        std::vector<std::string_view> unsupported;  // records with the path "unsupported"
    };
    const std::vector<Case> cases = {
        {{posterize(4)}, la, std::nullopt,
         VlmError::not_implemented_error("SIMD does not support Posterize for the current image layout/mode"),
         {"Posterize"}},
        // A tail member refused by admission names itself.
        {{PipelineOp::Invert{}, posterize(2)}, grey(3, 1), std::string("1"),
         VlmError::not_implemented_error("SIMD does not support Posterize for the current image layout/mode"),
         {"Posterize"}},
        // Nine bits: no composed table; the adapter reports the parameter.
        {{PipelineOp::Invert{}, posterize(9)}, grey(3, 1), std::nullopt,
         VlmError::value_error("posterize bits must be at most 8"), {"Posterize"}},
        // ... and so does the in-place path on an intermediate.
        {{PipelineOp::Flip{}, posterize(9)}, grey(3, 1), std::nullopt,
         VlmError::value_error("posterize bits must be at most 8"), {"Posterize"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error.to_string());
        auto out = run(c.ops, c.image, c.mode);
        ASSERT_FALSE(out);
        EXPECT_EQ(out.error(), c.error);
        std::vector<std::string_view> unsupported;
        for (const auto& r : records)
            if (r.path == "unsupported") unsupported.push_back(r.operation);
        EXPECT_EQ(unsupported, c.unsupported);
        EXPECT_FALSE(resource);  // counters are published only on success
    }
    // The registry path's own errors, for a key it does not know and for a key
    // without a vector kernel.
    auto unknown = pool_simd::simd_registry_adapter("Nope");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error(), VlmError::value_error("SIMD: unknown op Nope"));
    // Every key has a vector kernel now, so one is detached for the check and
    // put back (this suite shares its process with others).
    const auto put_pixel = pool_simd::simd_registry_adapter("PutPixel");
    ASSERT_TRUE(put_pixel);
    ASSERT_TRUE(registry::attach_simd_adapter("PutPixel", nullptr));
    auto missing = pool_simd::simd_registry_adapter("PutPixel");
    ASSERT_TRUE(registry::attach_simd_adapter("PutPixel", *put_pixel));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), VlmError::value_error("SIMD: no native impl for PutPixel"));
    EXPECT_TRUE(pool_simd::simd_registry_adapter("PutPixel"));
    EXPECT_TRUE(pool_simd::simd_registry_adapter("Invert"));
}

TEST_F(SimdExecutor, PaletteReductionTakesTheFirstByteOfEachPixel) {
    auto out = pool_simd::normalize_palette_result(DynamicImage(*ImageRgb8::from_raw(2, 1, {1, 2, 3, 4, 5, 6})));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->tag(), DynamicTag::ImageLuma8);
    EXPECT_EQ(bytes_of(*out), (std::vector<std::uint8_t>{1, 4}));
    const DynamicImage la(*ImageLumaA8::from_raw(1, 2, {7, 70, 8, 80}));
    out = pool_simd::normalize_palette_result(la);
    ASSERT_TRUE(out);
    EXPECT_EQ(bytes_of(*out), (std::vector<std::uint8_t>{7, 8}));
}

PipelineOp convert(vellum::pipeline::ConvertMode m) {
    PipelineOp::Convert c;
    c.mode = m;
    return c;
}

PipelineOp lut3d(PixelMode from, PixelMode to) {
    PipelineOp::Color3DLut c;
    c.source_mode = from;
    c.target_mode = to;
    return c;
}

// The mode an operation produces, the mode a batch starts in and the step from
// one operation to the next, rule by rule.
TEST(SimdTrackedMode, TargetModes) {
    using vellum::pipeline::ConvertMode;
    PipelineOp::Merge merge;
    merge.mode = ConvertMode::YCbCr;
    const std::vector<std::pair<PipelineOp, std::optional<std::string_view>>> cases = {
        {convert(ConvertMode::One), "1"},
        {convert(ConvertMode::P), "P"},
        {convert(ConvertMode::HSV), "HSV"},
        {PipelineOp(merge), "YCbCr"},
        {PipelineOp(PipelineOp::Grayscale{}), "L"},
        {PipelineOp(PipelineOp::Constant{}), "L"},
        {PipelineOp(PipelineOp::EffectNoise{}), "L"},
        {PipelineOp(PipelineOp::ExtractBand{}), "L"},
        {PipelineOp(PipelineOp::Colorize{}), "RGB"},
        {lut3d(PixelMode::RGB, PixelMode::CMYK), "CMYK"},
        {put_alpha(1, PixelMode::L), "LA"},
        {put_alpha(1, PixelMode::LA), "LA"},
        {put_alpha(1, PixelMode::RGB), "RGBA"},
        {put_alpha(1, PixelMode::CMYK), "RGBA"},
        {put_alpha(1, PixelMode::P), "PA"},
        {put_alpha(1, PixelMode::PA), "PA"},
        {put_alpha(1, PixelMode::One), std::nullopt},
        {put_alpha(1, PixelMode::I), std::nullopt},
        {put_alpha(1, PixelMode::HSV), "RGBA"},
        {PipelineOp(PipelineOp::Invert{}), std::nullopt},
        {PipelineOp(PipelineOp::Equalize{}), std::nullopt},
    };
    for (const auto& [op, want] : cases) EXPECT_EQ(pool_simd::operation_target_mode(op), want) << op.key();
}

TEST(SimdTrackedMode, InitialMode) {
    using vellum::pipeline::ConvertMode;
    struct Case {
        DynamicTag variant;
        std::vector<PipelineOp> ops;
        ModeText mode, want;
    };
    const std::vector<Case> cases = {
        {DynamicTag::ImageLuma8, {convert(ConvertMode::L)}, std::nullopt, std::nullopt},
        {DynamicTag::ImageLumaA8, {lut3d(PixelMode::RGB, PixelMode::RGB)}, std::string("PA"), std::string("PA")},
        {DynamicTag::ImageRgb8, {lut3d(PixelMode::HSV, PixelMode::RGB)}, std::string("RGB"), std::string("HSV")},
        // A batch converting into the image's own mode starts from a grey layout's
        // name; three- and four-byte layouts holding another mode keep it.
        {DynamicTag::ImageLuma8, {PipelineOp::Invert{}, convert(ConvertMode::One)}, std::string("1"), std::string("L")},
        {DynamicTag::ImageLuma8, {convert(ConvertMode::P)}, std::string("P"), std::string("L")},
        {DynamicTag::ImageRgb8, {convert(ConvertMode::RGB)}, std::string("RGB"), std::string("RGB")},
        {DynamicTag::ImageRgba8, {convert(ConvertMode::CMYK)}, std::string("CMYK"), std::string("CMYK")},
        {DynamicTag::ImageRgba8, {PipelineOp::Grayscale{}, convert(ConvertMode::I)}, std::string("I"), std::string("I")},
        {DynamicTag::ImageRgba8, {convert(ConvertMode::F)}, std::string("F"), std::string("F")},
        {DynamicTag::ImageRgb8, {PipelineOp::Grayscale{}, convert(ConvertMode::YCbCr)}, std::string("YCbCr"),
         std::string("YCbCr")},
        {DynamicTag::ImageRgb8, {convert(ConvertMode::HSV)}, std::string("HSV"), std::string("HSV")},
        {DynamicTag::ImageLuma16, {convert(ConvertMode::I)}, std::string("I"), std::string("I")},
        {DynamicTag::ImageLuma8, {PipelineOp::Invert{}}, std::string("P"), std::string("P")},
        {DynamicTag::ImageLuma8, {}, std::string(""), std::string("")},
        {DynamicTag::ImageRgb8, {}, std::string("odd"), std::string("odd")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pool_simd::simd_initial_mode(c.variant, c.ops, c.mode), c.want) << c.mode.value_or("none");
}

TEST(SimdTrackedMode, ModeAfterEachOperation) {
    PipelineOp::CompositeModule composite;
    composite.other = std::make_shared<const vellum::image::Image>(
        vellum::image::Image::from_dynamic(grey(2, 2), std::string("P")));
    struct Case {
        PipelineOp op;
        ModeText before, after;
    };
    const std::vector<Case> cases = {
        {PipelineOp(composite), std::string("RGB"), std::string("P")},
        {PipelineOp(PipelineOp::CompositeModule{}), std::string("RGB"), std::nullopt},  // no second image
        {PipelineOp(PipelineOp::Grayscale{}), std::string("P"), std::string("L")},
        {PipelineOp(PipelineOp::Equalize{}), std::string("P"), std::string("RGB")},
        {PipelineOp(PipelineOp::Equalize{}), std::string("PA"), std::string("RGB")},
        {PipelineOp(PipelineOp::Equalize{}), std::string("L"), std::string("L")},
        {PipelineOp(PipelineOp::Invert{}), std::string("CMYK"), std::string("CMYK")},
        {PipelineOp(PipelineOp::Invert{}), std::nullopt, std::nullopt},
        {put_alpha(9, PixelMode::P), std::string("P"), std::string("PA")},
        // "RGBa" and "RGBX" share RGBA's code and keep their mode: what follows reads
        // the pixels as the image reports them (a resize premultiplies only "RGBA").
        {put_alpha(9, PixelMode::RGBA), std::string("RGBa"), std::string("RGBa")},
        {put_alpha(9, PixelMode::RGBA), std::string("RGBX"), std::string("RGBX")},
        {put_alpha(9, PixelMode::RGBA), std::string("RGBA"), std::string("RGBA")},
        {put_alpha(9, PixelMode::RGBA), std::nullopt, std::string("RGBA")},
        {put_alpha(9, PixelMode::RGB), std::string("RGB"), std::string("RGBA")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pool_simd::simd_mode_after_op(c.op, c.before), c.after) << c.op.key() << " " << c.before.value_or("none");
        EXPECT_EQ(pool_simd::simd_op_keeps_mode(c.op, c.before), c.after == c.before) << c.op.key();
    }
}

// A default operation of each kind (the payload variant's index is the kind).
template <std::size_t... I>
std::vector<PipelineOp> default_op_per_kind(std::index_sequence<I...>) {
    return {PipelineOp(std::variant_alternative_t<I, PipelineOp::Payload>{})...};
}

TEST(SimdDrawingRuns, SameDrawingKindOnlyForTwoDrawingsOfOneKind) {
    const std::vector<PipelineOp> ops = default_op_per_kind(std::make_index_sequence<vellum::pipeline::OP_KIND_COUNT>{});
    std::size_t drawings = 0;
    for (const PipelineOp& a : ops) {
        const bool drawing = std::string_view(a.key()).starts_with("Draw");
        drawings += drawing ? 1 : 0;
        for (const PipelineOp& b : ops)
            EXPECT_EQ(pool_simd::simd_same_drawing_kind(a, b), drawing && a.kind() == b.kind()) << a.key() << " " << b.key();
    }
    EXPECT_EQ(drawings, 10u);  // line, rectangle, rounded rectangle, ellipse, circle, arc, chord, pie slice, polygon, point
}

PipelineOp line(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    PipelineOp::DrawLine l;
    l.x0 = x0, l.y0 = y0, l.x1 = x1, l.y1 = y1;
    l.ink = 200;
    l.width = 1;
    return l;
}

// A run of drawings of one kind is checked member by member unless the caller
// admitted them: a line admission refuses (wholly off the canvas) ends the run
// and fails the batch, after lines it admits.
TEST(SimdDrawingRuns, ABatchChecksEveryMemberOfARun) {
    const DynamicImage image = grey(32, 8);
    const pool_simd::SimdPool pool;
    const std::vector<PipelineOp> admitted{line(0, 0, 31, 7), line(3, 7, 9, 0), line(31, 0, 0, 0)};
    auto drawn = pool.execute_batch(admitted, image, ModeText("L"));
    ASSERT_TRUE(drawn) << drawn.error().to_string();
    auto trusted = pool.execute_admitted(admitted, image, ModeText("L"));
    ASSERT_TRUE(trusted) << trusted.error().to_string();
    auto on_cpu = backend_impl(Backend::Cpu).execute_batch(admitted, image, ModeText("L"));
    ASSERT_TRUE(on_cpu);
    EXPECT_EQ(bytes_of(*drawn), bytes_of(*on_cpu));
    EXPECT_EQ(bytes_of(*trusted), bytes_of(*on_cpu));
    std::vector<PipelineOp> refused = admitted;
    refused.push_back(line(40, 0, 50, 7));
    refused.push_back(line(1, 1, 5, 5));
    auto out = pool.execute_batch(refused, image, ModeText("L"));
    ASSERT_FALSE(out);
    ASSERT_TRUE(out.error().text());
    EXPECT_EQ(*out.error().text(), pool_simd::simd_refusal_text("DrawLine"));
}

TEST(SimdTrackedMode, KeepsModeAgreesWithTheModeAfter) {
    std::vector<PipelineOp> ops = default_op_per_kind(std::make_index_sequence<vellum::pipeline::OP_KIND_COUNT>{});
    PipelineOp::CompositeModule composite;
    composite.other = std::make_shared<const vellum::image::Image>(
        vellum::image::Image::from_dynamic(grey(2, 2), std::string("P")));
    ops.push_back(composite);
    ops.push_back(put_alpha(9, PixelMode::P));
    using vellum::pipeline::ConvertMode;
    for (ConvertMode m : {ConvertMode::L, ConvertMode::RGB, ConvertMode::P}) ops.push_back(convert(m));
    for (const PipelineOp& op : ops)
        for (const ModeText& mode : {ModeText{}, ModeText("L"), ModeText("P"), ModeText("PA"), ModeText("RGB"),
                                     ModeText("RGBA"), ModeText("")})
            EXPECT_EQ(pool_simd::simd_op_keeps_mode(op, mode), pool_simd::simd_mode_after_op(op, mode) == mode)
                << op.key() << " " << mode.value_or("none");
}

}  // namespace
