// Admission against the vector adapters: for grids of (key x mode x parameters x
// sizes) over the resampling keys, the copy keys and the point keys, the layout
// rule admits exactly what the adapter runs. An adapter refusal ("SIMD {key} is
// unsupported ...") on an admitted case would reach a pipeline locked to "simd"
// only when it runs; an admission refusal of a case the adapter runs sends work
// to the CPU for nothing (kept only where the rule is narrower on purpose).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "../../admission_fixtures.hpp"
#include "pictor/cpu_clones.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_walk.hpp"
#include "vellum/compute/pool_simd/ops/adapters/blur.hpp"
#include "vellum/compute/pool_simd/ops/adapters/colour.hpp"
#include "vellum/compute/pool_simd/ops/adapters/contrast.hpp"
#include "vellum/compute/pool_simd/ops/adapters/convolve.hpp"
#include "vellum/compute/pool_simd/ops/adapters/crop_expand.hpp"
#include "vellum/compute/pool_simd/ops/adapters/draw.hpp"
#include "vellum/compute/pool_simd/ops/adapters/geometry.hpp"
#include "vellum/compute/pool_simd/ops/adapters/noise.hpp"
#include "vellum/compute/pool_simd/ops/adapters/offset.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/adapters/rank.hpp"
#include "vellum/compute/pool_simd/ops/adapters/sharpness.hpp"
#include "vellum/compute/pool_simd/ops/adapters/reduce.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/spread.hpp"
#include "vellum/compute/pool_simd/ops/adapters/transform.hpp"
#include "vellum/compute/pool_simd/ops/adapters/rotate.hpp"

