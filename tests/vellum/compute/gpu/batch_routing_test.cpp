// Batch routing on the fake device: the order of the preflight checks and their
// reasons, the two fallback policies, chunked execution, device loss between
// chunks, the rewrites and the result layouts.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "fake_driver.hpp"
#include "lettrine/log.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum_test::gpu_fake;
using vellum::compute::Backend;
using vellum::compute::ModeText;
using vellum::compute::OpSpan;
using vellum::compute::PipelineOp;
using vellum::compute::backend_impl;
using namespace vellum::compute::pool_gpu;
using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::DynamicTag;
using vellum::raster::dynamic::ImageLuma16;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

using vellum_test::text_of;

// The Debug lines of "compute::gpu" written while a Capture lives.
std::vector<std::string>& captured() {
    // One list for the whole process, built on the first call; every Capture clears it when made,
    // so a test reads only the lines logged since its own Capture began.
    static std::vector<std::string> lines;
    return lines;
}
// Installs a process-wide log sink when built and replaces it when destroyed. The filter lambda
// passes only the "compute::gpu" target, and the writer appends the bare message text and ignores
// the level, so captured() holds the messages in the order they were written.
struct Capture {
    Capture() {
        // Cleared before the sink is installed, so no line from an earlier test remains.
        captured().clear();
        lettrine::log::set_sink({[](lettrine::log::Level, std::string_view t) { return t == "compute::gpu"; },
                                 [](lettrine::log::Level, std::string_view t, std::string_view m) {
                                     // The target is tested again here, so a message that reaches
                                     // the writer under another target is still not kept.
                                     if (t == "compute::gpu") captured().emplace_back(m);
                                 }});
    }
    // An empty filter and an empty writer replace the sink, so lines logged after this Capture
    // ends are no longer appended to captured().
    ~Capture() { lettrine::log::set_sink({nullptr, nullptr}); }
};

// Turns pipeline telemetry on and then clears this thread's counters, in that order, so the
// take_pipeline_* reads later in a test see only what that test's own batches recorded. The
// destructor turns telemetry off again.
struct TelemetryOn {
    TelemetryOn() {
        vellum::compute::set_pipeline_telemetry_enabled(true);
        vellum::compute::clear_thread_telemetry();
    }
    ~TelemetryOn() { vellum::compute::set_pipeline_telemetry_enabled(false); }
};

