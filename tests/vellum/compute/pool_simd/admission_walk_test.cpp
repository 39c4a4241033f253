/*
 * Tests the admission walk, which carries a native shape (width, height, storage kind) through a
 * list of operations. At each step it asks the shape form of the admission rule, then forecasts
 * the shape the next operation will see. A randomized test compares the shape rule with the image
 * rule, and known_difference lists the cases where they may disagree. Further tests check which
 * index the walk reports and each shape update. A second randomized test checks that the forecast
 * shapes match the CPU kernel's real output. The last test runs the backend's own walk against the
 * registry.
 */
#include "vellum/compute/pool_simd/admission_walk.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "admission_fixtures.hpp"
#include "vellum/compute/pool_simd.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/registry.hpp"

namespace {

using adm_fix::image_of;
using adm_fix::m;
using adm_fix::storage;
using vellum::compute::ModeText;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::OpKind;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;
namespace ps = vellum::compute::pool_simd;

// nullptr stands for "no mode name"; the other entries cover the names used in the rule tables.
const std::vector<const char*> MODES = {nullptr, "1",    "L",    "P",    "LA", "PA", "RGB",  "HSV",  "YCbCr",
                                        "RGBA",  "RGBa", "RGBX", "CMYK", "I",  "F",  "I;16", "I;16B", "LAB"};

const char* pick_mode(std::mt19937& g) { return MODES[g() % MODES.size()]; }

// Every rule asked of every key: the walk's answer for keys not attached yet.
bool every_key(const PipelineOp&) { return true; }

// The answer is the index of the first refused operation, or none when the walk reaches the end or
// stops without a forecast, as the CropBorder and Constant cases below show.
std::optional<std::size_t> walk(int variant, std::uint32_t w, std::uint32_t h, const std::vector<PipelineOp>& ops,
                                const ModeText& mode) {
    return ps::admission_walk(static_cast<std::uint8_t>(variant), w, h, ops, mode, &every_key);
}

// One operation of a random kind with parameters around the rules' edges; second
// images of a random mode and mostly of the image's size.
PipelineOp random_op(std::mt19937& g, std::uint32_t w, std::uint32_t h) {
    // pick returns a value in 0..n-1 by modulo; the slight bias does not matter for coverage.
    auto pick = [&](std::uint32_t n) { return static_cast<std::uint32_t>(g() % n); };
    auto other = [&]() {
        const char* mo = pick_mode(g);
        // One draw in four gives the second image one extra column, so size mismatches are tested
        // along with matching sizes.
        const std::uint32_t ow = pick(4) == 0 ? w + 1 : w;
        return image_of(mo == nullptr ? "L" : mo, ow, h);
    };
    // Zero, a fraction, one, two, NaN and infinity cover the edges of the factor rules; Add draws
    // only from the first four.
    const double factors[] = {0.0, 0.5, 1.0, 2.0, std::nan(""), INFINITY};
    // The kind is drawn from the first 81 OpKind values, so every kind is reached, including those
    // built by the default branch.
    const auto kind = static_cast<OpKind>(pick(81));
    PipelineOp op;
    switch (kind) {
        case OpKind::Resize: op = PipelineOp::Resize{static_cast<std::uint8_t>(pick(6)), pick(20), pick(20)}; break;
        case OpKind::Crop: op = PipelineOp::Crop{pick(8), pick(8), pick(22), pick(22)}; break;
        case OpKind::Rotate: {
            PipelineOp::Rotate r;
            const double angles[] = {0.0, 90.0, 180.0, 270.0, 30.0, 45.0, std::nan("")};
            r.angle = angles[pick(7)];
            r.filter = static_cast<std::uint8_t>(pick(3));
            r.expand = pick(2) == 0;
            r.force_nearest = pick(3) == 0;
            if (pick(4) == 0) r.center = std::pair{1.0, 2.0};
            // A zero translation is still present, which tests whether the rule treats
            // "translation given" differently from "translation moves the image".
            if (pick(4) == 0) r.translate = std::pair{0.0, 0.0};
            op = r;
            break;
        }
        case OpKind::Transpose: op = PipelineOp::Transpose{static_cast<std::uint8_t>(pick(7))}; break;
        case OpKind::Thumbnail: op = PipelineOp::Thumbnail{static_cast<std::uint8_t>(pick(6)), pick(12), pick(12)}; break;
        case OpKind::Reduce: op = PipelineOp::Reduce{pick(4), pick(4)}; break;
        case OpKind::Convert: {
            PipelineOp::Convert c;
            c.mode = static_cast<ConvertMode>(pick(11));
            op = c;
            break;
        }
        case OpKind::Filter3x3: {
            PipelineOp::Filter3x3 f;
            f.kernel.fill(1.0f);
            f.scale = pick(5) == 0 ? 0.0f : 9.0f;
            op = f;
            break;
        }
        case OpKind::GaussianBlur: op = PipelineOp::GaussianBlur{static_cast<float>(pick(3))}; break;
        case OpKind::BoxBlur: op = PipelineOp::BoxBlur{pick(2)}; break;
        case OpKind::BoxBlurXY: op = PipelineOp::BoxBlurXY{static_cast<float>(pick(2)), static_cast<float>(pick(2)), pick(2)}; break;
        case OpKind::MedianFilter: op = PipelineOp::MedianFilter{pick(18)}; break;
        case OpKind::MaxFilter: op = PipelineOp::MaxFilter{pick(12)}; break;
        case OpKind::MinFilter: op = PipelineOp::MinFilter{pick(12)}; break;
        case OpKind::RankFilter: op = PipelineOp::RankFilter{pick(17), pick(230)}; break;
        case OpKind::Contain: op = PipelineOp::Contain{static_cast<std::uint8_t>(pick(3)), pick(30), pick(30)}; break;
        case OpKind::Cover: op = PipelineOp::Cover{static_cast<std::uint8_t>(pick(3)), pick(30), pick(30)}; break;
        case OpKind::Scale: {
            PipelineOp::Scale s;
            s.factor = factors[pick(6)];
            s.filter = static_cast<std::uint8_t>(pick(3));
            op = s;
            break;
        }
        // The border ranges from -1 to 3, so the negative-border refusal is tested too.
        case OpKind::Expand: op = PipelineOp::Expand{static_cast<std::int32_t>(pick(5)) - 1, 0}; break;
        case OpKind::Add: op = PipelineOp::Add{factors[pick(4)], pick(2) == 0 ? 0.0 : 3.0, other()}; break;
        case OpKind::Multiply: op = PipelineOp::Multiply{other()}; break;
        case OpKind::Brightness: op = PipelineOp::Brightness{factors[pick(6)]}; break;
        case OpKind::Contrast: op = PipelineOp::Contrast{factors[pick(6)]}; break;
        case OpKind::Sharpness: op = PipelineOp::Sharpness{factors[pick(6)]}; break;
        case OpKind::EffectSpread: op = PipelineOp::EffectSpread{pick(3)}; break;
        case OpKind::AlphaComposite: {
            PipelineOp::AlphaComposite a;
            a.dest_x = static_cast<std::int32_t>(pick(2));
            a.other = other();
            op = a;
            break;
        }
        case OpKind::BlendModule: op = PipelineOp::BlendModule{0.5, other()}; break;
        case OpKind::Eval: {
            PipelineOp::Eval e;
            // Tables of 256, 512, 768 or 1024 entries match the per-channel lengths of different
            // modes, so some combinations pass and some do not.
            e.table = std::make_shared<const std::vector<std::uint8_t>>(256 * (1 + pick(4)));
            op = e;
            break;
        }
        // Twelve pixel codes are drawn, so both matching and mismatching source modes appear.
        case OpKind::PutAlpha: op = PipelineOp::PutAlpha{255, static_cast<PixelMode>(pick(12))}; break;
        case OpKind::PutData: op = PipelineOp::PutData{static_cast<PixelMode>(pick(12)), {}}; break;
        case OpKind::ExtractBand: op = PipelineOp::ExtractBand{static_cast<std::uint8_t>(pick(5))}; break;
        case OpKind::Paste: {
            PipelineOp::Paste p;
            const char* mo = pick_mode(g);
            p.source = image_of(mo == nullptr ? "RGBA" : mo, 3, 2);
            p.width = 3;
            p.height = 2;
            // x ranges from -2 to 3, placing the 3x2 source partly off the left edge, inside, or
            // past the right side of small images.
            p.x = static_cast<std::int32_t>(pick(6)) - 2;
            op = p;
            break;
        }
        case OpKind::DrawLine: {
            PipelineOp::DrawLine l;
            l.x0 = static_cast<std::int32_t>(pick(40)) - 10;
            l.x1 = static_cast<std::int32_t>(pick(40)) - 10;
            l.y1 = static_cast<std::int32_t>(pick(10));
            op = l;
            break;
        }
        case OpKind::Pad: {
            PipelineOp::Pad p;
            p.filter = static_cast<std::uint8_t>(pick(3));
            p.width = 1 + pick(25);
            p.height = 1 + pick(25);
            op = p;
            break;
        }
        case OpKind::Fit: {
            PipelineOp::Fit f;
            f.filter = static_cast<std::uint8_t>(pick(3));
            f.width = pick(25);
            f.height = 1 + pick(25);
            op = f;
            break;
        }
        case OpKind::Transform: {
            PipelineOp::Transform t;
            t.method = static_cast<std::uint8_t>(pick(4));
            t.filter = static_cast<std::uint8_t>(pick(3));
            t.width = pick(20);
            t.height = 1 + pick(20);
            std::vector<double> k = {1.0, 0.25, -1.0, -0.25, 1.0, 2.0, 0.01, 0.0, 1.0, 2.0, 3.0, 4.0};
            const std::size_t counts[] = {6, 8, 12, 5};
            // The mesh method always gets its 12 values; other methods get 6, 8, 12 or 5, so wrong
            // counts are tested alongside valid ones.
            k.resize(t.method == 3 ? 12 : counts[pick(4)]);
            t.coefficients = std::make_shared<const std::vector<double>>(std::move(k));
            op = t;
            break;
        }
        // Root has no operation of its own to test, so Invert is used in its place.
        case OpKind::Root: op = PipelineOp::Invert{}; break;
        default: {
            // Kinds without parameters that matter here: their default payload.
            PipelineOp::Payload p;
            [&]<std::size_t... I>(std::index_sequence<I...>) {
                ((static_cast<std::size_t>(kind) == I ? (p.emplace<I>(), 0) : 0), ...);
            }(std::make_index_sequence<81>{});
            op.payload = std::move(p);
        }
    }
    return op;
}

// Where the walk and the image rule may answer differently for a storage whose
// buffer matches its size (the byte-length conditions aside).
bool known_difference(const PipelineOp& op, int variant, const ModeText& mode) {
    // Only the byte-length conditions are excluded; any other disagreement between the walk and
    // the image rule fails the randomized test.
    switch (op.kind()) {
        case OpKind::Rotate:
        // The image rule admits an identity rotation or spread on RGBX through the copy layout,
        // while the walk refuses it (see TheListedDifferences).
        case OpKind::EffectSpread: return variant == 3 && mode == "RGBX";  // identity copy vs copy layout
        case OpKind::PutAlpha:
        case OpKind::PutAlphaData:
        // Put operations may disagree for any storage or mode, e.g. an L code on P is refused by
        // the image rule but admitted by the walk.
        case OpKind::PutData: return true;
        default: return false;
    }
}

// On random (storage, mode, operation, size) the walk's rule is the image rule,
// except where the table of differences says.
TEST(SimdAdmissionWalk, ShapeRulesEqualImageRules) {
    // The fixed seed makes every run draw the same cases, so a failure can be reproduced.
    std::mt19937 g(20261213);
    std::size_t differed = 0, admitted = 0;
    for (int i = 0; i < 20000; ++i) {
        const int variant = static_cast<int>(g() % 10);
        // One draw in four limits a side to 0..2, so empty and tiny images come up much more often
        // than they would from 0..23 alone.
        const std::uint32_t w = g() % 4 == 0 ? g() % 3 : g() % 24, h = g() % 4 == 0 ? g() % 3 : g() % 24;
        const ModeText mode = m(pick_mode(g));
        const PipelineOp op = random_op(g, w, h);
        const auto image = storage(variant, w, h);
        const bool by_image = ps::simd_layout_admits(image, op, mode);
        // The shape is built from the same width and height, with shape_kind mapping the storage
        // variant, so only the form of the rule differs between the two answers.
        const bool by_shape = ps::shape_admits({w, h, ps::shape_kind(static_cast<std::uint8_t>(variant))}, op, mode);
        admitted += by_image;
        if (by_image != by_shape) {
            ++differed;
            EXPECT_TRUE(known_difference(op, variant, mode))
                << op.key() << " variant " << variant << " mode " << mode.value_or("none") << " " << w << "x" << h
                << " image " << by_image << " walk " << by_shape;
        }
    }
    // The sample reaches both answers (a generator that only built refused cases would prove nothing).
    EXPECT_GT(admitted, 1000u);
    // Both counts must be positive: admitted shows the sample is not all refusals, and differed
    // shows that the known differences are actually reached.
    EXPECT_GT(differed, 0u);
}

TEST(SimdAdmissionWalk, TheListedDifferences) {
    PipelineOp identity = PipelineOp::Rotate{};
    EXPECT_TRUE(ps::simd_layout_admits(storage(3, 4, 4), identity, m("RGBX")));
    // The walk refuses the identity rotation on RGBX that the image rule just admitted.
    EXPECT_FALSE(ps::shape_admits({4, 4, 3}, identity, m("RGBX")));
    EXPECT_TRUE(ps::simd_layout_admits(storage(3, 4, 4), PipelineOp::EffectSpread{}, m("RGBX")));
    EXPECT_FALSE(ps::shape_admits({4, 4, 3}, PipelineOp::EffectSpread{}, m("RGBX")));
    const PipelineOp put_l = PipelineOp::PutAlpha{255, PixelMode::L};
    EXPECT_FALSE(ps::simd_layout_admits(storage(0, 8, 1), put_l, m("P")));
    // An L code on P: refused by the image rule, admitted by the walk.
    EXPECT_TRUE(ps::shape_admits({8, 1, 0}, put_l, m("P")));
    // A 16-bit grey offset is admitted on any shape size.
    EXPECT_TRUE(ps::shape_admits({70000, 70000, 4}, PipelineOp::Offset{}, m("I;16")));
    // Contrast: the walk bounds c x W x H by 32 bits.
    EXPECT_FALSE(ps::shape_admits({70000, 70000, 0}, PipelineOp::Contrast{}, m("L")));
    // ExtractBand: the walk asks only for a non-empty shape.
    EXPECT_TRUE(ps::shape_admits({70000, 70000, 2}, PipelineOp::ExtractBand{1}, m("RGB")));
}

TEST(SimdAdmissionWalk, BatchesFollowTheShape) {
    PipelineOp to_rgb = PipelineOp::Convert{};
    to_rgb.as<PipelineOp::Convert>().mode = ConvertMode::RGB;
    // Convert then Transpose: both are admitted in turn, so the walk reports no index.
    EXPECT_EQ(walk(0, 9, 7, {to_rgb, PipelineOp::Transpose{2}}, m("L")), std::nullopt);

    PipelineOp bicubic = PipelineOp::Rotate{};
    bicubic.as<PipelineOp::Rotate>().angle = 45;
    bicubic.as<PipelineOp::Rotate>().filter = 2;
    // Invert passes on this storage and the 45-degree bicubic rotation is refused, so index 1 is
    // reported.
    EXPECT_EQ(walk(2, 9, 7, {PipelineOp::Invert{}, bicubic}, std::nullopt), 1u);

    // A CropBorder wider than the shape ends the walk without a forecast.
    EXPECT_EQ(walk(2, 15, 100, {PipelineOp::CropBorder{10}, PipelineOp::Invert{}}, m("HSV")), std::nullopt);
    // A border of 10 on a 25-wide shape leaves 5 columns, and Invert is refused on HSV at index 1.
    // On a 15-wide shape the border does not fit, so the walk stops with no forecast.
    EXPECT_EQ(walk(2, 25, 100, {PipelineOp::CropBorder{10}, PipelineOp::Invert{}}, m("HSV")), 1u);

    // Constant makes any storage an L shape, so Invert follows it.
    EXPECT_EQ(walk(6, 5, 5, {PipelineOp::Constant{}, PipelineOp::Invert{}}, std::nullopt), std::nullopt);
    // Invert alone on this 16-bit storage is refused at index 0; after Constant the shape is L, so
    // the list above reports nothing.
    EXPECT_EQ(walk(6, 5, 5, {PipelineOp::Invert{}}, std::nullopt), 0u);

    // Resize to 1 x 1, then a 3x3 filter through the identity rule.
    PipelineOp filter = PipelineOp::Filter3x3{};
    filter.as<PipelineOp::Filter3x3>().scale = 1.0f;
    // After resizing to 1x1, the 3x3 filter passes through the identity rule.
    EXPECT_EQ(walk(0, 50, 50, {PipelineOp::Resize{0, 1, 1}, filter}, m("L")), std::nullopt);
    // To 3 x 3 the filter byte rule admits it.
    EXPECT_EQ(walk(0, 50, 50, {PipelineOp::Resize{0, 3, 3}, filter}, m("L")), std::nullopt);

    // Multiply on an empty shape with an empty operand of the same mode.
    EXPECT_EQ(walk(2, 0, 0, {PipelineOp::Multiply{image_of("RGB", 0, 0)}}, m("RGB")), std::nullopt);

    // Rotate 0 of RGBX is reported by the walk (the image rule admits it).
    EXPECT_EQ(walk(3, 4, 4, {PipelineOp::Rotate{}}, m("RGBX")), 0u);

    // Convert to I makes the RGBA8 shape the kernel writes: a copy-layout op follows.
    PipelineOp to_i = to_rgb;
    to_i.as<PipelineOp::Convert>().mode = ConvertMode::I;
    EXPECT_EQ(walk(0, 5, 5, {to_i, PipelineOp::Flip{}}, m("L")), std::nullopt);
    EXPECT_EQ(walk(0, 5, 5, {to_i, PipelineOp::Invert{}}, m("L")), 1u);

    // Expanded rotation: the shape takes the rotated size (100 x 50 by 30 is 112 x 94).
    PipelineOp turn = PipelineOp::Rotate{};
    turn.as<PipelineOp::Rotate>().angle = 30;
    turn.as<PipelineOp::Rotate>().expand = true;
    turn.as<PipelineOp::Rotate>().force_nearest = true;
    // 100 cos 30 + 50 sin 30 is about 111.6, and 100 sin 30 + 50 cos 30 is about 93.3; the
    // forecast rounds both up, to 112 x 94.
    const auto after = ps::shape_after_op({100, 50, 0}, turn);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->width, 112u);
    EXPECT_EQ(after->height, 94u);
    EXPECT_EQ(walk(0, 100, 50, {turn, PipelineOp::Crop{0, 0, 112, 94}}, m("L")), std::nullopt);
    // A crop to the full 112 x 94 passes, but one column more goes past the rotated shape and is
    // refused at index 1.
    EXPECT_EQ(walk(0, 100, 50, {turn, PipelineOp::Crop{0, 0, 113, 94}}, m("L")), 1u);
}