namespace {

using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::compute::VlmError;
using vellum::pipeline::PipelineOp;
namespace pool_simd = vellum::compute::pool_simd;
namespace adapters = vellum::compute::pool_simd::ops::adapters;

using adm_fix::ModeCase;
using adm_fix::Size;

// A noisy storage (non-zero samples, so no all-zero shortcut decides a case).
DynamicImage source(int variant, Size s) { return adm_fix::noisy_storage(variant, s, 12345); }

using Adapter =
    std::function<vellum::compute::VlmResult<DynamicImage>(const DynamicImage&, const PipelineOp&, const ModeText&)>;

// Every mode a resampling key meets, on the storage that carries it.
const ModeCase MODES[] = {
    {"1", 0},    {"L", 0},    {"P", 0}, {"LA", 1}, {"PA", 1},   {"RGB", 2},   {"RGBA", 3},  {"RGBa", 3},
    {"RGBX", 3}, {"CMYK", 3}, {"I", 3}, {"F", 3},  {"I;16", 4}, {"I;16B", 4}, {nullptr, 0}, {nullptr, 3},
};

const Size SOURCES[] = {{7, 5}, {16, 9}, {1, 1}, {40, 3}};

std::vector<std::pair<PipelineOp, Adapter>> operations() {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    for (std::uint8_t f = 0; f <= 5; ++f) {
        for (const Size t : {Size{1, 1}, Size{3, 5}, Size{7, 5}, Size{9, 2}, Size{17, 16}})
            ops.emplace_back(PipelineOp::Resize{f, t.w, t.h}, adapters::simd_resize);
        for (const double factor : {0.5, 1.0, 2.0})
            ops.emplace_back(PipelineOp::Scale{f, factor}, adapters::simd_scale);
        for (const Size t : {Size{2, 2}, Size{5, 3}, Size{3, 40}})
            ops.emplace_back(PipelineOp::Thumbnail{f, t.w, t.h}, adapters::simd_thumbnail);
        for (const Size t : {Size{4, 4}, Size{10, 3}}) {
            ops.emplace_back(PipelineOp::Contain{f, t.w, t.h}, adapters::simd_contain);
            ops.emplace_back(PipelineOp::Cover{f, t.w, t.h}, adapters::simd_cover);
            PipelineOp::Fit fit;
            fit.filter = f;
            fit.width = t.w;
            fit.height = t.h;
            ops.emplace_back(fit, adapters::simd_fit);
            PipelineOp::Pad pad;
            pad.filter = f;
            pad.width = t.w;
            pad.height = t.h;
            ops.emplace_back(pad, adapters::simd_pad);
        }
    }
    for (const Size r : {Size{1, 1}, Size{2, 2}, Size{3, 1}, Size{5, 7}})
        ops.emplace_back(PipelineOp::Reduce{r.w, r.h}, adapters::simd_reduce);
    return ops;
}

// The copy keys: crops inside, across and outside the source, border crops up to
// half the size, expansions, constants and duplicates.
std::vector<std::pair<PipelineOp, Adapter>> copy_operations() {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    for (const auto& c : {PipelineOp::Crop{0, 0, 1, 1}, PipelineOp::Crop{1, 1, 5, 3}, PipelineOp::Crop{2, 0, 9, 4},
                          PipelineOp::Crop{3, 3, 3, 4}, PipelineOp::Crop{0, 0, 16, 9}})
        ops.emplace_back(c, adapters::simd_crop);
    for (const std::int32_t b : {0, 1, 2, 3}) ops.emplace_back(PipelineOp::CropBorder{b}, adapters::simd_crop_border);
    for (const std::int32_t b : {0, 1, 4}) {
        PipelineOp::Expand e;
        e.border = b;
        e.fill = 0x01020304u;
        ops.emplace_back(e, adapters::simd_expand);
    }
    ops.emplace_back(PipelineOp::Constant{7}, adapters::simd_constant);
    ops.emplace_back(PipelineOp::Duplicate{}, adapters::simd_duplicate);
    return ops;
}

// Contain and Cover keep to the pad layouts (no "RGBa"/"RGBX") and filter 2- and
// 4-channel images only where the CPU premultiplies their alpha ("PA" and "CMYK"
// are resampled by the resize adapter all the same): narrower than the adapter.
bool narrower_on_purpose(const PipelineOp& op, const char* mode, const DynamicImage& image) {
    using vellum::pipeline::OpKind;
    // A line whose box misses the image and a reversed rectangle draw nothing:
    // admission leaves them to the CPU.
    if (const auto* l = op.get_if<PipelineOp::DrawLine>()) return l->x0 < 0 && l->x1 < 0;
    if (const auto* r = op.get_if<PipelineOp::DrawRectangle>()) return r->x1 < r->x0;
    // Offsets of 8-bit images under 16 bytes stay on the CPU (the adapter
    // assembles them all the same).
    if (op.kind() == OpKind::Offset) return image.tag() != vellum::raster::dynamic::DynamicTag::ImageLuma16 &&
                                            image.as_bytes().size() < 16;
    if (op.kind() != OpKind::Contain && op.kind() != OpKind::Cover) return false;
    const std::string m = mode ? mode : "";
    if (m == "RGBa" || m == "RGBX") return true;
    const std::uint8_t filter =
        op.kind() == OpKind::Contain ? op.as<PipelineOp::Contain>().filter : op.as<PipelineOp::Cover>().filter;
    return filter != 0 && (m == "PA" || m == "CMYK");
}

bool walk_narrower_on_purpose(const PipelineOp& op, const char* mode) {
    using vellum::pipeline::OpKind;
    if (mode == nullptr || std::string(mode) != "RGBX") return false;
    if (op.kind() == OpKind::EffectSpread) return true;
    if (op.kind() != OpKind::Rotate) return false;
    const auto& r = op.as<PipelineOp::Rotate>();
    return pool_simd::rotate_identity_contract(r.center, r.translate, r.angle);
}

// The point keys: inverts, tone maps and tables of one to four bands (only the
// band count of the storage matches) and no table at all.
std::vector<std::pair<PipelineOp, Adapter>> point_operations() {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    ops.emplace_back(PipelineOp::Invert{}, adapters::simd_invert);
    ops.emplace_back(PipelineOp::InvertChops{}, adapters::simd_invert_chops);
    for (const std::uint8_t t : {0, 128, 255}) ops.emplace_back(PipelineOp::Solarize{t}, adapters::simd_solarize);
    for (const std::uint8_t b : {1, 4, 8}) ops.emplace_back(PipelineOp::Posterize{b}, adapters::simd_posterize);
    for (std::size_t bands = 0; bands <= 4; ++bands) {
        std::vector<std::uint8_t> table(256 * bands);
        for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<std::uint8_t>(255 - i % 256);
        PipelineOp::Eval e;
        if (bands != 0) e.table = std::make_shared<const std::vector<std::uint8_t>>(std::move(table));
        ops.emplace_back(e, adapters::simd_eval);
    }
    return ops;
}

std::string describe(const PipelineOp& op, const ModeCase& m, Size s) {
    std::ostringstream o;
    o << op.key() << " mode " << (m.mode ? m.mode : "(none)") << " variant " << m.variant << " " << s.w << "x" << s.h;
    if (op.kind() == vellum::pipeline::OpKind::Resize) {
        const auto& r = op.as<PipelineOp::Resize>();
        o << " filter " << int{r.filter} << " -> " << r.width << "x" << r.height;
    }
    return o.str();
}

// Asserts, for every mode, source size and operation, that admission admits iff
// the adapter runs; returns the numbers of admitted and refused cases.
std::pair<int, int> admission_matches_adapters(const std::vector<std::pair<PipelineOp, Adapter>>& ops) {
    int admitted = 0, refused = 0;
    for (const ModeCase& m : MODES)
        for (const Size s : SOURCES) {
            const DynamicImage img = source(m.variant, s);
            const ModeText mode = adm_fix::m(m.mode);
            for (const auto& [op, adapter] : ops) {
                const bool admits = pool_simd::simd_layout_admits(img, op, mode);
                const auto out = adapter(img, op, mode);
                // An error of the operation itself (a size the CPU refuses with the
                // same error) is no refusal by the vector backend, whichever backend
                // raises it.
                if (!out && out.error().kind() != VlmError::Kind::NotImplementedError) continue;
                const bool runs = out.has_value();
                // Never wider than the adapter; narrower only where the rule keeps
                // a case off on purpose.
                if (!admits && runs && narrower_on_purpose(op, m.mode, img)) continue;
                EXPECT_EQ(admits, runs) << describe(op, m, s)
                                        << (out ? std::string() : " adapter: " + out.error().to_string());
                // The walk decides these keys as the image rule does, except that
                // its identity rotation and its spread keep "RGBX" off (never wider).
                const bool walk = pool_simd::shape_admits({s.w, s.h, static_cast<std::uint8_t>(m.variant)}, op, mode);
                if (!(walk_narrower_on_purpose(op, m.mode) && !walk)) {
                    EXPECT_EQ(walk, admits) << describe(op, m, s);
                }
                (admits ? admitted : refused) += 1;
            }
        }
    return {admitted, refused};
}

TEST(SimdAdapterAdmission, AdmitsExactlyWhatTheAdaptersRun) {
    const auto [admitted, refused] = admission_matches_adapters(operations());
    EXPECT_GT(admitted, 1000);
    EXPECT_GT(refused, 500);
}

TEST(SimdAdapterAdmission, CopyKeysAdmitExactlyWhatTheAdaptersRun) {
    const auto [admitted, refused] = admission_matches_adapters(copy_operations());
    EXPECT_GT(admitted, 100);
    EXPECT_GT(refused, 20);
}

// The transpose keys: the seven methods, Flip and Mirror.
std::vector<std::pair<PipelineOp, Adapter>> transpose_operations() {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    for (std::uint8_t m = 0; m <= 6; ++m) ops.emplace_back(PipelineOp::Transpose{m}, adapters::simd_transpose);
    ops.emplace_back(PipelineOp::Flip{}, adapters::simd_flip);
    ops.emplace_back(PipelineOp::Mirror{}, adapters::simd_mirror);
    return ops;
}

TEST(SimdAdapterAdmission, TransposeKeysAdmitExactlyWhatTheAdaptersRun) {
    // Every storage of the grid holds whole pixels of 1 to 4 bytes (or 16-bit
    // grey samples) and none is empty: all of it moves on the vector path.
    const auto [admitted, refused] = admission_matches_adapters(transpose_operations());
    EXPECT_GT(admitted, 300);
    EXPECT_EQ(refused, 0);
}

// The convolution keys: plain, overflowing and non-finite weights, zero and
// non-finite scales.
std::vector<std::pair<PipelineOp, Adapter>> convolution_operations() {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    const float inf = std::numeric_limits<float>::infinity();
    for (const float w : {1.0f, -2.5f, 3e38f, inf, std::numeric_limits<float>::quiet_NaN()})
        for (const float scale : {1.0f, 0.0f, 9.0f, inf}) {
            PipelineOp::Filter3x3 f3;
            f3.kernel.fill(1.0f);
            f3.kernel[4] = w;
            f3.scale = scale;
            f3.offset = 3.0f;
            ops.emplace_back(f3, adapters::simd_filter3x3);
            PipelineOp::Filter5x5 f5;
            f5.kernel.fill(w);
            f5.scale = scale;
            ops.emplace_back(f5, adapters::simd_filter5x5);
        }
    return ops;
}

TEST(SimdAdapterAdmission, ConvolutionKeysAdmitExactlyWhatTheAdaptersRun) {
    const auto [admitted, refused] = admission_matches_adapters(convolution_operations());
    EXPECT_GT(admitted, 100);
    EXPECT_GT(refused, 100);
}

// The blur keys: radius 0, small, large and huge radii, unequal and invalid
// radii, zero passes.
std::vector<std::pair<PipelineOp, Adapter>> blur_operations() {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const std::uint32_t r : {0u, 1u, 5u, 3000000000u}) ops.emplace_back(PipelineOp::BoxBlur{r}, adapters::simd_box_blur);
    for (const float g : {0.0f, 0.5f, 1.375f, 50.0f, -2.0f, nan, 1e30f})
        ops.emplace_back(PipelineOp::GaussianBlur{g}, adapters::simd_gaussian_blur);
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {1.0f, 3.0f}, {0.0f, 2.0f}, {-1.0f, 1.0f}, {nan, 1.0f}})
        for (const std::uint32_t passes : {0u, 1u, 3u})
            ops.emplace_back(PipelineOp::BoxBlurXY{x, y, passes}, adapters::simd_box_blur);
    return ops;
}