// Builds a w by h image of the given layout and fills its bytes with (i * 37 + 11) mod 256. Bytes
// 0, 1 and 7 hold 11, 48 and 14, so a moved, dropped or reordered byte changes any comparison. A
// zero-sized image has no bytes and stays as built.
DynamicImage patterned(DynamicTag tag, std::uint32_t w, std::uint32_t h) {
    DynamicImage im = [&]() -> DynamicImage {
        switch (tag) {
            case DynamicTag::ImageLuma8: return ImageLuma8(w, h);
            case DynamicTag::ImageLumaA8: return vellum::raster::dynamic::ImageLumaA8(w, h);
            case DynamicTag::ImageRgb8: return ImageRgb8(w, h);
            case DynamicTag::ImageLuma16: return ImageLuma16(w, h);
            // Every other tag falls here and gives four-byte RGBA texels. Tests that name the
            // storage "I", "F" or "CMYK" use this layout.
            default: return ImageRgba8(w, h);
        }
    }();
    // If no mutable byte view is given, the image keeps the content it was built with.
    if (auto bytes = im.as_bytes_mut())
        for (std::size_t i = 0; i < bytes->size(); ++i) (*bytes)[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return im;
}

// Equal only when the layout tag, the dimensions and every byte agree, so two images with the same
// bytes in different layouts count as different.
bool same(const DynamicImage& a, const DynamicImage& b) {
    return a.tag() == b.tag() && a.dimensions() == b.dimensions() &&
           std::ranges::equal(a.as_bytes(), b.as_bytes());
}

// Shader callback under which every op has a shader, so no case is refused for a missing shader.
VlmResult<bool> every_op_has_a_shader(const PipelineOp&) { return true; }
// A test registry with a shader for every key but MedianFilter.
VlmResult<bool> median_has_no_shader(const PipelineOp& op) {
    // Returns false for MedianFilter alone, so NO_SHADER is the one op that can reach the
    // missing-shader refusal.
    return op.kind() != vellum::pipeline::OpKind::MedianFilter;
}

using vellum_test::shared;
// Each helper below sets only the fields it names; every other field of the op keeps its default.
PipelineOp masked_autocontrast(std::shared_ptr<const vellum::image::Image> mask) {
    PipelineOp::Autocontrast a;
    a.mask = std::move(mask);
    return a;
}
PipelineOp contrast(double f) {
    PipelineOp::Contrast c;
    c.factor = f;
    return c;
}

// The filter code comes first, then the output width and height.
PipelineOp resize_with(std::uint8_t filter, std::uint32_t w, std::uint32_t h) {
    PipelineOp::Resize r;
    r.filter = filter, r.width = w, r.height = h;
    return r;
}
// A Fit with filter code 1 into the given box.
PipelineOp fit(std::uint32_t w, std::uint32_t h) {
    PipelineOp::Fit f;
    f.filter = 1, f.width = w, f.height = h;
    return f;
}
// In the preflight cases, method 1 meets the projective refusal, and method 0 under "I" meets the
// typed-sample refusal.
PipelineOp transform(std::uint8_t method, std::uint32_t w, std::uint32_t h) {
    PipelineOp::Transform t;
    t.method = method, t.width = w, t.height = h;
    return t;
}
// Sets only the angle and filter code 2; expand and centre keep their defaults, and the identity
// rewrite of rotate(360) to Duplicate relies on that.
PipelineOp rotate(double angle) {
    PipelineOp::Rotate r;
    r.angle = angle;
    r.filter = 2;
    return r;
}
// Preflight treats a PutPixel with flag 1 as writing a palette index, which it admits only under
// logical mode P.
PipelineOp palette_put() {
    PipelineOp::PutPixel p;
    p.flag = 1;
    return p;
}
// The layout tests read PixelMode::LA and PixelMode::RGBA here as giving two-band and four-band
// results.
PipelineOp put_alpha(vellum::pipeline::PixelMode code) {
    PipelineOp::PutAlpha p;
    p.source_mode = code;
    return p;
}
PipelineOp transpose(std::uint8_t m) { return PipelineOp::Transpose{m}; }
// Named op objects, so the {&op, 1} spans built from them point at values that outlive each call.
const PipelineOp DUP = PipelineOp::Duplicate{};
const PipelineOp INVERT = PipelineOp::Invert{};
const PipelineOp POSTERIZE = PipelineOp::Posterize{4};
const PipelineOp NO_SHADER = PipelineOp::MedianFilter{3};  // refused by median_has_no_shader

// The refusal's own log line for the logical-mode refusals. The table expects it with the Plain
// route even though it names exact host control.
constexpr const char* LOGICAL_LINE =
    "[GPU] dispatch preflight routed batch to exact host semantic control: logical layout";
// Builds the expected log line for refusals that log the CPU route; cases that log nothing expect
// an empty string instead.
std::string cpu_line(const std::string& reason) { return "[GPU] dispatch preflight routed batch to CPU: " + reason; }

// ---------------------------------------------------------------- check order

TEST(GpuPreflight, EachCheckNamesItsReasonInOrder) {
    // One preflight input and the refusal it must give.
    struct Case {
        const char* what;
        std::vector<PipelineOp> ops;
        DynamicImage source;
        ModeText mode;
        bool any_shader;  // a test registry that has a shader for every key (else: all but MedianFilter)
        std::string reason;
        // ExactHost for the fit, resize, thumbnail, transform and rotate contracts, and Plain for
        // every other row of the table below.
        RefusalRoute route;
        // Empty when the refusal carries no log line of its own.
        std::string log_line;
    };
    const DynamicImage rgb = patterned(DynamicTag::ImageRgb8, 8, 8);
    // Four-byte texels, so the same storage can be named "I", "F", "I;16" or "CMYK".
    const DynamicImage rgba = patterned(DynamicTag::ImageRgba8, 8, 8);
    const DynamicImage tall = patterned(DynamicTag::ImageRgba8, 4, 500);  // height over 100 x width
    const DynamicImage wide = patterned(DynamicTag::ImageRgb8, 40, 8);
    const std::string fit_reason = "Fit boxed-resize layout or pass dependency is not proven";
    const std::string logical = "GPU logical-mode operation contract is not proven";
    // Each row reaches one check. The rows after the two-checks comment fail two checks at once
    // and expect the reason of the check that preflight runs first, e.g. the Posterize bound
    // before the reversed crop.
    const std::vector<Case> cases = {
        {"fit without a mode", {fit(4, 4)}, rgb, std::nullopt, true, fit_reason, RefusalRoute::ExactHost, ""},
        {"F resize against the pass order", {resize_with(1, 2, 100)}, tall, "F", true,
         "F Resize requires Vellum vertical-first pass order", RefusalRoute::ExactHost, ""},
        {"thumbnail", {PipelineOp::Thumbnail{1, 4, 4}}, rgb, std::nullopt, true,
         "Thumbnail reducing-gap or typed arithmetic is not proven", RefusalRoute::ExactHost, ""},
        {"projective transform", {transform(1, 8, 8)}, rgb, std::nullopt, true,
         "Transform projective sample layout or geometry storage exceeds the native contract",
         RefusalRoute::ExactHost, ""},
        {"typed affine transform", {transform(0, 8, 8)}, rgba, "I", true,
         "Transform typed-sample arithmetic is not proven", RefusalRoute::ExactHost, ""},
        {"typed rotation", {rotate(30)}, rgba, "F", true, "Rotate typed-sample arithmetic is not proven",
         RefusalRoute::ExactHost, ""},
        // (An "I" or "F" resize whose replay holds runs on the GPU; I;16 ones never do.)
        {"typed filtered resize", {resize_with(1, 4, 4)}, rgba, "I;16", true,
         "Resize typed ordered arithmetic or coefficient storage is not proven", RefusalRoute::ExactHost, ""},
        {"HSV duplicate", {DUP}, rgb, "HSV", false, logical, RefusalRoute::Plain, LOGICAL_LINE},
        {"LAB duplicate", {DUP}, rgb, "LAB", false, logical, RefusalRoute::Plain, LOGICAL_LINE},
        {"CMYK invert", {INVERT}, rgba, "CMYK", false, logical, RefusalRoute::Plain, LOGICAL_LINE},
        {"palette index without P", {palette_put()}, rgb, std::nullopt, true,
         "palette index requires P logical mode", RefusalRoute::Plain, ""},
        {"16-bit storage", {DUP}, patterned(DynamicTag::ImageLuma16, 8, 8), std::nullopt, false,
         "unsupported native pixel layout", RefusalRoute::Plain, cpu_line("unsupported native pixel layout")},
        {"op without a shader", {NO_SHADER}, rgb, std::nullopt, false, "no valid single-dispatch shader contract",
         RefusalRoute::Plain, ""},
        {"crop past the source", {PipelineOp::Crop{4, 0, 2, 8}}, rgb, std::nullopt, true,
         "unsafe primary image dimensions", RefusalRoute::Plain, cpu_line("unsafe primary image dimensions")},
        {"RGB alpha write into RGBA", {put_alpha(vellum::pipeline::PixelMode::RGB)}, rgba, std::nullopt, true,
         "unsafe primary image dimensions", RefusalRoute::Plain, cpu_line("unsafe primary image dimensions")},
        {"solarize with alpha", {PipelineOp::Solarize{}}, rgba, std::nullopt, true,
         "unsafe primary image dimensions", RefusalRoute::Plain, cpu_line("unsafe primary image dimensions")},
        {"posterize to no bits", {PipelineOp::Posterize{0}}, rgb, std::nullopt, true,
         "GPU operation 'Posterize' exceeds the bounded shader safety limits", RefusalRoute::Plain, ""},
        {"reduce by 65", {PipelineOp::Reduce{65, 1}}, rgb, std::nullopt, true,
         "GPU operation 'Reduce' exceeds the bounded shader safety limits", RefusalRoute::Plain, ""},
        {"mask of another size", {masked_autocontrast(shared(patterned(DynamicTag::ImageLuma8, 7, 8)))}, rgb,
         std::nullopt, true, "unsafe or incomplete image dimensions", RefusalRoute::Plain,
         cpu_line("unsafe or incomplete image dimensions")},
        {"two contrasts", {contrast(1.5), contrast(2.0)}, rgb, std::nullopt, true,
         "Contrast midpoint is unavailable for this image layout", RefusalRoute::Plain, ""},
        {"contrast after two ops", {DUP, DUP, contrast(1.5)}, rgb, std::nullopt, true,
         "Contrast midpoint requires the current host image", RefusalRoute::Plain, ""},
        // Two checks at once: the earlier decides.
        {"bounds and a bad crop", {PipelineOp::Posterize{9}, PipelineOp::Crop{4, 0, 2, 8}}, rgb, std::nullopt, true,
         "GPU operation 'Posterize' exceeds the bounded shader safety limits", RefusalRoute::Plain, ""},
        {"bad crop and a bad mask",
         {PipelineOp::Crop{4, 0, 2, 8}, masked_autocontrast(shared(patterned(DynamicTag::ImageLuma8, 7, 8)))},
         rgb, std::nullopt, true, "unsafe primary image dimensions", RefusalRoute::Plain,
         cpu_line("unsafe primary image dimensions")},
        {"bad mask and two contrasts",
         {masked_autocontrast(shared(patterned(DynamicTag::ImageLuma8, 7, 8))), contrast(1.5), contrast(2.0)}, rgb,
         std::nullopt, true, "unsafe or incomplete image dimensions", RefusalRoute::Plain,
         cpu_line("unsafe or incomplete image dimensions")},
        {"HSV and no shader", {NO_SHADER}, rgb, "HSV", false, logical, RefusalRoute::Plain, LOGICAL_LINE},
        {"fit in HSV", {fit(4, 4)}, rgb, "HSV", true, fit_reason, RefusalRoute::ExactHost, ""},
        {"no shader and a bad crop", {NO_SHADER, PipelineOp::Crop{4, 0, 2, 8}}, rgb, std::nullopt, false,
         "no valid single-dispatch shader contract", RefusalRoute::Plain, ""},
    };
    // A fresh Capture for each case installs the gpu sink around the call and drops the previous
    // case's lines.
    for (const Case& c : cases) {
        Capture cap;
        // The last argument picks the shader callback. The call gives an error only on failure,
        // and otherwise a Refusal or an Admission; every case here expects a Refusal.
        auto v = preflight_batch(c.ops, c.source, c.mode, DeviceLimits{},
                                 c.any_shader ? every_op_has_a_shader : median_has_no_shader);
        ASSERT_TRUE(v) << c.what << ": " << text_of(v.error());
        const auto* r = std::get_if<Refusal>(&*v);
        ASSERT_NE(r, nullptr) << c.what;
        EXPECT_EQ(r->reason, c.reason) << c.what;
        EXPECT_EQ(r->route, c.route) << c.what;
        EXPECT_EQ(r->log_line, c.log_line) << c.what;
    }
}

// A width-0 image is admitted only for a two-input op whose other image has the same layout and
// the same 0 x 4 size, and that admission is marked as an empty copy.
TEST(GpuPreflight, AnEmptyImageIsDecidedByItsOperands) {
    const DynamicImage empty = patterned(DynamicTag::ImageRgb8, 0, 4);
    // Wraps the operand image into Add's other field.
    auto add = [](DynamicImage other) {
        PipelineOp::Add a;
        a.other = shared(std::move(other));
        return PipelineOp(a);
    };
    const PipelineOp matching = add(patterned(DynamicTag::ImageRgb8, 0, 4));
    auto v = preflight_batch({&matching, 1}, empty, std::nullopt, DeviceLimits{}, every_op_has_a_shader);
    ASSERT_TRUE(v);
    ASSERT_TRUE(std::holds_alternative<Admission>(*v));
    EXPECT_TRUE(std::get<Admission>(*v).empty_copy);
    // Height 5 instead of 4, an 8-bit grey operand instead of RGB, and a one-input op: each is
    // refused, and each refusal also carries the CPU log line.
    const std::pair<PipelineOp, const char*> refused[] = {
        {add(patterned(DynamicTag::ImageRgb8, 0, 5)), "unsafe or incomplete empty-image inputs"},
        {add(patterned(DynamicTag::ImageLuma8, 0, 4)), "unsafe or incomplete empty-image inputs"},
        {PipelineOp::Invert{}, "unsafe primary image dimensions"},  // not a two-input op
    };
    for (const auto& [op, reason] : refused) {
        Capture cap;
        auto r = preflight_batch({&op, 1}, empty, std::nullopt, DeviceLimits{}, every_op_has_a_shader);
        ASSERT_TRUE(r);
        ASSERT_TRUE(std::holds_alternative<Refusal>(*r)) << reason;
        EXPECT_EQ(std::get<Refusal>(*r).reason, reason);
        EXPECT_EQ(std::get<Refusal>(*r).log_line, cpu_line(reason));
    }
}

TEST(GpuPreflight, AdapterLimitsComeFromTheDevice) {
    const DynamicImage wide = patterned(DynamicTag::ImageRgb8, 40, 8);
    DeviceLimits few_groups;
    few_groups.max_compute_workgroups_per_dimension = 2;  // 40 columns need 3
    DeviceLimits small_buffers;
    // 40 x 8 = 320 texels at four bytes each need 1,280 bytes, so a binding limit of 1,279 refuses
    // this RGB image by one byte; RGB is counted here at four bytes a texel.
    small_buffers.max_storage_buffer_binding_size = 40 * 8 * 4 - 1;
    const std::pair<DeviceLimits, std::string> cases[] = {{few_groups, "adapter workgroup limit"},
                                                          {small_buffers, "image buffer exceeds adapter limits"}};
    for (const auto& [limits, reason] : cases) {
        // The four-argument call, with no shader callback passed.
        auto v = preflight_batch({&DUP, 1}, wide, std::nullopt, limits);
        ASSERT_TRUE(v);
        const auto* r = std::get_if<Refusal>(&*v);
        ASSERT_NE(r, nullptr) << reason;
        EXPECT_EQ(r->reason, reason);
        EXPECT_EQ(r->log_line, cpu_line(reason));
    }
    auto fits = preflight_batch({&DUP, 1}, wide, std::nullopt, DeviceLimits{});
    ASSERT_TRUE(fits);
    ASSERT_TRUE(std::holds_alternative<Admission>(*fits));
    // Capacity counts texels, not bytes: 40 x 8 = 320.
    EXPECT_EQ(std::get<Admission>(*fits).capacity, 40u * 8u);
}

TEST(GpuPreflight, SixteenBitGreyCopiesAreAdmittedByMode) {
    const DynamicImage grey16 = patterned(DynamicTag::ImageLuma16, 6, 4);
    // The crop reads as left, top, right and bottom, which gives 8 x 3, and the resize gives 5 x
    // 7. The Offset with its extreme second value is admitted as a copy as well.
    const std::vector<PipelineOp> copies = {transpose(2), PipelineOp::Flip{}, PipelineOp::Mirror{},
                                            PipelineOp::Crop{1, 0, 9, 3}, PipelineOp::CropBorder{1},
                                            PipelineOp::Offset{-3, 2147483647}, DUP, resize_with(0, 5, 7)};
    // Every name of the family, each op alone and the whole chain: the capacity
    // is the largest image of the batch (the 8 x 3 crop reaches past the source).
    // Whole texels move, so the byte order of "I;16N" is no concern either.
    for (const char* name : {"I;16", "I;16L", "I;16B", "I;16N"}) {
        for (const PipelineOp& op : copies) {
            auto v = preflight_batch({&op, 1}, grey16, std::string(name), DeviceLimits{});
            ASSERT_TRUE(v) << name;
            ASSERT_TRUE(std::holds_alternative<Admission>(*v)) << name << " " << std::get<Refusal>(*v).reason;
        }
        auto all = preflight_batch(copies, grey16, std::string(name), DeviceLimits{});
        ASSERT_TRUE(all);
        ASSERT_TRUE(std::holds_alternative<Admission>(*all)) << name;
        // The largest image decides: the source has 6 x 4 = 24 texels, the crop 8 x 3 = 24 and the
        // resize 5 x 7 = 35, hence 35.
        EXPECT_EQ(std::get<Admission>(*all).capacity, 35u) << name;
    }
    const std::string logical = "GPU logical-mode operation contract is not proven";
    struct Case {
        std::vector<PipelineOp> ops;
        ModeText mode;
        std::string reason;
        RefusalRoute route;
    };
    // Expand, and an Invert after a transpose, are refused as logical-mode operations. With no
    // mode given, the 16-bit storage is refused by its layout. The crop's right edge 2 lies left
    // of its left edge 4.
    const Case refused[] = {
        {{PipelineOp::Expand{0, 0}}, "I;16", logical, RefusalRoute::Plain},
        {{transpose(2), INVERT}, "I;16B", logical, RefusalRoute::Plain},
        {{DUP}, std::nullopt, "unsupported native pixel layout", RefusalRoute::Plain},
        {{PipelineOp::Crop{4, 0, 2, 8}}, "I;16", "unsafe primary image dimensions", RefusalRoute::Plain},
    };
    for (const Case& c : refused) {
        Capture cap;
        auto v = preflight_batch(c.ops, grey16, c.mode, DeviceLimits{});
        ASSERT_TRUE(v) << c.reason;
        const auto* r = std::get_if<Refusal>(&*v);
        ASSERT_NE(r, nullptr) << c.reason;
        EXPECT_EQ(r->reason, c.reason);
        EXPECT_EQ(r->route, c.route) << c.reason;
    }
}

TEST(GpuPreflight, FloatRankFiltersAreAdmittedWhateverTheirWords) {
    // The rank shaders order "F" words by their bits: NaN, infinities and -0 are
    // admitted alike (the patterned bytes hold NaN and infinite words too).
    const DynamicImage f = patterned(DynamicTag::ImageRgba8, 9, 5);
    // Every size in this list is admitted. MedianFilter{15} passes here and RankFilter{17, 3} is
    // refused below, so the window bound lies between 15 and 17.
    const std::vector<PipelineOp> filters = {PipelineOp::MedianFilter{15}, PipelineOp::MaxFilter{3},
                                             PipelineOp::MinFilter{1}, PipelineOp::RankFilter{5, 24}};
    for (const PipelineOp& op : filters) {
        auto v = preflight_batch({&op, 1}, f, std::string("F"), DeviceLimits{});
        ASSERT_TRUE(v);
        EXPECT_TRUE(std::holds_alternative<Admission>(*v)) << std::get<Refusal>(*v).reason;
    }
    const std::vector<PipelineOp> chain = {PipelineOp::MedianFilter{3}, PipelineOp::Mirror{},
                                           PipelineOp::RankFilter{7, 3}};
    // A chain of rank filters with a copy between them is admitted as well.
    auto v = preflight_batch(chain, f, std::string("F"), DeviceLimits{});
    ASSERT_TRUE(v);
    EXPECT_TRUE(std::holds_alternative<Admission>(*v));
    // Past the shader's window bound the op's safety check names it.
    const PipelineOp wide = PipelineOp::RankFilter{17, 3};
    v = preflight_batch({&wide, 1}, f, std::string("F"), DeviceLimits{});
    ASSERT_TRUE(v);
    ASSERT_TRUE(std::holds_alternative<Refusal>(*v));
    EXPECT_EQ(std::get<Refusal>(*v).reason, "GPU operation 'RankFilter' exceeds the bounded shader safety limits");
}

TEST(GpuPreflight, OnePasteOntoSixteenBitGreyIsAdmitted) {
    const DynamicImage grey16 = patterned(DynamicTag::ImageLuma16, 6, 4);
    // A local helper that wraps a raster into an Image directly; inside this test it hides the
    // imported shared.
    auto shared = [](DynamicImage im) {
        return std::make_shared<const vellum::image::Image>(vellum::image::Image::from_dynamic(std::move(im)));
    };
    PipelineOp::Paste paste;
    // The box starts two columns left of the 6 x 4 target, and its second row (row 4) lies below
    // it. The paste is admitted even though it reaches outside the target on two sides.
    paste.x = -2, paste.y = 3, paste.width = 3, paste.height = 2;
    paste.source = shared(patterned(DynamicTag::ImageLuma16, 3, 2));
    for (const char* name : {"I;16", "I;16L", "I;16B", "I;16N"}) {
        // Each 16-bit mode name, with and without an 8-bit grey 3 x 2 mask of the box's size.
        for (bool masked : {false, true}) {
            PipelineOp::Paste p = paste;
            if (masked) p.mask = shared(patterned(DynamicTag::ImageLuma8, 3, 2));
            const PipelineOp op(p);
            auto v = preflight_batch({&op, 1}, grey16, std::string(name), DeviceLimits{});
            ASSERT_TRUE(v);
            EXPECT_TRUE(std::holds_alternative<Admission>(*v)) << name << " " << std::get<Refusal>(*v).reason;
        }
    }
    // The pasted samples must be 16-bit grey of the box's size, and the paste alone.
    struct Case {
        std::vector<PipelineOp> ops;
        std::string reason;
    };
    // narrow has an 8-bit source, the wrong sample type. small keeps the 3 x 2 source but widens
    // the box to 4, so the two sizes differ.
    PipelineOp::Paste narrow = paste;
    narrow.source = shared(patterned(DynamicTag::ImageLuma8, 3, 2));
    PipelineOp::Paste small = paste;
    small.width = 4;
    // Two pastes in one batch get the logical-mode refusal, though each paste alone is admitted.
    const Case refused[] = {
        {{PipelineOp(narrow)}, "unsafe or incomplete image dimensions"},
        {{PipelineOp(small)}, "unsafe or incomplete image dimensions"},
        {{PipelineOp(paste), PipelineOp(paste)}, "GPU logical-mode operation contract is not proven"},
    };
    for (const Case& c : refused) {
        auto v = preflight_batch(c.ops, grey16, std::string("I;16"), DeviceLimits{});
        ASSERT_TRUE(v);
        ASSERT_TRUE(std::holds_alternative<Refusal>(*v)) << c.reason;
        EXPECT_EQ(std::get<Refusal>(*v).reason, c.reason);
    }
}

TEST(GpuPreflight, CapacityStopsOnePixelPastTheLimit) {
    // 4096 x 4096 is exactly the capacity.
    const DynamicImage full = patterned(DynamicTag::ImageLuma8, 4096, 4096);
    // 4,096 x 4,096 = 2^24 = 16,777,216 texels, admitted with exactly that capacity.
    auto ok = preflight_batch({&DUP, 1}, full, std::nullopt, DeviceLimits{});
    ASSERT_TRUE(ok);
    ASSERT_TRUE(std::holds_alternative<Admission>(*ok));
    EXPECT_EQ(std::get<Admission>(*ok).capacity, 16777216u);
    // One more pixel on the source is a primary-dimension refusal...
    const DynamicImage over = patterned(DynamicTag::ImageLuma8, 4097, 4096);
    auto r = preflight_batch({&DUP, 1}, over, std::nullopt, DeviceLimits{});
    ASSERT_TRUE(r);
    ASSERT_TRUE(std::holds_alternative<Refusal>(*r));
    EXPECT_EQ(std::get<Refusal>(*r).reason, "unsafe primary image dimensions");
    // ...and a two-pass resize whose intermediate (673 x 24,929 = 2^24 + 1) is the
    // only thing past it goes to the CPU too (it resizes such an image fine), where
    // the capacity check alone would fail the call.
    const DynamicImage narrow = patterned(DynamicTag::ImageLuma8, 672, 24929);
    // The width is resized first: the 672 x 24,929 source (16,752,288 texels) fits, the 673 x
    // 24,929 intermediate does not, and the 673 x 1 result would.
    const PipelineOp widen = resize_with(1, 673, 1);
    auto e = preflight_batch({&widen, 1}, narrow, std::nullopt, DeviceLimits{}, every_op_has_a_shader);
    ASSERT_TRUE(e);
    ASSERT_TRUE(std::holds_alternative<Refusal>(*e));
    EXPECT_EQ(std::get<Refusal>(*e).reason, "GPU resize intermediate exceeds the batch capacity");
}

// ---------------------------------------------------------------- routes

struct Device {
    // Each test makes its own fake context, so the recorded dispatches and the pooled buffers
    // start empty; dispatches() counts what the fake's state recorded.
    FakeContext f = make_fake_context();
    std::size_t dispatches() const { return f.state->dispatches.size(); }
};

TEST(GpuRouting, PolicyDecidesHowARefusedBatchRuns) {
    struct Case {
        DynamicImage source;
        ModeText mode;
        Policy policy;
        std::string override_reason;
        std::size_t gpu_dispatches;
    };
    const std::string logical = "GPU logical-mode operation contract is not proven";
    const DynamicImage rgb = patterned(DynamicTag::ImageRgb8, 5, 3);
    // Under Fallback the refused HSV copy runs on the CPU with no dispatch. Under Strict it takes
    // exact host control and one dispatch. A 16-bit result gets the exact-host reason and no
    // dispatch.
    const Case cases[] = {
        {rgb, "HSV", Policy::Fallback, logical, 0},
        {rgb, "HSV", Policy::Strict, "exact host semantic control: " + logical, 1},
        // A 16-bit CPU result gets no GPU pass.
        {patterned(DynamicTag::ImageLuma16, 5, 3), std::nullopt, Policy::Strict,
         "exact host semantic control: unsupported native pixel layout", 0},
    };
    for (const Case& c : cases) {
        Device d;
        TelemetryOn on;
        const DynamicImage before = c.source.clone();
        // The CPU reference runs first and the telemetry is cleared after it, so the override read
        // below comes only from the routed call.
        auto cpu = backend_impl(Backend::Cpu).execute_batch({&DUP, 1}, c.source, c.mode);
        vellum::compute::clear_thread_telemetry();
        auto out = execute_batch_with_policy(d.f.gpu.get(), {&DUP, 1}, c.source, c.mode, c.policy);
        ASSERT_TRUE(out && cpu) << c.override_reason;
        // The fake runs no shader, so bytes are compared where no GPU pass ran;
        // the real device's tests compare the exact host result itself.
        if (c.gpu_dispatches == 0) {
            EXPECT_TRUE(same(*out, *cpu)) << c.override_reason;
        }
        EXPECT_EQ(out->tag(), cpu->tag());
        EXPECT_EQ(out->dimensions(), cpu->dimensions());
        // The routed call leaves its input image untouched.
        EXPECT_TRUE(same(c.source, before));
        const auto o = vellum::compute::take_pipeline_backend_override();
        ASSERT_TRUE(o) << c.override_reason;
        EXPECT_EQ(o->reason, c.override_reason);
        EXPECT_EQ(d.dispatches(), c.gpu_dispatches) << c.override_reason;
    }
}

TEST(GpuRouting, AdmittedBatchRunsOneDispatchPerOp) {
    Device d;
    TelemetryOn on;
    Capture cap;
    const DynamicImage rgb = patterned(DynamicTag::ImageRgb8, 17, 3);
    // One Invert on a 17 x 3 RGB image; the work figure of 51 in the log is 17 x 3.
    auto out = execute_batch_with_policy(d.f.gpu.get(), {&INVERT, 1}, rgb, std::nullopt, Policy::Fallback);
    ASSERT_TRUE(out);
    // The expected gpu lines, in order. mode=2 is RGB's code, as in the point-table cases, where
    // code 2 has three bands.
    const std::vector<std::string> steps = {
        "[GPU] 1 op(s) 17x3 mode=2: [\"Invert\"]",
        "[GPU] step=upload start native_luma16=false native_luma16_convert=false native_luma16_paste=false",
        "[GPU] step=upload done native_luma16=false",
        "[GPU] step=execute_batch_impl start",
        "[GPU] batch_impl: 1 ops, start dims 17x3",
        "[GPU] submitted chunk=1 ops=0..1 resources=256 bytes work=51",
        "[GPU] step=execute_batch_impl done final=(17,3) is_a=false",
        "[GPU] step=readback start",
        "[GPU] step=readback done",
    };
    std::vector<std::string> batch_lines;
    // Lines starting with "[GPU] compil" are dropped, leaving only the batch's own steps to
    // compare.
    for (const std::string& l : captured())
        if (!l.starts_with("[GPU] compil")) batch_lines.push_back(l);
    EXPECT_EQ(batch_lines, steps);
    EXPECT_EQ(out->tag(), DynamicTag::ImageRgb8);
    EXPECT_EQ(d.dispatches(), 1u);
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), 1u);
    // No override is recorded: the batch ran on the device it was routed to.
    EXPECT_FALSE(vellum::compute::take_pipeline_backend_override());
}

