// Admission against the vector adapters of the two-image channel operations: over
// a grid of (key x input mode x second image's mode x sizes x scale and offset),
// admission (the layout rule, and the backend's own check) admits exactly what
// the adapter runs, except scaled Add and Subtract on rows under 8 bytes and
// blends of fewer than 8 bytes, which admission keeps on the CPU on purpose.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "../../admission_fixtures.hpp"
#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_walk.hpp"
#include "vellum/compute/pool_simd/ops/adapters/blend.hpp"
#include "vellum/compute/pool_simd/ops/adapters/chops.hpp"
#include "vellum/compute/pool_simd/ops/adapters/extract_band.hpp"
#include "vellum/compute/pool_simd/ops/adapters/merge.hpp"

namespace {

using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::compute::VlmError;
using vellum::pipeline::OpKind;
using vellum::pipeline::PipelineOp;
namespace pool_simd = vellum::compute::pool_simd;
namespace adapters = vellum::compute::pool_simd::ops::adapters;

using Adapter =
    std::function<vellum::compute::VlmResult<DynamicImage>(const DynamicImage&, const PipelineOp&, const ModeText&)>;


// Each mode text is paired with a number that chops_source passes to noisy_storage and that
// becomes the third field given to shape_admits, so the mode text and the storage are chosen
// separately (for example "HSV" with 2, "I;16" with 4); the nullptr entries are reported as
// "(none)".
const adm_fix::ModeCase CHOPS_MODES[] = {
    {"1", 0},    {"L", 0},    {"P", 0}, {"LA", 1}, {"PA", 1},   {"RGB", 2}, {"RGBA", 3},  {"RGBa", 3},
    {"RGBX", 3}, {"CMYK", 3}, {"I", 3}, {"F", 3},  {"I;16", 4}, {"HSV", 2}, {nullptr, 0}, {nullptr, 3},
};
// Modes of the second image; "YCbCr" appears only here, not among the input modes.
const char* const CHOPS_OTHERS[] = {"1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK", "I", "F", "I;16", "YCbCr"};

// {0, 0} is an empty image; with one channel, {7, 5} gives 7-byte rows and {8, 3} gives 8-byte
// rows, on either side of the 8-byte limit checked below.
const adm_fix::Size CHOPS_SIZES[] = {{1, 1}, {7, 5}, {8, 3}, {16, 9}, {3, 1}, {0, 0}};

// A fixed seed, so the same variant and size always give the same noise.
DynamicImage chops_source(int variant, adm_fix::Size s) { return adm_fix::noisy_storage(variant, s, 777); }

// Works for any payload type with an `other` member; the payload is copied, given the second
// image, then converted to a PipelineOp.
template <class Payload>
PipelineOp with_other(Payload p, const char* mode, std::uint32_t w, std::uint32_t h) {
    p.other = adm_fix::image_of(mode, w, h);
    return p;
}

// Every key against a second image of `other` mode and the given size.
std::vector<std::pair<PipelineOp, Adapter>> operations(const char* other, adm_fix::Size s) {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    // (1, 0) is the unscaled case; (2, 0) and (-1, 255) both count as scaled in `scaled`, so each
    // of Add and Subtract appears once unscaled and twice scaled.
    for (const auto& [scale, offset] : {std::pair{1.0, 0.0}, std::pair{2.0, 0.0}, std::pair{-1.0, 255.0}}) {
        PipelineOp::Add a;
        a.scale = scale;
        a.offset = offset;
        ops.emplace_back(with_other(a, other, s.w, s.h), adapters::simd_add);
        PipelineOp::Subtract b;
        b.scale = scale;
        b.offset = offset;
        ops.emplace_back(with_other(b, other, s.w, s.h), adapters::simd_subtract);
    }
    ops.emplace_back(with_other(PipelineOp::AddModulo{}, other, s.w, s.h), adapters::simd_add_modulo);
    ops.emplace_back(with_other(PipelineOp::SubtractModulo{}, other, s.w, s.h), adapters::simd_subtract_modulo);
    ops.emplace_back(with_other(PipelineOp::Multiply{}, other, s.w, s.h), adapters::simd_multiply);
    ops.emplace_back(with_other(PipelineOp::Screen{}, other, s.w, s.h), adapters::simd_screen);
    ops.emplace_back(with_other(PipelineOp::Lighter{}, other, s.w, s.h), adapters::simd_lighter);
    ops.emplace_back(with_other(PipelineOp::Darker{}, other, s.w, s.h), adapters::simd_darker);
    ops.emplace_back(with_other(PipelineOp::Difference{}, other, s.w, s.h), adapters::simd_difference);
    ops.emplace_back(with_other(PipelineOp::LogicalAnd{}, other, s.w, s.h), adapters::simd_logical_and);
    ops.emplace_back(with_other(PipelineOp::LogicalOr{}, other, s.w, s.h), adapters::simd_logical_or);
    ops.emplace_back(with_other(PipelineOp::LogicalXor{}, other, s.w, s.h), adapters::simd_logical_xor);
    ops.emplace_back(with_other(PipelineOp::Overlay{}, other, s.w, s.h), adapters::simd_overlay);
    ops.emplace_back(with_other(PipelineOp::SoftLight{}, other, s.w, s.h), adapters::simd_soft_light);
    ops.emplace_back(with_other(PipelineOp::HardLight{}, other, s.w, s.h), adapters::simd_hard_light);
    // Besides 0.5 and 0.3, a negative weight and a NaN weight, so blend admission also meets
    // weights outside [0, 1] and non-finite ones.
    for (const double alpha : {0.5, 0.3, -1.0, std::nan("")}) {
        PipelineOp::BlendModule bl;
        bl.alpha = alpha;
        ops.emplace_back(with_other(bl, other, s.w, s.h), adapters::simd_blend);
    }
    return ops;
}

// True only for Add or Subtract whose scale is not 1 or whose offset is not 0, for example (2, 0)
// or (-1, 255); every other key is unscaled.
bool scaled(const PipelineOp& op) {
    if (op.kind() == OpKind::Add) {
        const auto& a = op.as<PipelineOp::Add>();
        return a.scale != 1.0 || a.offset != 0.0;
    }
    if (op.kind() == OpKind::Subtract) {
        const auto& a = op.as<PipelineOp::Subtract>();
        return a.scale != 1.0 || a.offset != 0.0;
    }
    return false;
}

// For each input mode and size, second-image mode, second-image size (equal, or one pixel wider)
// and operation, compares the layout rule, the adapter's own admits check and whether the adapter
// produced an image.
void expect_chops_grid_agrees() {
    int admitted = 0, refused = 0;
    for (const adm_fix::ModeCase& m : CHOPS_MODES)
        for (const adm_fix::Size s : CHOPS_SIZES) {
            const DynamicImage img = chops_source(m.variant, s);
            const ModeText mode = adm_fix::m(m.mode);
            for (const char* other : CHOPS_OTHERS)
                for (const adm_fix::Size os : {s, adm_fix::Size{s.w + 1, s.h}})
                    for (const auto& [op, adapter] : operations(other, os)) {
                        std::ostringstream what;
                        what << op.key() << " mode " << (m.mode ? m.mode : "(none)") << " variant " << m.variant << " "
                             << s.w << "x" << s.h << " other " << other << " " << os.w << "x" << os.h;
                        const bool admits = pool_simd::simd_layout_admits(img, op, mode);
                        const bool blend = op.kind() == OpKind::BlendModule;
                        const bool checked =
                            blend ? adapters::blend_admits(op, img, mode) : adapters::chops_admits(op, img, mode);
                        // The adapter is run on every case, admitted or not, so a refusal has to
                        // come back as an error rather than a wrong image.
                        const auto out = adapter(img, op, mode);
                        // NotImplementedError is the only refusal accepted; any other error is
                        // reported and the case skipped, so the checks below do not report it a
                        // second time.
                        if (!out && out.error().kind() != VlmError::Kind::NotImplementedError) {
                            ADD_FAILURE() << what.str() << ": " << out.error().to_string();
                            continue;
                        }
                        const bool runs = out.has_value();
                        // The backend's own check is the adapter's rule.
                        EXPECT_EQ(checked, runs) << what.str();
                        // The rule on width, height and variant alone has to match the layout rule
                        // on the full image.
                        EXPECT_EQ(pool_simd::shape_admits({s.w, s.h, static_cast<std::uint8_t>(m.variant)}, op, mode),
                                  admits)
                            << what.str();
                        (admits ? admitted : refused) += 1;
                        // Scaled rows under 8 bytes stay on the CPU on purpose.
                        const std::uint64_t row = std::uint64_t{s.w} * img.channel_count();
                        // Row bytes are width times channels: a 7-pixel one-channel row is 7
                        // bytes, so a scaled Add there may run in the adapter while admission
                        // refuses it; the row != 0 test keeps empty images under the exact check.
                        if (!admits && runs && scaled(op) && row < 8 && row != 0) continue;
                        // So do blends of fewer than 8 bytes in all.
                        if (!admits && runs && blend && row * s.h < 8 && row * s.h != 0) continue;
                        // Blend images of fewer than 8 bytes in all, such as 1x1 with 4 channels
                        // (4 bytes), are tolerated above; 3x1 with 3 channels (9 bytes) is not.
                        // Apart from these cases, admission and running have to agree exactly.
                        EXPECT_EQ(admits, runs) << what.str();
                    }
        }
    // These floors fail the test if the grid collapses so that admission refuses nearly everything
    // or admits nearly everything.
    EXPECT_GT(admitted, 500);
    EXPECT_GT(refused, 5000);
}

// Where the processor runs the CPU backend's x86-64-v3 clones, some of these
// adapters call the CPU's wider rows; capped to the baseline level they run
// their 128-bit kernels. Admission agrees either way.
TEST(SimdChopsAdmission, AdmitsExactlyWhatTheAdaptersRun) {
    // Only two levels are put back afterwards: a Baseline start is restored to Baseline, and any
    // other start to X86_64_V4.
    const bool was_baseline = pictor::cpu::level() == pictor::cpu::Level::Baseline;
    // The whole grid runs twice, once capped at X86_64_V4 and once at Baseline, so both kernel
    // widths face the same admission answers.
    for (const auto cap : {pictor::cpu::Level::X86_64_V4, pictor::cpu::Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        expect_chops_grid_agrees();
    }
    pictor::cpu::cap_level_for_tests(was_baseline ? pictor::cpu::Level::Baseline : pictor::cpu::Level::X86_64_V4);
}

// Extract band: every band index up to 4 on every mode and size (empty ones too).
TEST(SimdChopsAdmission, ExtractBandAdmitsExactlyWhatTheAdapterRuns) {
    int admitted = 0, refused = 0;
    for (const adm_fix::ModeCase& m : CHOPS_MODES)
        for (const adm_fix::Size s : CHOPS_SIZES) {
            const DynamicImage img = chops_source(m.variant, s);
            const ModeText mode = adm_fix::m(m.mode);
            // Band indices 0 to 4 inclusive on every mode, storage and size, the empty size
            // included.
            for (std::uint8_t band = 0; band <= 4; ++band) {
                const PipelineOp op = PipelineOp::ExtractBand{band};
                std::ostringstream what;
                what << "band " << int{band} << " mode " << (m.mode ? m.mode : "(none)") << " variant " << m.variant
                     << " " << s.w << "x" << s.h;
                const bool admits = pool_simd::simd_layout_admits(img, op, mode);
                const auto out = adapters::simd_extract_band(img, op, mode);
                // Unlike the grid above, an unexpected error ends this test at once through
                // ASSERT_TRUE.
                ASSERT_TRUE(out || out.error().kind() == VlmError::Kind::NotImplementedError) << what.str();
                EXPECT_EQ(admits, out.has_value()) << what.str();
                // Three answers have to agree: the layout rule, the adapter's own check, and
                // whether the adapter produced an image.
                EXPECT_EQ(adapters::extract_band_admits(op, img, mode), out.has_value()) << what.str();
                EXPECT_EQ(pool_simd::shape_admits({s.w, s.h, static_cast<std::uint8_t>(m.variant)}, op, mode), admits)
                    << what.str();
                (admits ? admitted : refused) += 1;
            }
        }
    EXPECT_GT(admitted, 50);
    EXPECT_GT(refused, 100);
}

// Merge: every target of two to four bands (and one) against band images of grey,
// palette and RGB modes, of the input's size and one pixel wider.
TEST(SimdChopsAdmission, MergeAdmitsExactlyWhatTheAdapterRuns) {
    using vellum::pipeline::ConvertMode;
    // "LAB" is paired with ConvertMode::RGB, so the name and the target mode differ; its band
    // count comes from the name's length.
    const std::pair<const char*, ConvertMode> targets[] = {{"L", ConvertMode::L},       {"LA", ConvertMode::LA},
                                                           {"RGB", ConvertMode::RGB},   {"RGBA", ConvertMode::RGBA},
                                                           {"CMYK", ConvertMode::CMYK}, {"LAB", ConvertMode::RGB}};
    int admitted = 0, refused = 0;
    for (const adm_fix::ModeCase& m : CHOPS_MODES)
        for (const adm_fix::Size s : CHOPS_SIZES) {
            const DynamicImage img = chops_source(m.variant, s);
            const ModeText mode = adm_fix::m(m.mode);
            for (const auto& [name, target] : targets)
                for (const char* band_mode : {"L", "P", "RGB"})
                    for (const std::uint32_t extra : {0u, 1u}) {
                        // Band count from the name: "L" gives 1, "LA" 2, any three-letter name
                        // ("RGB", "LAB") 3, and the rest ("RGBA", "CMYK") 4.
                        const std::size_t count = std::string(name) == "L"        ? 1
                                                  : std::string(name) == "LA"     ? 2
                                                  : std::string(name).size() == 3 ? 3
                                                                                  : 4;
                        PipelineOp::Merge mg;
                        mg.mode = target;
                        mg.mode_name = name;
                        // The first band takes the input's mode (or "L" when there is none) at the
                        // input's size; later bands take band_mode and are `extra` pixels wider,
                        // so extra = 1 gives bands whose widths do not match.
                        auto bands = std::make_shared<std::vector<vellum::pipeline::ImageRef>>();
                        for (std::size_t k = 0; k < count; ++k)
                            bands->push_back(adm_fix::image_of(k == 0 ? (m.mode ? m.mode : "L") : band_mode,
                                                               s.w + (k == 0 ? 0 : extra), s.h));
                        mg.bands = bands;
                        const PipelineOp op = mg;
                        std::ostringstream what;
                        what << "merge " << name << " bands " << band_mode << " +" << extra << " mode "
                             << (m.mode ? m.mode : "(none)") << " variant " << m.variant << " " << s.w << "x" << s.h;
                        const bool admits = pool_simd::simd_layout_admits(img, op, mode);
                        const auto out = adapters::simd_merge(img, op, mode);
                        ASSERT_TRUE(out || out.error().kind() == VlmError::Kind::NotImplementedError) << what.str();
                        // Each result is checked against both the layout rule and merge_admits, as
                        // for the other keys.
                        EXPECT_EQ(admits, out.has_value()) << what.str();
                        EXPECT_EQ(adapters::merge_admits(op, img, mode), out.has_value()) << what.str();
                        (admits ? admitted : refused) += 1;
                    }
        }
    // Floors as in the other tests, so a rule that admits nothing or refuses nothing fails.
    EXPECT_GT(admitted, 20);
    EXPECT_GT(refused, 500);
}

}  // namespace