TEST(SimdAdapterAdmission, BlurKeysAdmitExactlyWhatTheAdaptersRun) {
    const auto [admitted, refused] = admission_matches_adapters(blur_operations());
    EXPECT_GT(admitted, 100);
    EXPECT_GT(refused, 100);
}

// The rank keys: even, odd and huge sizes, ranks inside and past the window, the
// histogram sizes and the "F" limit of 9 x 9.
std::vector<std::pair<PipelineOp, Adapter>> rank_operations() {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    for (const std::uint32_t n : {0u, 1u, 2u, 3u, 5u, 9u, 11u, 15u, 17u, 65535u}) {
        ops.emplace_back(PipelineOp::MedianFilter{n}, adapters::simd_median_filter);
        ops.emplace_back(PipelineOp::MinFilter{n}, adapters::simd_min_filter);
        ops.emplace_back(PipelineOp::MaxFilter{n}, adapters::simd_max_filter);
    }
    for (const auto& [n, r] : {std::pair{1u, 0u}, {3u, 0u}, {3u, 4u}, {3u, 8u}, {3u, 9u}, {4u, 3u}, {7u, 30u},
                               {9u, 80u}, {9u, 40u}, {15u, 224u}, {15u, 100u}, {17u, 5u}, {17u, 0u}, {17u, 288u},
                               {65535u, 4294836224u}, {65535u, 1u}})
        ops.emplace_back(PipelineOp::RankFilter{n, r}, adapters::simd_rank_filter);
    return ops;
}