TEST(GpuRouting, IdentityReductionsAloneDispatchNothing) {
    Device d;
    TelemetryOn on;
    const DynamicImage rgb = patterned(DynamicTag::ImageRgb8, 6, 4);
    // A Reduce by 1 on both axes leaves the image as it is, so two of them dispatch nothing and
    // return the source bytes.
    const std::vector<PipelineOp> ops = {PipelineOp::Reduce{1, 1}, PipelineOp::Reduce{1, 1}};
    auto out = execute_batch_with_policy(d.f.gpu.get(), ops, rgb, std::nullopt, Policy::Strict);
    ASSERT_TRUE(out);
    EXPECT_TRUE(same(*out, rgb));
    EXPECT_EQ(d.dispatches(), 0u);
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), 0u);
}

TEST(GpuRouting, ThreeHundredDuplicatesRunInTwoChunks) {
    Device d;
    TelemetryOn on;
    // 64 x 64 = 4,096 texels per op; 300 ops are more than the 256 ops of one chunk.
    const DynamicImage src = patterned(DynamicTag::ImageRgba8, 64, 64);
    const std::vector<PipelineOp> ops(300, DUP);
    Capture cap;
    auto out = execute_batch_with_policy(d.f.gpu.get(), ops, src, std::nullopt, Policy::Strict);
    ASSERT_TRUE(out) << text_of(out.error());
    std::vector<std::string> chunks;
    for (const std::string& l : captured())
        if (l.starts_with("[GPU] submitted")) chunks.push_back(l);
    // Each op counts 256 resource bytes and 4,096 work. The first 256 ops give 65,536 and
    // 1,048,576; the other 44 give 11,264 and 180,224.
    EXPECT_EQ(chunks, (std::vector<std::string>{
                          "[GPU] submitted chunk=1 ops=0..256 resources=65536 bytes work=1048576",
                          "[GPU] submitted chunk=2 ops=256..300 resources=11264 bytes work=180224"}));
    // The fake runs no shader: an even number of ping-pong passes leaves the
    // upload where the readback finds it.
    EXPECT_TRUE(same(*out, src));
    EXPECT_EQ(d.dispatches(), 300u);
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), 300u);
    const auto r = vellum::compute::take_pipeline_resource_telemetry();
    ASSERT_TRUE(r);
    // Upload and readback happen once for the whole batch, not once per chunk: 64 x 64 x 4 =
    // 16,384 bytes each.
    EXPECT_EQ(r->upload_bytes, 64u * 64u * 4u);
    EXPECT_EQ(r->readback_bytes, 64u * 64u * 4u);
}