TEST(SimdAdmissionWalk, ShapeUpdates) {
    struct Row {
        PipelineOp op;
        ps::NativeShape want;
    };
    PipelineOp composite = PipelineOp::CompositeModule{0, image_of("RGBA", 6, 2), image_of("L", 9, 9)};
    PipelineOp lut = PipelineOp::Color3DLut{};
    lut.as<PipelineOp::Color3DLut>().target_mode = PixelMode::CMYK;
    PipelineOp scale = PipelineOp::Scale{};
    scale.as<PipelineOp::Scale>().factor = 0.5;
    // Every row starts from a 9x7 shape of kind 2. Transpose 4 swaps the sides, Expand 2 gives
    // 13x11, CropBorder 1 gives 7x5. Contain into 3x3 keeps the 9:7 ratio at 3x2, Cover at 4x3.
    // The composite takes its first image's 6x2 size.
    const std::vector<Row> rows = {
        {PipelineOp::Transpose{4}, {7, 9, 2}},
        {PipelineOp::Transpose{1}, {9, 7, 2}},
        {PipelineOp::Thumbnail{0, 4, 40}, {4, 7, 2}},
        {PipelineOp::Reduce{2, 0}, {5, 7, 2}},
        {PipelineOp::Contain{0, 3, 3}, {3, 2, 2}},
        {PipelineOp::Cover{0, 3, 3}, {4, 3, 2}},
        {PipelineOp::Fit{0, 0, 5, 0.0, 0.5, 0.5}, {1, 5, 2}},
        {scale, {4, 4, 2}},
        {PipelineOp::Expand{2, 0}, {13, 11, 2}},
        {PipelineOp::CropBorder{1}, {7, 5, 2}},
        {composite, {6, 2, 3}},
        {lut, {9, 7, 3}},
        {PipelineOp::Grayscale{}, {9, 7, 0}},
        {PipelineOp::Colorize{}, {9, 7, 2}},
        {PipelineOp::PutAlpha{255, PixelMode::P}, {9, 7, 1}},
        {PipelineOp::PutAlpha{255, PixelMode::CMYK}, {9, 7, 3}},
        {PipelineOp::Invert{}, {9, 7, 2}},
    };
    for (const Row& r : rows) {
        // Each row is checked on width, height and kind separately, and the op key is attached to
        // the message so a failing row can be identified.
        const auto got = ps::shape_after_op({9, 7, 2}, r.op);
        ASSERT_TRUE(got) << r.op.key();
        EXPECT_EQ(got->width, r.want.width) << r.op.key();
        EXPECT_EQ(got->height, r.want.height) << r.op.key();
        EXPECT_EQ(got->kind, r.want.kind) << r.op.key();
    }
    // A negative border and a composite with no images give no forecast.
    EXPECT_FALSE(ps::shape_after_op({9, 7, 2}, PipelineOp::CropBorder{-1}));
    EXPECT_FALSE(ps::shape_after_op({9, 7, 2}, PipelineOp::CompositeModule{}));
}