TEST(SimdAdapterAdmission, RankKeysAdmitExactlyWhatTheAdaptersRun) {
    const auto [admitted, refused] = admission_matches_adapters(rank_operations());
    EXPECT_GT(admitted, 100);
    EXPECT_GT(refused, 100);
}

// Sharpness: plain, zero, huge and non-finite factors; the grid's 1 x 1 and
// 40 x 3 images sit on either side of the 3 x 3 minimum.
TEST(SimdAdapterAdmission, SharpnessAdmitsExactlyWhatTheAdapterRuns) {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    for (const double f : {1.5, 0.0, -1e308, std::numeric_limits<double>::infinity(), std::nan("")})
        ops.emplace_back(PipelineOp::Sharpness{f}, adapters::simd_sharpness);
    const auto [admitted, refused] = admission_matches_adapters(ops);
    EXPECT_GT(admitted, 20);
    EXPECT_GT(refused, 40);
}

// Rows of the rule: the numbers and 16-bit grey cases, those a vector path runs
// and those it does not, beside 8-bit cases.
TEST(SimdAdapterAdmission, NumbersAndSixteenBitGreyRows) {
    struct Row {
        const char* mode;
        int variant;
        PipelineOp op;
        bool admitted;
    };
    PipelineOp::Fit fit;
    fit.width = 4;
    fit.height = 4;
    PipelineOp::Pad pad;
    pad.width = 8;
    pad.height = 8;
    const Row rows[] = {
        {"F", 3, PipelineOp::Resize{0, 3, 5}, true},
        {"F", 3, PipelineOp::Resize{2, 3, 5}, true},
        {"I", 3, PipelineOp::Resize{1, 3, 5}, true},
        {"I", 2, PipelineOp::Resize{1, 3, 5}, false},
        {"I", 3, PipelineOp::Scale{0, 2.0}, true},
        {"F", 3, PipelineOp::Scale{3, 2.0}, true},
        {"I;16", 4, PipelineOp::Resize{0, 3, 5}, true},
        {"I;16B", 4, PipelineOp::Resize{2, 7, 5}, true},
        {"I;16B", 4, PipelineOp::Contain{3, 4, 4}, true},
        {"I;16", 4, PipelineOp::Cover{1, 4, 4}, true},
        {"I;16", 4, PipelineOp::Thumbnail{2, 2, 2}, true},
        {"F", 3, PipelineOp::Thumbnail{0, 2, 2}, true},
        {"F", 3, PipelineOp::Thumbnail{3, 2, 2}, true},
        {"F", 3, PipelineOp::Reduce{2, 2}, true},
        {"F", 2, PipelineOp::Reduce{2, 2}, false},
        {"I", 3, PipelineOp::Reduce{1, 1}, true},
        {"I;16", 4, PipelineOp::Reduce{1, 1}, true},
        {"I;16B", 4, PipelineOp::Reduce{3, 2}, true},
        {"F", 3, fit, true},
        {"I;16N", 4, fit, true},
        {"I", 3, pad, true},
        {"I;16", 4, pad, true},
        {"RGBX", 3, pad, false},
        {"F", 3, PipelineOp::Contain{0, 4, 4}, true},
        {"F", 3, PipelineOp::Contain{1, 4, 4}, true},
        {"I", 3, PipelineOp::Cover{5, 4, 4}, true},
        {"L", 0, PipelineOp::Resize{2, 3, 5}, true},
        {"PA", 1, PipelineOp::Cover{0, 4, 4}, true},
        {"PA", 1, PipelineOp::Cover{1, 4, 4}, false},
        {"CMYK", 3, PipelineOp::Contain{2, 4, 4}, false},
        {"RGBA", 3, PipelineOp::Contain{2, 4, 4}, true},
    };
    for (const Row& r : rows) {
        const DynamicImage img = source(r.variant, {16, 9});
        EXPECT_EQ(pool_simd::simd_layout_admits(img, r.op, adm_fix::m(r.mode)), r.admitted)
            << r.op.key() << " " << r.mode;
    }
}