TEST(GpuRouting, ChunksRespectOpsBytesAndInvocations) {
    using Chunks = std::vector<std::pair<std::size_t, std::size_t>>;
    // Each estimate gives resource bytes, then invocations, the same figures the 300-duplicate
    // batch logged; 256 ops fill one chunk.
    const std::vector<OpEstimate> three_hundred(300, OpEstimate{256, 4096});
    EXPECT_EQ(plan_chunks(three_hundred), (Chunks{{0, 256}, {256, 300}}));
    // Each op takes just over half the byte limit, so no two fit together and each op gets its own
    // chunk.
    const std::vector<OpEstimate> heavy_bytes(3, OpEstimate{CHUNK_MAX_BYTES / 2 + 1, 1});
    EXPECT_EQ(plan_chunks(heavy_bytes), (Chunks{{0, 1}, {1, 2}, {2, 3}}));
    // An op past a limit on its own runs alone, between its neighbours' chunks.
    const std::vector<OpEstimate> oversized = {{1, 1}, {1, CHUNK_MAX_INVOCATIONS + 5}, {1, 1}, {1, 1}};
    // Op 0 alone, op 1 alone, then ops 2 and 3 together.
    EXPECT_EQ(plan_chunks(oversized), (Chunks{{0, 1}, {1, 2}, {2, 4}}));
    // No ops give no chunks.
    EXPECT_TRUE(plan_chunks({}).empty());
}