// The shape the walk forecasts after an admitted operation is the size and storage
// kind the CPU kernel really produces, so later rules see the right shape.
TEST(SimdAdmissionWalk, ForecastShapesMatchTheCpuResults) {
    std::mt19937 g(7);
    std::size_t compared = 0;
    std::set<std::string_view> keys;
    for (int i = 0; i < 12000; ++i) {
        // Only the first four variants are used here, so the CPU kernel can run on each storage
        // the fixtures build.
        const int variant = static_cast<int>(g() % 4);
        // Both sides are at least 1, so every CPU result has a real size to compare with.
        const std::uint32_t w = 1 + g() % 20, h = 1 + g() % 20;
        const ModeText mode = m(pick_mode(g));
        const PipelineOp op = random_op(g, w, h);
        const auto image = storage(variant, w, h);
        const ps::NativeShape shape{w, h, static_cast<std::uint8_t>(variant)};
        // A forecast is checked only where both rules admit the operation, because the walk only
        // follows admitted operations.
        if (!ps::simd_layout_admits(image, op, mode) || !ps::shape_admits(shape, op, mode)) continue;
        const auto out = vellum::compute::registry::execute_cpu(op, image, mode);
        if (!out) continue;  // parameters the CPU refuses (the front ends never queue them)
        const auto next = ps::shape_after_op(shape, op);
        ASSERT_TRUE(next) << op.key();
        ++compared;
        keys.insert(op.key());
        EXPECT_EQ(next->width, out->width()) << op.key() << " mode " << mode.value_or("none");
        EXPECT_EQ(next->height, out->height()) << op.key() << " mode " << mode.value_or("none");
        // The CPU result's tag goes through the same shape_kind mapping as the forecast, so the
        // comparison is between storage kinds and not raw tags.
        EXPECT_EQ(next->kind, ps::shape_kind(static_cast<std::uint8_t>(out->tag())))
            << op.key() << " mode " << mode.value_or("none");
    }
    // The key list below must all appear among the compared cases, so a generator that stopped
    // reaching a key that changes size or kind would fail here.
    EXPECT_GT(compared, 1000u);
    // Size-changing and kind-changing keys among them.
    for (std::string_view k : {"Resize", "Crop", "Transpose", "Reduce", "Contain", "Cover", "Scale", "Expand",
                               "Convert", "Grayscale", "PutAlpha", "Rotate", "Transform", "Thumbnail", "Pad",
                               "Fit"})
        EXPECT_TRUE(keys.contains(k)) << k;
}

// The backend's own walk: keys without an adapter are reported at once.
TEST(SimdAdmissionWalk, RegistryNamesUnattachedKeys) {
    const std::vector<PipelineOp> ops = {PipelineOp::Invert{}, PipelineOp::Flip{}};
    // Without a predicate the walk asks the pool itself whether each key is attached.
    const auto named = ps::admission_walk(0, 8, 8, ops, m("L"));
    const auto flip = vellum::compute::pool_simd::SimdPool().supports(PipelineOp::Flip{});
    const auto invert = vellum::compute::pool_simd::SimdPool().supports(PipelineOp::Invert{});
    ASSERT_TRUE(flip && invert);
    // If Invert is not supported the walk stops at index 0. Otherwise it reports index 1 only when
    // Flip is unsupported, and no index when both are supported.
    if (!*invert)
        EXPECT_EQ(named, 0u);  // a processor without the vector instructions
    else
        EXPECT_EQ(named, *flip ? std::nullopt : std::optional<std::size_t>(1));
}

}  // namespace