TEST(SimdAdapterAdmission, PointKeysAdmitExactlyWhatTheAdaptersRun) {
    const auto [admitted, refused] = admission_matches_adapters(point_operations());
    EXPECT_GT(admitted, 50);
    EXPECT_GT(refused, 50);
}

// Equalize (without a mask) runs on grey and RGB storages of every size, and the
// "HSV" conversion on the 8-bit byte layouts; both are refused elsewhere, as their
// rules say. Noise runs on every non-empty storage with a finite sigma.
TEST(SimdAdapterAdmission, EqualizeHsvAndNoiseAdmitExactlyWhatTheAdaptersRun) {
    PipelineOp::Convert hsv;
    hsv.mode = vellum::pipeline::ConvertMode::HSV;
    const std::vector<std::pair<PipelineOp, Adapter>> ops = {
        {PipelineOp::Equalize{}, adapters::simd_equalize},
        {hsv, adapters::simd_convert},
        {PipelineOp::EffectNoise{12.0}, adapters::simd_effect_noise},
        {PipelineOp::EffectNoise{std::nan("")}, adapters::simd_effect_noise}};
    const auto [admitted, refused] = admission_matches_adapters(ops);
    EXPECT_GT(admitted, 20);
    EXPECT_GT(refused, 40);
}