TEST(GpuRouting, DeviceLossBetweenChunksFailsThatBatchAndLaterOnesFallBack) {
    const DynamicImage src = patterned(DynamicTag::ImageRgba8, 16, 16);
    const DynamicImage before = src.clone();
    // 300 duplicates span two chunks, so a loss after the first chunk leaves work undone.
    const std::vector<PipelineOp> ops(300, DUP);
    // The fake reports the loss with kind Unknown and message reset. The text names the phase:
    // submission here, and batch start on the next call.
    const std::string lost = "GPU device unavailable during GPU batch submission: Unknown: reset";
    {  // strict: the error
        Device d;
        // The fake reports the loss when it is polled, after the first chunk's 256 dispatches were
        // recorded.
        d.f.state->lose_on_poll = std::pair{std::string("Unknown"), std::string("reset")};
        auto out = execute_batch_with_policy(d.f.gpu.get(), ops, src, std::nullopt, Policy::Strict);
        ASSERT_FALSE(out);
        EXPECT_EQ(text_of(out.error()), lost);
        EXPECT_EQ(d.dispatches(), 256u);  // the second chunk was never recorded
        EXPECT_TRUE(same(src, before));
    }
    Device d;
    TelemetryOn on;
    d.f.state->lose_on_poll = std::pair{std::string("Unknown"), std::string("reset")};
    // Under Fallback the same loss is not an error: the whole batch reruns on the CPU and the loss
    // becomes the override reason.
    auto first = execute_batch_with_policy(d.f.gpu.get(), ops, src, std::nullopt, Policy::Fallback);
    ASSERT_TRUE(first);
    EXPECT_TRUE(same(*first, src));  // the CPU's 300 copies
    auto o = vellum::compute::take_pipeline_backend_override();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->reason, lost);
    const std::size_t after_first = d.dispatches();
    // The device is now known to be lost, so the next batch falls back at start without recording
    // any dispatch.
    auto next = execute_batch_with_policy(d.f.gpu.get(), {&INVERT, 1}, src, std::nullopt, Policy::Fallback);
    ASSERT_TRUE(next);
    EXPECT_EQ(d.dispatches(), after_first);  // no GPU work at all
    o = vellum::compute::take_pipeline_backend_override();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->reason, "GPU device unavailable during GPU batch start: Unknown: reset");
    // The fallback's bytes match a direct CPU run of the same op.
    auto cpu = backend_impl(Backend::Cpu).execute_batch({&INVERT, 1}, src, std::nullopt);
    ASSERT_TRUE(cpu);
    EXPECT_TRUE(same(*next, *cpu));
    EXPECT_TRUE(same(src, before));
}

TEST(GpuRouting, AnEmptyBatchHasNoReadbackToGiveAndTheSetIsDropped) {
    Device d;
    const DynamicImage src = patterned(DynamicTag::ImageRgba8, 4, 4);
    // execute_admitted is called directly, without preflight, with an admission of 4 x 4 = 16
    // texels and no ops. Nothing is written, so there is no readback buffer and the call fails.
    Admission none;
    none.capacity = 16;
    auto out = execute_admitted(*d.f.gpu, {}, src, std::nullopt, none);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), VlmError::internal_error("GPU batch produced no readback staging buffer"));
    EXPECT_TRUE(d.f.gpu->pooled_capacities().empty());  // a failed batch's buffers are not pooled
}

TEST(GpuRouting, ChunksShareOneBatchUploadOfAMaskUsedThroughout) {
    // 300 masked Equalizes of one mask object: two chunks, each binding the mask
    // from the batch arena; it is packed and counted once.
    Device d;
    TelemetryOn on;
    const DynamicImage src = patterned(DynamicTag::ImageRgb8, 8, 8);
    // One mask object is shared by all 300 ops, and it is uploaded once even though the ops span
    // two chunks.
    const auto mask = shared(patterned(DynamicTag::ImageLuma8, 8, 8));
    PipelineOp::Equalize eq;
    eq.mask = mask;
    const std::vector<PipelineOp> ops(300, eq);
    Capture cap;
    auto out = execute_batch_with_policy(d.f.gpu.get(), ops, src, std::nullopt, Policy::Strict);
    ASSERT_TRUE(out) << text_of(out.error());
    std::size_t chunks = 0;
    for (const std::string& l : captured()) chunks += l.starts_with("[GPU] submitted");
    EXPECT_EQ(chunks, 2u);
    // Each masked Equalize records four dispatches: 300 x 4 = 1,200.
    EXPECT_EQ(d.dispatches(), 1200u);
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), 1200u);
    const auto r = vellum::compute::take_pipeline_resource_telemetry();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->auxiliary_bytes, 256u);  // 64 mask texels, one aligned slice
}

TEST(GpuRouting, ModeChangeCutsTheBatchAndCountsAdd) {
    Device d;
    TelemetryOn on;
    const DynamicImage rgb = patterned(DynamicTag::ImageRgb8, 6, 5);
    PipelineOp::Convert to_l;
    to_l.mode = vellum::pipeline::ConvertMode::L;
    // A Convert to L, then an Invert: the Convert cuts the batch there.
    const std::vector<PipelineOp> ops = {to_l, INVERT};
    auto out = execute_batch_with_policy(d.f.gpu.get(), ops, rgb, std::nullopt, Policy::Fallback);
    ASSERT_TRUE(out);
    // The Convert ran on the CPU (no shader yet), the Invert on the GPU in mode "L".
    EXPECT_EQ(out->tag(), DynamicTag::ImageLuma8);
    EXPECT_EQ(d.dispatches(), 1u);
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), 1u);
    const auto o = vellum::compute::take_pipeline_backend_override();
    ASSERT_TRUE(o);
    // The override gives the refused part's reason, not anything about the admitted Invert.
    EXPECT_EQ(o->reason, "no valid single-dispatch shader contract");
}

TEST(GpuRouting, ManyCutsRunOneAfterAnother) {
    // Twenty thousand mode changes: the parts run in a loop, not nested calls.
    Device d;
    TelemetryOn on;
    const DynamicImage rgb = patterned(DynamicTag::ImageRgb8, 2, 2);
    PipelineOp::Convert to_l, to_rgb;
    to_l.mode = vellum::pipeline::ConvertMode::L;
    to_rgb.mode = vellum::pipeline::ConvertMode::RGB;
    std::vector<PipelineOp> ops;
    // 10,000 pairs of L and RGB converts end in RGB, and one Invert follows: 20,001 ops, each
    // convert a cut.
    for (int i = 0; i < 10000; ++i) {
        ops.push_back(to_l);
        ops.push_back(to_rgb);
    }
    ops.push_back(INVERT);
    auto out = execute_batch_with_policy(d.f.gpu.get(), ops, rgb, std::nullopt, Policy::Fallback);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->tag(), DynamicTag::ImageRgb8);
    EXPECT_EQ(d.dispatches(), 1u);  // the final Invert
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), 1u);
}

TEST(GpuRouting, FloatResizeChainRunsOneResizeAtATime) {
    // Each filtered F resize is its own part with its own proof: here every
    // replay holds, so each runs its two typed passes on the device.
    Device d;
    TelemetryOn on;
    const DynamicImage f = patterned(DynamicTag::ImageRgba8, 8, 8);
    // 8 to 6 to 4 to 3, each resize two passes: 3 x 2 = 6 dispatches.
    const std::vector<PipelineOp> ops = {resize_with(1, 6, 6), resize_with(1, 4, 4), resize_with(1, 3, 3)};
    auto out = execute_batch_with_policy(d.f.gpu.get(), ops, f, "F", Policy::Fallback);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{3, 3}));
    EXPECT_EQ(d.dispatches(), 6u);
    // No override is recorded: every part ran on the device.
    EXPECT_FALSE(vellum::compute::take_pipeline_backend_override());
}

TEST(GpuRouting, UnprovenFloatResizeTakesTheHostResult) {
    // A Box row of 16,385 taps needs tiles, which only "F" resizes run: an "I"
    // resize goes to exact host control and takes one GPU copy of the host result.
    Device d;
    TelemetryOn on;
    // RGBA storage named "I", with 16,385 columns reduced to one by filter code 4.
    const DynamicImage f = patterned(DynamicTag::ImageRgba8, 16385, 1);
    const std::vector<PipelineOp> ops = {resize_with(4, 1, 1)};
    auto out = execute_batch_with_policy(d.f.gpu.get(), ops, f, "I", Policy::Fallback);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
    // The one dispatch is the device copy of the host result.
    EXPECT_EQ(d.dispatches(), 1u);
    const auto o = vellum::compute::take_pipeline_backend_override();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->reason, "exact host semantic control: Resize typed ordered arithmetic or coefficient storage is not proven");
}

TEST(GpuPrepare, BlocksCarrySizesAndOutputsAreChecked) {
    const std::vector<PipelineOp> ops = {DUP, PipelineOp::Crop{1, 0, 3, 3}, INVERT};
    // The arguments after the ops are width 4, height 4, code 2 and a capacity of 16 texels. Each
    // block's words start with the size the op runs on, followed by that code.
    auto blocks = prepare_chunk(ops, 4, 4, 2, 16);
    ASSERT_TRUE(blocks);
    ASSERT_EQ(blocks->size(), 3u);
    // The header of each op is the size it runs on; the last op runs on the crop.
    EXPECT_EQ(((*blocks)[0].words[0]), 4u);
    EXPECT_EQ(((*blocks)[0].words[1]), 4u);
    EXPECT_EQ(((*blocks)[0].words[2]), 2u);
    // Crop{1, 0, 3, 3} gives 2 x 3, and the Invert runs on that.
    EXPECT_EQ(((*blocks)[2].words[0]), 2u);
    EXPECT_EQ(((*blocks)[2].words[1]), 3u);
    EXPECT_EQ(((*blocks)[2].words[4]), 2u);  // no op words: the output size follows the header
    EXPECT_EQ(((*blocks)[2].words[5]), 3u);
    // The first op's output of 4 x 4 = 16 texels needs a capacity of 16; one fewer fails with both
    // sizes in the message.
    auto small = prepare_chunk(ops, 4, 4, 2, 15);
    ASSERT_FALSE(small);
    EXPECT_EQ(small.error(), VlmError::value_error("GPU buffer capacity 15 < output image size 16"));
    const PipelineOp huge = resize_with(1, 65536, 4097);  // one row past MAX_PIXELS
    auto over = prepare_chunk({&huge, 1}, 4, 4, 2, 16);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), vellum::checked_dims::max_pixels_error(std::uint64_t{65536} * 4097));
}

// ---------------------------------------------------------------- rewrites

TEST(GpuRewrite, TransposeRunsFoldByTheirCorners) {
    struct Case {
        std::vector<std::uint8_t> methods;
        std::vector<std::uint8_t> folded;
    };
    // As the case comments read the codes, 0 and 1 are the two flips, 2, 3 and 4 the quarter, half
    // and three-quarter turns, and 5 the transpose. A pair folds into one code when its product is
    // not the identity; pairs that make the identity stay as they are.
    const Case cases[] = {
        {{2, 2}, {3}},           // Rotate90 twice is Rotate180
        {{0, 0}, {0, 0}},        // FlipLeftRight twice is the identity: not folded
        {{2, 4}, {2, 4}},        // Rotate90 then Rotate270: the identity too
        {{0, 1}, {3}},           // both flips: Rotate180
        {{5, 0}, {4}},           // Transpose then FlipLeftRight: Rotate270
        {{2, 2, 2}, {4}},
        {{0, 0, 1}, {0, 3}},     // the run restarts after an unfoldable pair, then folds on
    };
    const DynamicImage src = patterned(DynamicTag::ImageRgb8, 7, 3);
    for (const Case& c : cases) {
        std::vector<PipelineOp> ops;
        for (auto m : c.methods) ops.push_back(transpose(m));
        // With no logical mode given, the runs fold.
        const auto out = rewrite_batch(ops, src, std::nullopt);
        std::vector<std::uint8_t> got;
        for (const PipelineOp& op : out) got.push_back(op.as<PipelineOp::Transpose>().method);
        EXPECT_EQ(got, c.folded) << int(c.methods[0]) << "," << int(c.methods[1]);
        // Named by its own mode (as the front end always names it) the image folds
        // alike; with another logical mode nothing is folded.
        EXPECT_EQ(rewrite_batch(ops, src, std::string("RGB")).size(), c.folded.size());
        // Named "RGBX" on RGB storage, nothing folds and every op stays.
        EXPECT_EQ(rewrite_batch(ops, src, "RGBX").size(), ops.size());
    }
}

TEST(GpuRewrite, FoldedTransposesGiveTheCpuBytes) {
    const DynamicImage src = patterned(DynamicTag::ImageRgb8, 7, 3);
    // {6, 3, 4} adds code 6 to a run. Each folded run must give, on the CPU, the bytes of the
    // unfolded run.
    const std::vector<std::vector<std::uint8_t>> runs = {{2, 2}, {0, 1}, {5, 0}, {2, 2, 2}, {0, 0, 1}, {6, 3, 4}};
    for (const auto& run : runs) {
        std::vector<PipelineOp> ops;
        for (auto m : run) ops.push_back(transpose(m));
        auto want = backend_impl(Backend::Cpu).execute_batch(ops, src, std::nullopt);
        auto got = backend_impl(Backend::Cpu).execute_batch(rewrite_batch(ops, src, std::nullopt), src, std::nullopt);
        ASSERT_TRUE(want && got);
        EXPECT_TRUE(same(*want, *got)) << run.size();
    }
}

TEST(GpuRewrite, IdentitiesBecomeDuplicate) {
    const DynamicImage rgb = patterned(DynamicTag::ImageRgb8, 8, 6);
    PipelineOp::Fit same_size;
    same_size.filter = 1, same_size.width = 8, same_size.height = 6;
    const std::vector<std::pair<PipelineOp, bool>> cases = {
        {rotate(360), true}, {rotate(-720), true}, {rotate(30), false}, {same_size, true}, {fit(4, 3), false}};
    for (const auto& [op, dup] : cases) {
        const auto out = rewrite_batch({&op, 1}, rgb, std::nullopt);
        ASSERT_EQ(out.size(), 1u);
        EXPECT_EQ(out[0].kind() == vellum::pipeline::OpKind::Duplicate, dup) << op.key();
    }
    PipelineOp::Rotate centred;
    centred.angle = 360;
    // A 360-degree turn about (1, 1) is rewritten to a Transform, not to a Duplicate.
    centred.center = std::pair{1.0, 1.0};
    // Not a copy: it samples (as one affine transform, its pixels replayed).
    EXPECT_EQ(rewrite_batch({std::vector<PipelineOp>{centred}}, rgb, std::nullopt)[0].kind(),
              vellum::pipeline::OpKind::Transform);
}

TEST(GpuRewrite, QuarterTurnsOfAnEmptySquareStayRotations) {
    // Without expand a quarter turn builds a canvas of the input's size, which the
    // rotate kernel refuses when a side is 0; as a transpose it would hand back an
    // empty image. Expanded and half turns move whole pixels either way.
    struct Case {
        double angle;
        bool expand;
        std::uint32_t w, h;
        bool transposed;
    } cases[] = {{90, false, 0, 0, false}, {270, false, 0, 0, false}, {90, true, 0, 0, true},
                 {270, true, 5, 0, true},  {180, false, 0, 0, true},  {180, false, 0, 4, true},
                 {90, false, 3, 3, true}};
    for (const Case& c : cases) {
        PipelineOp::Rotate r;
        r.angle = c.angle;
        r.expand = c.expand;
        const std::vector<PipelineOp> ops{r};
        const DynamicImage src = patterned(DynamicTag::ImageLuma8, c.w, c.h);
        const auto out = rewrite_batch(ops, src, std::nullopt);
        ASSERT_EQ(out.size(), 1u);
        // Only the non-expanded quarter turns of the 0 x 0 image stay rotations. Expanded quarter
        // turns, every half turn, and the 90 without expand on 3 x 3 become transposes.
        EXPECT_EQ(out[0].kind() == vellum::pipeline::OpKind::Transpose, c.transposed) << c.angle << " " << c.w;
        // Rewritten or not, the CPU gives the rotation's own outcome.
        auto want = backend_impl(Backend::Cpu).execute_batch(ops, src, std::nullopt);
        auto got = backend_impl(Backend::Cpu).execute_batch(out, src, std::nullopt);
        // Rewritten or not, both runs must agree on success, and on failure they must give the
        // same error text.
        ASSERT_EQ(want.has_value(), got.has_value()) << c.angle << " " << c.w;
        if (want)
            EXPECT_TRUE(same(*want, *got)) << c.angle << " " << c.w;
        else
            EXPECT_EQ(text_of(want.error()), text_of(got.error()));
    }
    const std::vector<PipelineOp> quarter{[] {
        PipelineOp::Rotate r;
        r.angle = 90;
        return r;
    }()};
    // The plain quarter turn of a 0 x 0 image is refused by the CPU itself with the zero-dimension
    // error.
    auto refused = backend_impl(Backend::Cpu).execute_batch(quarter, patterned(DynamicTag::ImageLuma8, 0, 0),
                                                            std::nullopt);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(text_of(refused.error()), "image dimensions cannot be zero: 0\u00d70");
}