// The drawing keys and PutPixel: every key on boxes inside, across and outside
// the sources, reversed boxes and radii the rounded rectangle refuses, empty
// and non-empty point lists.
std::vector<std::pair<PipelineOp, Adapter>> draw_operations() {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    const auto pts = [](std::vector<std::pair<std::int32_t, std::int32_t>> v) {
        return std::make_shared<const std::vector<std::pair<std::int32_t, std::int32_t>>>(std::move(v));
    };
    for (const std::int32_t x : {0, 5, -9}) {
        PipelineOp::DrawLine l;
        l.x0 = x, l.y0 = 1, l.x1 = x == -9 ? -3 : 30, l.y1 = 4, l.ink = 0x80112233u, l.width = x == 5 ? 4 : 1, l.blend = 1;
        ops.emplace_back(l, adapters::simd_draw_line);
        PipelineOp::DrawRectangle r;
        r.fill = 0x01020304u, r.outline = 0x0A0B0C0Du, r.x0 = x, r.y0 = 0, r.x1 = x == -9 ? -12 : 6, r.y1 = 3, r.width = 2;
        ops.emplace_back(r, adapters::simd_draw_rectangle);
        PipelineOp::DrawEllipse e;
        e.fill = 7, e.outline = 9, e.x0 = x, e.y0 = -1, e.x1 = 12, e.y1 = 6, e.width = 1;
        ops.emplace_back(e, adapters::simd_draw_ellipse);
        PipelineOp::DrawCircle c;
        c.fill = 7, c.center_x = x, c.center_y = 2, c.radius = 3, c.width = 1;
        ops.emplace_back(c, adapters::simd_draw_circle);
        PipelineOp::DrawArc a;
        a.ink = 5, a.x0 = x, a.y0 = 0, a.x1 = 14, a.y1 = 8, a.width = 2, a.start = -30, a.end = 30;
        ops.emplace_back(a, adapters::simd_draw_arc);
        PipelineOp::DrawChord ch;
        ch.fill = 5, ch.outline = 6, ch.x0 = x, ch.y0 = 0, ch.x1 = 14, ch.y1 = 8, ch.width = 1, ch.start = 10, ch.end = 200;
        ops.emplace_back(ch, adapters::simd_draw_chord);
        PipelineOp::DrawPieslice pie;
        pie.fill = 5, pie.outline = 6, pie.x0 = x, pie.y0 = 0, pie.x1 = 14, pie.y1 = 8, pie.width = 1, pie.start = 10,
        pie.end = 200;
        ops.emplace_back(pie, adapters::simd_draw_pieslice);
        PipelineOp::DrawPolygon p;
        p.fill = 3, p.outline = 4, p.width = 2, p.points = pts({{x, 0}, {20, 2}, {3, 8}});
        ops.emplace_back(p, adapters::simd_draw_polygon);
        PipelineOp::PutPixel px;
        px.x = x, px.y = 1, px.value = 0x55667788u;
        ops.emplace_back(px, adapters::simd_put_pixel);
    }
    for (const double radius : {0.0, 2.5, 100.0, -1.0, std::nan("")}) {
        PipelineOp::DrawRoundedRect rr;
        rr.fill = 1, rr.outline = 2, rr.x0 = 1, rr.y0 = 0, rr.x1 = 12, rr.y1 = 6, rr.width = 1, rr.radius = radius;
        ops.emplace_back(rr, adapters::simd_draw_rounded_rect);
    }
    PipelineOp::DrawRoundedRect reversed;
    reversed.fill = 1, reversed.x0 = 5, reversed.x1 = 2, reversed.radius = 1;
    ops.emplace_back(reversed, adapters::simd_draw_rounded_rect);
    for (const bool empty : {true, false}) {
        PipelineOp::DrawPoint p;
        p.ink = 9, p.points = empty ? pts({}) : pts({{5, 0}, {6, 0}, {5, 0}, {-4, 99}});
        ops.emplace_back(p, adapters::simd_draw_point);
    }
    return ops;
}

TEST(SimdAdapterAdmission, DrawKeysAdmitExactlyWhatTheAdaptersRun) {
    const auto [admitted, refused] = admission_matches_adapters(draw_operations());
    EXPECT_GT(admitted, 100);
    EXPECT_GT(refused, 100);
}

// The rotate key: every filter code, forced nearest, expansion, the right angles
// and their neighbours, centres, translations (huge and non-finite ones too) and
// fills.
std::vector<std::pair<PipelineOp, Adapter>> rotate_operations() {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    const double inf = std::numeric_limits<double>::infinity();
    for (const double angle : {0.0, 360.0, 90.0, 180.0, 270.0, -90.0, 30.0, 45.0, 359.9, 1e-300, inf})
        for (std::uint8_t filter = 0; filter <= 3; ++filter)
            for (const bool expand : {false, true})
                for (const bool forced : {false, true}) {
                    PipelineOp::Rotate r;
                    r.filter = filter;
                    r.expand = expand;
                    r.force_nearest = forced;
                    r.angle = angle;
                    r.fill = 0x80102030u;
                    ops.emplace_back(r, adapters::simd_rotate);
                }
    for (const auto& [center, translate] :
         {std::pair<std::optional<std::pair<double, double>>, std::optional<std::pair<double, double>>>{
              std::pair{2.0, 3.0}, std::nullopt},
          {std::nullopt, std::pair{1.0, 0.0}},
          {std::nullopt, std::pair{2147483648.0, -2147483648.0}},
          {std::pair{inf, 0.0}, std::nullopt}})
        for (const double angle : {0.0, 90.0, 33.0})
            for (const std::uint8_t filter : {0, 1}) {
                PipelineOp::Rotate r;
                r.filter = filter;
                r.angle = angle;
                r.center = center;
                r.translate = translate;
                ops.emplace_back(r, adapters::simd_rotate);
            }
    return ops;
}

TEST(SimdAdapterAdmission, RotateAdmitsExactlyWhatTheAdapterRuns) {
    const auto [admitted, refused] = admission_matches_adapters(rotate_operations());
    EXPECT_GT(admitted, 1000);
    EXPECT_GT(refused, 300);
}