// Builds an Eval whose table is the given bytes, 256 per band in the tests below.
PipelineOp eval(std::vector<std::uint8_t> table) {
    PipelineOp::Eval e;
    e.table = std::make_shared<const std::vector<std::uint8_t>>(std::move(table));
    return e;
}

TEST(GpuRewrite, PointRunsFuseIntoOneEvalWithTheCpuBytes) {
    using vellum::pipeline::OpKind;
    PipelineOp::Convert to_l;
    to_l.mode = vellum::pipeline::ConvertMode::L;
    // bands x 256 entries, entry i being (7 i + i / 256) mod 256. Entry 1 is 7 and entry 256 is 1,
    // so each band's table differs from the others.
    auto ramp = [](std::size_t bands) {
        std::vector<std::uint8_t> t(256 * bands);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0xff);
        return t;
    };
    struct Case {
        DynamicTag layout;
        std::vector<PipelineOp> ops;
        std::vector<OpKind> kinds;  // after the rewrite
    };
    // Each row lists the ops and the kinds left after the rewrite. Every row is also run both ways
    // on the CPU, and the two runs must agree.
    const Case cases[] = {
        {DynamicTag::ImageRgb8, {INVERT, INVERT}, {OpKind::Eval}},
        {DynamicTag::ImageRgb8, {POSTERIZE}, {OpKind::Posterize}},  // a single op stays
        {DynamicTag::ImageRgb8, {POSTERIZE, PipelineOp::Solarize{100}, INVERT}, {OpKind::Eval}},
        {DynamicTag::ImageLuma8, {INVERT, eval(ramp(1)), PipelineOp::Posterize{2}}, {OpKind::Eval}},
        {DynamicTag::ImageRgba8, {INVERT, eval(ramp(4))}, {OpKind::Eval}},
        // Posterize keeps alpha: no table on RGBA, so the run is broken there.
        {DynamicTag::ImageRgba8, {INVERT, POSTERIZE, INVERT}, {OpKind::Invert, OpKind::Posterize, OpKind::Invert}},
        // A table of the wrong length is no table.
        {DynamicTag::ImageRgb8, {INVERT, eval(ramp(1))}, {OpKind::Invert, OpKind::Eval}},
        // Ops after a mode change are left to the cut's own run.
        {DynamicTag::ImageRgb8, {INVERT, INVERT, to_l, INVERT, INVERT}, {OpKind::Eval, OpKind::Convert, OpKind::Invert, OpKind::Invert}},
    };
    for (const Case& c : cases) {
        const DynamicImage src = patterned(c.layout, 9, 5);
        const auto out = rewrite_batch(c.ops, src, std::nullopt);
        std::vector<OpKind> kinds;
        for (const PipelineOp& op : out) kinds.push_back(op.kind());
        EXPECT_EQ(kinds, c.kinds) << c.ops.size();
        auto want = backend_impl(Backend::Cpu).execute_batch(c.ops, src, std::nullopt);
        auto got = backend_impl(Backend::Cpu).execute_batch(out, src, std::nullopt);
        ASSERT_EQ(bool(want), bool(got)) << c.ops.size();
        if (!want) {  // the CPU refuses the short table either way
            EXPECT_EQ(want.error(), got.error());
            continue;
        }
        EXPECT_TRUE(same(*want, *got)) << c.ops.size();
    }
    // Another logical mode than the storage's own: nothing fused.
    const DynamicImage rgb = patterned(DynamicTag::ImageRgb8, 4, 4);
    // Two Inverts on RGB storage named HSV stay two separate ops.
    EXPECT_EQ(rewrite_batch(std::vector<PipelineOp>{INVERT, INVERT}, rgb, "HSV").size(), 2u);
}

TEST(GpuPointTable, WordsPlaceEachBandInItsTexelByte) {
    // Band k's entry v is 16 k + v % 16 + 1 (never 0), so a band in the wrong byte shows.
    auto tables = [](std::size_t bands) {
        std::vector<std::uint8_t> t(256 * bands);
        for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(16 * (i / 256) + i % 16 + 1);
        return t;
    };
    auto entry = [](std::size_t band, std::size_t v) { return std::uint32_t(16 * band + v % 16 + 1); };
    // One Eval table layout per mode code; band_of_byte says which band's entry lands in each byte
    // of the 32-bit word.
    struct Case {
        std::uint32_t mode_code;
        std::size_t bands;
        std::array<int, 4> band_of_byte;  // -1: the byte stays 0
    };
    // Code 1 puts its second band in byte 3, not byte 1; codes 3 and 4 both fill all four bytes.
    const Case cases[] = {{0, 1, {0, -1, -1, -1}}, {1, 2, {0, -1, -1, 1}}, {2, 3, {0, 1, 2, -1}},
                          {3, 4, {0, 1, 2, 3}},    {4, 4, {0, 1, 2, 3}}};
    for (const Case& c : cases) {
        auto words = gpu_eval_table_words(eval(tables(c.bands)), c.mode_code);
        ASSERT_TRUE(words) << c.mode_code;
        ASSERT_EQ(words->size(), 256u);
        for (std::size_t v : {0u, 7u, 200u, 255u}) {
            std::uint32_t want = 0;
            for (std::uint32_t byte = 0; byte < 4; ++byte)
                if (c.band_of_byte[byte] >= 0) want |= entry(static_cast<std::size_t>(c.band_of_byte[byte]), v) << (8 * byte);
            EXPECT_EQ((*words)[v], want) << c.mode_code << " " << v;
        }
        // One band too few or too many is no table for this mode.
        EXPECT_FALSE(gpu_eval_table_words(eval(tables(c.bands - 1)), c.mode_code)) << c.mode_code;
        EXPECT_FALSE(gpu_eval_table_words(eval(tables(c.bands + 1)), c.mode_code)) << c.mode_code;
    }
    EXPECT_FALSE(gpu_eval_table_words(eval(tables(1)), 5));  // no 16-bit tables
    // An op other than Eval gives no words.
    EXPECT_FALSE(gpu_eval_table_words(INVERT, 2));
    EXPECT_FALSE(gpu_eval_table_words(PipelineOp(PipelineOp::Eval{}), 0));  // no table at all
}

TEST(GpuPreflight, PointTablesHoldOneTablePerStoredBand) {
    // A table of n bytes, each 9.
    auto table = [](std::size_t n) { return eval(std::vector<std::uint8_t>(n, 9)); };
    struct Case {
        DynamicTag tag;
        const char* mode;
        std::size_t bands;
    };
    const Case cases[] = {{DynamicTag::ImageLuma8, "L", 1},
                          {DynamicTag::ImageLumaA8, "LA", 2},
                          {DynamicTag::ImageRgb8, "RGB", 3},
                          {DynamicTag::ImageRgba8, "RGBA", 4},
                          {DynamicTag::ImageRgba8, "CMYK", 4}};
    for (const auto& [tag, mode, bands] : cases) {
        const DynamicImage source = patterned(tag, 8, 8);
        // One band short, exact, and one band over. Only the exact count is admitted; the other
        // two are refused as primary-dimension errors.
        for (std::size_t n : {bands - 1, bands, bands + 1}) {
            const PipelineOp op = table(256 * n);
            auto v = preflight_batch({&op, 1}, source, std::string(mode), DeviceLimits{}, every_op_has_a_shader);
            ASSERT_TRUE(v);
            if (n == bands) {
                const auto* r = std::get_if<Refusal>(&*v);
                EXPECT_EQ(r, nullptr) << mode << ": " << (r ? r->reason : "");
            } else {
                const auto* r = std::get_if<Refusal>(&*v);
                ASSERT_NE(r, nullptr) << mode << " " << n;
                EXPECT_EQ(r->reason, "unsafe primary image dimensions") << mode << " " << n;
            }
        }
    }
}

TEST(GpuRewrite, SizedResizesLowerToTheCpuResize) {
    using vellum::pipeline::OpKind;
    struct Case {
        PipelineOp op;
        std::uint32_t w, h;  // the resize they become
    };
    PipelineOp::Scale third;
    third.filter = 1, third.factor = 1.0 / 3.0;
    PipelineOp::Scale tiny;
    tiny.filter = 2, tiny.factor = 0.01;
    // The sizes come from the 9 x 6 source. Contain 3 x 8 scales by min(3/9, 8/6) = 1/3, giving 3
    // x 2. Cover 6 x 6 scales by max(6/9, 1) = 1, keeping 9 x 6. A third gives 3 x 2, and 0.01
    // gives 0.09 x 0.06, raised to 1 x 1.
    const Case cases[] = {
        {PipelineOp::Contain{1, 6, 6}, 6, 4},  // 9 x 6 in 6 x 6: width-bound
        {PipelineOp::Contain{2, 3, 8}, 3, 2},
        {PipelineOp::Cover{1, 6, 6}, 9, 6},
        {PipelineOp::Cover{3, 20, 2}, 20, 13},  // 9 x 6 covering 20 x 2: 13.33 rounds to 13
        {PipelineOp::Contain{1, 18, 12}, 18, 12},  // same aspect
        {third, 3, 2},
        {tiny, 1, 1},  // sides never below one
    };
    const DynamicImage src = patterned(DynamicTag::ImageRgb8, 9, 6);
    for (const Case& c : cases) {
        // Each sized op becomes one Resize with those sides, and the two CPU runs must match byte
        // for byte.
        const auto out = rewrite_batch({&c.op, 1}, src, std::nullopt);
        ASSERT_EQ(out.size(), 1u);
        ASSERT_EQ(out[0].kind(), OpKind::Resize) << c.op.key();
        EXPECT_EQ(out[0].as<PipelineOp::Resize>().width, c.w) << c.op.key();
        EXPECT_EQ(out[0].as<PipelineOp::Resize>().height, c.h) << c.op.key();
        auto want = backend_impl(Backend::Cpu).execute_batch({&c.op, 1}, src, std::nullopt);
        auto got = backend_impl(Backend::Cpu).execute_batch(out, src, std::nullopt);
        ASSERT_TRUE(want && got) << c.op.key();
        EXPECT_TRUE(same(*want, *got)) << c.op.key() << " " << c.w << "x" << c.h;
    }
}

TEST(GpuRewrite, RightAngleRotationsBecomeTransposesWithTheCpuBytes) {
    using vellum::pipeline::OpKind;
    auto rot = [](double angle, bool expand) {
        PipelineOp::Rotate r;
        r.angle = angle, r.expand = expand, r.filter = 2;
        return PipelineOp(r);
    };
    struct Case {
        PipelineOp op;
        std::uint32_t w, h;
        std::optional<std::uint8_t> method;  // nothing: the rotation stays
    };
    // 90 without expand becomes code 2 only on a square, and -90 becomes 4. 180 on 7 x 4 becomes 3
    // without expand. With expand, 90 and 270 on 7 x 4 become 2 and 4. 450 counts as 90.
    const Case cases[] = {
        {rot(90, false), 6, 6, 2},  {rot(-90, false), 6, 6, 4}, {rot(180, false), 7, 4, 3},
        {rot(90, true), 7, 4, 2},   {rot(270, true), 7, 4, 4},  {rot(450, false), 5, 5, 2},
        {rot(90, false), 7, 4, std::nullopt},  // corners cut: not a transpose
        {rot(30, true), 6, 6, std::nullopt},
    };
    for (const Case& c : cases) {
        const DynamicImage src = patterned(DynamicTag::ImageRgb8, c.w, c.h);
        const auto out = rewrite_batch({&c.op, 1}, src, std::nullopt);
        ASSERT_EQ(out.size(), 1u);
        const double angle = c.op.as<PipelineOp::Rotate>().angle;
        if (!c.method) {
            EXPECT_EQ(out[0].kind(), OpKind::Rotate) << angle;
            continue;
        }
        ASSERT_EQ(out[0].kind(), OpKind::Transpose) << angle;
        EXPECT_EQ(out[0].as<PipelineOp::Transpose>().method, *c.method) << angle;
        auto want = backend_impl(Backend::Cpu).execute_batch({&c.op, 1}, src, std::nullopt);
        auto got = backend_impl(Backend::Cpu).execute_batch(out, src, std::nullopt);
        ASSERT_TRUE(want && got) << angle;
        EXPECT_TRUE(same(*want, *got)) << angle << " on " << c.w << "x" << c.h;
    }
    // A centred rotation is never a transpose; "LAB" is not a mode the lowering knows.
    PipelineOp::Rotate centred;
    centred.angle = 180;
    centred.center = std::pair{2.0, 2.0};
    const DynamicImage sq = patterned(DynamicTag::ImageRgb8, 5, 5);
    // A half turn about (2, 2) on a 5 x 5 image becomes a Transform.
    EXPECT_EQ(rewrite_batch(std::vector<PipelineOp>{centred}, sq, std::nullopt)[0].kind(), OpKind::Transform);
    const PipelineOp half = rot(180, false);
    // Under "LAB" the plain half turn stays a Rotate.
    EXPECT_EQ(rewrite_batch({&half, 1}, sq, "LAB")[0].kind(), OpKind::Rotate);
}

TEST(GpuRewrite, BlurOfAConstantImageOnly) {
    const PipelineOp blur = PipelineOp::GaussianBlur{2.0f};
    // Every texel is (7, 8, 9), so a blur gives the same bytes and becomes Duplicate.
    DynamicImage flat = ImageRgb8::from_pixel(9, 9, {{7, 8, 9}});
    EXPECT_EQ(rewrite_batch({&blur, 1}, flat, std::nullopt)[0].kind(), vellum::pipeline::OpKind::Duplicate);
    (*flat.as_bytes_mut())[9 * 9 * 3 - 1] = 10;  // one sample differs
    // With the last sample changed to 10, the blur is kept.
    EXPECT_EQ(rewrite_batch({&blur, 1}, flat, std::nullopt)[0].kind(), vellum::pipeline::OpKind::GaussianBlur);
}

// ---------------------------------------------------------------- result layouts

TEST(GpuConvert, LastModeChangingOpDecidesTheLayout) {
    // A readback has four-byte RGBA texels here; convert_result turns it into the layout the ops
    // leave.
    auto readback = [](std::uint32_t w, std::uint32_t h) {
        return patterned(DynamicTag::ImageRgba8, w, h);
    };
    PipelineOp::Convert to_p, to_cmyk;
    to_p.mode = vellum::pipeline::ConvertMode::P;
    to_cmyk.mode = vellum::pipeline::ConvertMode::CMYK;
    PipelineOp::PutAlpha la, rgba;
    la.source_mode = vellum::pipeline::PixelMode::LA;
    rgba.source_mode = vellum::pipeline::PixelMode::RGBA;
    struct Case {
        std::vector<PipelineOp> ops;
        DynamicTag source;
        DynamicTag result;
    };
    // A Convert to P leaves RGB layout, and a Convert to CMYK leaves four bands. With two
    // mode-changing ops the later one decides: Grayscale then LA alpha gives LumaA8, and the
    // reverse order gives Luma8.
    const Case cases[] = {
        {{INVERT}, DynamicTag::ImageLuma8, DynamicTag::ImageLuma8},
        {{to_p}, DynamicTag::ImageRgb8, DynamicTag::ImageRgb8},
        {{to_cmyk}, DynamicTag::ImageRgb8, DynamicTag::ImageRgba8},
        {{PipelineOp::Grayscale{}, la}, DynamicTag::ImageRgb8, DynamicTag::ImageLumaA8},
        {{la, PipelineOp::Grayscale{}}, DynamicTag::ImageRgb8, DynamicTag::ImageLuma8},
        {{rgba}, DynamicTag::ImageRgb8, DynamicTag::ImageRgba8},
    };
    for (const Case& c : cases) {
        const DynamicImage rb = readback(3, 2);
        auto out = convert_result(c.ops, c.source, rb.clone());
        ASSERT_TRUE(out);
        EXPECT_EQ(out->tag(), c.result) << c.ops.back().key();
        EXPECT_EQ(out->dimensions(), rb.dimensions());
        // Zero-sized results keep the decided layout.
        auto empty = convert_result(c.ops, c.source, readback(0, 0));
        // A 0 x 0 readback still gives the layout the ops decide.
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->tag(), c.result);
        EXPECT_EQ(empty->width(), 0u);
    }
    // The two-band result takes bytes R and A of each texel.
    const DynamicImage rb = readback(3, 2);
    auto two = convert_result(std::vector<PipelineOp>{la}, DynamicTag::ImageRgb8, rb.clone());
    ASSERT_TRUE(two);
    const auto src = rb.as_bytes();
    const auto dst = two->as_bytes();
    ASSERT_EQ(dst.size(), 12u);
    // Bytes 0 and 3 of texel i become bytes 2i and 2i + 1 of the result.
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(dst[2 * i], src[4 * i]);
        EXPECT_EQ(dst[2 * i + 1], src[4 * i + 3]);
    }
    // Code 9 is not a colour type the result builder knows, so it fails with an internal error.
    EXPECT_EQ(gpu_result_as_color_type(rb.clone(), 9).error(), VlmError::internal_error("unsupported GPU output color type"));
}

}  // namespace