// Empty sources: the fill of the planned size, the empty copies and moves, or
// the size error; 16-bit grey storages are refused.
TEST(SimdAdapterAdmission, RotateOfEmptySourcesAdmitsExactlyWhatTheAdapterRuns) {
    for (const ModeCase& m : MODES)
        for (const Size s : {Size{0, 4}, Size{5, 0}, Size{0, 0}}) {
            const DynamicImage img = adm_fix::storage(m.variant, s.w, s.h);
            const ModeText mode = adm_fix::m(m.mode);
            for (const auto& [op, adapter] : rotate_operations()) {
                const bool admits = pool_simd::simd_layout_admits(img, op, mode);
                const auto out = adapter(img, op, mode);
                if (!out && out.error().kind() != VlmError::Kind::NotImplementedError) {
                    EXPECT_TRUE(admits) << describe(op, m, s);
                    continue;
                }
                EXPECT_EQ(admits, out.has_value()) << describe(op, m, s);
            }
        }
}

// Offsets: none, small, whole turns and the extremes of 32 bits, on every mode
// and source size (rows narrower and wider than 16 bytes) and on empty sources;
// only 8-bit images of fewer than 16 bytes are kept on the CPU.
TEST(SimdAdapterAdmission, OffsetAdmitsExactlyWhatTheAdapterRuns) {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    for (const auto& [x, y] : {std::pair{0, 0}, {1, 0}, {-1, 3}, {16, -7}, {INT32_MAX, INT32_MIN}, {INT32_MIN, 5}})
        ops.emplace_back(PipelineOp::Offset{x, y}, adapters::simd_offset);
    // Every other storage of the grid holds whole pixels of 1 to 4 bytes (or
    // 16-bit grey samples): all of it moves on the vector path.
    const auto [admitted, refused] = admission_matches_adapters(ops);
    EXPECT_GT(admitted, 200);
    EXPECT_EQ(refused, 0);
    for (const ModeCase& m : MODES)
        for (const Size s : {Size{0, 4}, Size{5, 0}}) {
            const DynamicImage img = adm_fix::storage(m.variant, s.w, s.h);
            for (const auto& [op, adapter] : ops)
                EXPECT_EQ(pool_simd::simd_layout_admits(img, op, adm_fix::m(m.mode)),
                          adapter(img, op, adm_fix::m(m.mode)).has_value())
                    << describe(op, m, s);
        }
}

// Spread at distances 0, 1, 3, the largest the CPU takes and one past it.
TEST(SimdAdapterAdmission, SpreadAdmitsExactlyWhatTheAdapterRuns) {
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    for (const std::uint32_t d : {0u, 1u, 3u, 0x7FFFFFFFu, 0x80000000u})
        ops.emplace_back(PipelineOp::EffectSpread{d}, adapters::simd_effect_spread);
    const auto [admitted, refused] = admission_matches_adapters(ops);
    EXPECT_GT(admitted, 100);
    EXPECT_GT(refused, 20);
}

// Transforms: each method with every filter code, output sizes with a zero side,
// too few, too many and non-finite coefficients, meshes of whole and partial
// entries, and a method past the mesh.
TEST(SimdAdapterAdmission, TransformAdmitsExactlyWhatTheAdapterRuns) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<double>> coefficient_sets = {
        {1.0, 0.2, -1.0, -0.1, 0.9, 2.0},
        {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.001, 0.002},
        {1.0, 0.0, nan, 0.0, 1.0, 0.0},
        {1.0, 2.0},
        {0, 0, 4, 3, 0, 0, 0, 5, 7, 5, 7, 0},
        {0, 0, 4, 3, 0, 0, 0, 5, 7, 5, 7, 0, 1, 1, 2, 2, 0, 0, 0, 1, 1, 1, 1, 0},
        {0, 0, 4, 3, 0, 0, 0, 5, 7, 5, 7},
    };
    std::vector<std::pair<PipelineOp, Adapter>> ops;
    for (std::uint8_t method = 0; method <= 4; ++method)
        for (std::uint8_t filter = 0; filter <= 3; ++filter)
            for (const auto& [w, h] : {std::pair{5u, 4u}, {0u, 3u}, {17u, 1u}})
                for (const auto& k : coefficient_sets) {
                    PipelineOp::Transform t;
                    t.method = method;
                    t.filter = filter;
                    t.width = w;
                    t.height = h;
                    t.fill = 0x80102030u;
                    t.coefficients = std::make_shared<const std::vector<double>>(k);
                    ops.emplace_back(t, adapters::simd_transform);
                }
    const auto [admitted, refused] = admission_matches_adapters(ops);
    EXPECT_GT(admitted, 500);
    EXPECT_GT(refused, 1000);
}

}  // namespace

// Where the processor runs the CPU backend's x86-64-v3 clones, some adapters call
// the CPU's wider rows; capped to the baseline level they run their 128-bit
// kernels. Admission agrees with the adapters either way.
TEST(SimdAdapterAdmission, KeysOfTheWideRowsAdmitExactlyWhatTheAdaptersRunOnBothLevels) {
    PipelineOp::Convert ycbcr, hsv;
    ycbcr.mode = vellum::pipeline::ConvertMode::YCbCr;
    hsv.mode = vellum::pipeline::ConvertMode::HSV;
    PipelineOp::Brightness bright;
    bright.factor = 0.57;
    std::vector<std::pair<PipelineOp, Adapter>> ops = {
        {ycbcr, adapters::simd_convert}, {hsv, adapters::simd_convert}, {bright, adapters::simd_brightness}};
    for (auto* more : {&point_operations, &blur_operations, &rank_operations, &operations, &convolution_operations})
        for (auto& op : (*more)()) ops.push_back(std::move(op));
    const bool was_baseline = pictor::cpu::level() == pictor::cpu::Level::Baseline;
    for (const auto cap : {pictor::cpu::Level::X86_64_V4, pictor::cpu::Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        const auto [admitted, refused] = admission_matches_adapters(ops);
        EXPECT_GT(admitted, 100);
        EXPECT_GT(refused, 100);
    }
    pictor::cpu::cap_level_for_tests(was_baseline ? pictor::cpu::Level::Baseline : pictor::cpu::Level::X86_64_V4);
}

// Admission and the adapters agree on OPS at the 512-bit, x86-64-v3 and baseline
// kernel levels (the kernel changes with the level, what is admitted must not),
// with more than the given numbers of cases admitted and refused on each.
void expect_admission_matches_on_every_level(const std::vector<std::pair<PipelineOp, Adapter>>& ops,
                                             int min_admitted, int min_refused) {
    const auto was = pictor::cpu::level();
    for (const auto cap : {pictor::cpu::Level::X86_64_V4, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::Baseline}) {
        pictor::cpu::cap_level_for_tests(cap);
        const auto [admitted, refused] = admission_matches_adapters(ops);
        EXPECT_GT(admitted, min_admitted) << static_cast<int>(cap);
        EXPECT_GT(refused, min_refused) << static_cast<int>(cap);
    }
    pictor::cpu::cap_level_for_tests(was == pictor::cpu::Level::Baseline ? pictor::cpu::Level::Baseline
                                                                         : pictor::cpu::Level::X86_64_V4);
}

// The keys whose byte tables run on 512-bit rows where the processor has byte
// permutes, on the CPU's wider rows capped to x86-64-v3 and on 128-bit kernels at
// the baseline: the kernel changes with the level, what is admitted does not.
TEST(SimdAdapterAdmission, KeysOfTheByteTableRowsAdmitExactlyWhatTheAdaptersRunOnEveryLevel) {
    PipelineOp::Brightness bright;
    bright.factor = 0.57;
    PipelineOp::Contrast contrast;
    contrast.factor = 1.7;
    PipelineOp::Autocontrast autocontrast;
    autocontrast.cutoff = 2.0;
    PipelineOp::Colorize colorize;
    colorize.black = {10, 200, 30};
    colorize.white = {250, 5, 128};
    std::vector<std::pair<PipelineOp, Adapter>> ops = {{bright, adapters::simd_brightness},
                                                       {contrast, adapters::simd_contrast},
                                                       {autocontrast, adapters::simd_autocontrast},
                                                       {PipelineOp::Equalize{}, adapters::simd_equalize},
                                                       {colorize, adapters::simd_colorize}};
    for (auto& op : point_operations()) ops.push_back(std::move(op));
    expect_admission_matches_on_every_level(ops, 100, 100);
}

// The convolutions run 512-bit rows of their own where the processor has them, the
// CPU's wider rows capped to x86-64-v3 and 128-bit rows at the baseline: what is
// admitted stays what each of them runs.
TEST(SimdAdapterAdmission, ConvolutionsAdmitExactlyWhatTheAdaptersRunOnEveryLevel) {
    expect_admission_matches_on_every_level(convolution_operations(), 0, 0);
}

// The rank keys run 512-bit rows where the processor has byte permutes, the CPU's
// wider median row capped to x86-64-v3 and 128-bit kernels at the baseline; what
// is admitted stays the same on every level.
TEST(SimdAdapterAdmission, RankKeysAdmitExactlyWhatTheAdaptersRunOnEveryLevel) {
    expect_admission_matches_on_every_level(rank_operations(), 100, 100);
}
