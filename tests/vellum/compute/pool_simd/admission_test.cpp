/*
 * Checks the pool_simd admission rule: given a storage image, an operation and an optional mode
 * name, simd_layout_admits answers whether the vector path may run the operation. Most tests build
 * a table of Case rows and hand it to check, which compares the rule's answer with the expected
 * one. Each row pairs a fixture storage, a mode, an operation from the small builders below and
 * that expected answer. Later tests pin the helper contracts the rules are built from. Others show
 * that DrawingAdmission agrees with the full rule, and that unreadable second images are refused.
 * The last test shows that the registry's answer decides before the layout rule.
 */
#include "vellum/compute/pool_simd/admission.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "admission_fixtures.hpp"
#include "vellum/compute/pool_simd/admission_walk.hpp"
#include "vellum/compute/registry.hpp"

namespace {

using adm_fix::image_of;
using adm_fix::m;
using adm_fix::storage;
using vellum::compute::DynamicImage;
using vellum::compute::ModeText;
using vellum::pipeline::ConvertMode;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;
namespace ps = vellum::compute::pool_simd;

using adm_fix::Inf;
using adm_fix::NaN;

// One table row: the text streamed when the row fails, the storage and mode given to the rule, the
// operation, and the answer the rule must give.
struct Case {
    const char* what;
    DynamicImage image;
    ModeText mode;
    PipelineOp op;
    bool admitted;
};

// EXPECT_EQ does not stop at the first mismatch, so one run reports every failing row, each tagged
// with its description.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases)
        EXPECT_EQ(ps::simd_layout_admits(c.image, c.op, c.mode), c.admitted) << c.what;
}

// The second image is a fixture image of its own mode and size, so a row can change the operand's
// mode or size without touching the storage it is checked against.
PipelineOp add(double scale, double offset, const std::string& other_mode, std::uint32_t w, std::uint32_t h) {
    PipelineOp::Add a;
    a.scale = scale;
    a.offset = offset;
    a.other = image_of(other_mode, w, h);
    return a;
}

// Only the operand varies for Multiply; the rows use it to test mode pairing and size matching
// against the storage.
PipelineOp multiply(const std::string& other_mode, std::uint32_t w, std::uint32_t h) {
    PipelineOp::Multiply p;
    p.other = image_of(other_mode, w, h);
    return p;
}

// force_nearest defaults to false, so only the rows about forced nearest sampling need to pass it.
PipelineOp rotate(double angle, std::uint8_t filter, bool nearest = false) {
    PipelineOp::Rotate r;
    r.angle = angle;
    r.filter = filter;
    r.force_nearest = nearest;
    return r;
}

PipelineOp median(std::uint32_t size) {
    PipelineOp::MedianFilter f;
    f.size = size;
    return f;
}

PipelineOp rank(std::uint32_t size, std::uint32_t r) {
    PipelineOp::RankFilter f;
    f.size = size;
    f.rank = r;
    return f;
}

// The table holds the given number of zero bytes; only its length is tested, as the 255/256 and
// 256/768 rows show.
PipelineOp eval(std::size_t entries) {
    PipelineOp::Eval e;
    e.table = std::make_shared<const std::vector<std::uint8_t>>(entries);
    return e;
}

PipelineOp put_alpha(PixelMode code) {
    PipelineOp::PutAlpha p;
    p.source_mode = code;
    return p;
}

PipelineOp gaussian(float r) {
    PipelineOp::GaussianBlur g;
    g.radius = r;
    return g;
}

// The bands are moved into a shared const vector in the given order; the first band's mode is what
// the "Merge from P" row varies.
PipelineOp merge(ConvertMode target, const char* name, std::vector<vellum::pipeline::ImageRef> bands) {
    PipelineOp::Merge mg;
    mg.mode = target;
    mg.mode_name = name;
    mg.bands = std::make_shared<const std::vector<vellum::pipeline::ImageRef>>(std::move(bands));
    return mg;
}

// All nine weights start at 1 and only the first can be overridden, so a row can make one weight
// non-finite while the scale is set separately.
PipelineOp filter3(float scale, float w0 = 1.0f) {
    PipelineOp::Filter3x3 f;
    f.kernel.fill(1.0f);
    f.kernel[0] = w0;
    f.scale = scale;
    return f;
}

// The distance is unsigned; the rows at 0x7FFFFFFF and 0x80000000 show that only values up to 2^31
// - 1 are admitted.
PipelineOp spread(std::uint32_t d) {
    PipelineOp::EffectSpread s;
    s.distance = d;
    return s;
}

// A scale other than 1 needs a row of at least 8 bytes: 7-wide L is refused and 8-wide L is
// admitted. Scale 1 with offset 0 passes on a 7-wide row, where only the exact buffer is needed.
// The operand must have the storage's size and a byte layout. Multiply accepts some mode pairs
// (RGB with HSV) but not others (RGB with RGBA), and two empty images of one mode pass.
TEST(SimdAdmission, ChannelOperationsAndTheirOperands) {
    check({
        {"Add scale 2 on 7-wide L: row below 8 bytes", storage(0, 7, 2), m("L"), add(2, 0, "L", 7, 2), false},
        {"Add scale 2 on 8-wide L", storage(0, 8, 2), m("L"), add(2, 0, "L", 8, 2), true},
        {"Add scale 1 offset 0 on 7-wide L: exact buffer only", storage(0, 7, 2), m("L"), add(1, 0, "L", 7, 2), true},
        {"Add scale 0", storage(0, 8, 2), m("L"), add(0, 0, "L", 8, 2), false},
        {"Add NaN offset", storage(0, 8, 2), m("L"), add(1, NaN, "L", 8, 2), false},
        {"Add operand of another size", storage(0, 8, 2), m("L"), add(1, 0, "L", 8, 3), false},
        {"Add operand without a byte layout", storage(0, 8, 2), m("L"), add(1, 0, "I", 8, 2), false},
        {"Multiply RGB x HSV", storage(2, 5, 5), m("RGB"), multiply("HSV", 5, 5), true},
        {"Multiply RGB x RGBA", storage(2, 5, 5), m("RGB"), multiply("RGBA", 5, 5), false},
        {"Multiply of empty images of one mode", storage(2, 0, 0), m("RGB"), multiply("RGB", 0, 0), true},
        {"Multiply on I", storage(3, 5, 5), m("I"), multiply("RGBA", 5, 5), false},
    });
}

// At 90 degrees any filter passes. At other angles bicubic is refused unless nearest sampling is
// forced, either by the flag or by the P and 1 modes. An angle-0 rotation with no centre or
// translation is a plain copy, so even RGBX passes.
TEST(SimdAdmission, RotateRules) {
    PipelineOp centred = rotate(0, 2);
    // A centre makes an angle-0 rotation sampled instead of copied, so the bicubic filter is
    // refused as it is at any other angle.
    centred.as<PipelineOp::Rotate>().center = std::pair{1.0, 1.0};
    PipelineOp moved = rotate(0, 2);
    moved.as<PipelineOp::Rotate>().translate = std::pair{1.0, 0.0};
    // The same translation with the bilinear filter is admitted, which isolates the filter as the
    // deciding parameter.
    PipelineOp moved_bilinear = rotate(0, 1);
    moved_bilinear.as<PipelineOp::Rotate>().translate = std::pair{1.0, 0.0};
    check({
        {"90 of I;16", storage(4, 6, 4), m("I;16"), rotate(90, 1), true},
        {"45 bilinear of I;16", storage(4, 6, 4), m("I;16"), rotate(45, 1), false},
        {"45 nearest of I;16", storage(4, 6, 4), m("I;16"), rotate(45, 1, true), true},
        {"30 bicubic of RGB", storage(2, 6, 4), m("RGB"), rotate(30, 2), false},
        {"30 bicubic of P: nearest forced", storage(0, 6, 4), m("P"), rotate(30, 2), true},
        {"30 bicubic of 1: nearest forced", storage(0, 6, 4), m("1"), rotate(30, 2), true},
        {"30 bilinear of RGBA", storage(3, 6, 4), m("RGBA"), rotate(30, 1), true},
        {"identity of RGBX: copy layout", storage(3, 6, 4), m("RGBX"), rotate(0, 2), true},
        {"identity of a 1x1 L", storage(0, 1, 1), m("L"), rotate(0, 0), true},
        {"angle 0 with a centre is sampled, not copied: bicubic refused", storage(2, 6, 4), m("RGB"), centred, false},
        {"angle 0 moved by (1, 0), bicubic", storage(2, 6, 4), m("RGB"), moved, false},
        {"angle 0 moved by (1, 0), bilinear", storage(2, 6, 4), m("RGB"), moved_bilinear, true},
        {"NaN angle", storage(2, 6, 4), m("RGB"), rotate(NaN, 1), false},
        {"empty image, finite geometry", storage(2, 0, 4), m("RGB"), rotate(45, 2), true},
        {"16-bit RGB", storage(6, 6, 4), std::nullopt, rotate(90, 0), false},
    });
}

// Median and rank windows have size limits per mode: 15 on L and 9 on F. A zero Gaussian radius is
// an identity copy that needs 16 bytes: a 2x2 L has 4 bytes and is refused, a 4x4 L has 16 and is
// admitted. Filter3x3 refuses a zero scale or a non-finite weight but admits a subnormal scale,
// and the 2x10 rows show the identity path for images too small for the 3x3 kernel.
TEST(SimdAdmission, FiltersAndTheirParameters) {
    // A 15x15 window holds 225 values, so rank 224 is the last valid index and 225 is refused. A
    // size of 65537 squared exceeds 32 bits, so that row is refused.
    check({
        {"Median 15 on L", storage(0, 20, 20), m("L"), median(15), true},
        {"Median 17 on L: only F ranks that size", storage(0, 20, 20), m("L"), median(17), false},
        {"Median 9 on F", storage(3, 20, 20), m("F"), median(9), true},
        {"Median 11 on F", storage(3, 20, 20), m("F"), median(11), false},
        {"Rank 15/224 on L", storage(0, 20, 20), m("L"), rank(15, 224), true},
        {"Rank 15/225 on L", storage(0, 20, 20), m("L"), rank(15, 225), false},
        {"Rank of an overflowing size", storage(0, 20, 20), m("L"), rank(65537, 3), false},
        {"Gaussian 0 on 2x2 L: 4 bytes", storage(0, 2, 2), m("L"), gaussian(0), false},
        {"Gaussian 0 on 4x4 L: identity copy", storage(0, 4, 4), m("L"), gaussian(0), true},
        {"Gaussian 2 on L", storage(0, 4, 4), m("L"), gaussian(2), true},
        {"Gaussian -2 on L (absolute radius)", storage(0, 4, 4), m("L"), gaussian(-2), true},
        {"Gaussian NaN", storage(0, 4, 4), m("L"), gaussian(std::nanf("")), false},
        {"Gaussian on P", storage(0, 4, 4), m("P"), gaussian(2), false},
        {"Filter3x3 on 2x10 L: identity", storage(0, 2, 10), m("L"), filter3(1), true},
        {"Filter3x3 on 3x3 L", storage(0, 3, 3), m("L"), filter3(1), true},
        {"Filter3x3 scale 0", storage(0, 3, 3), m("L"), filter3(0), false},
        {"Filter3x3 scale 0 on 2x10", storage(0, 2, 10), m("L"), filter3(0), false},
        {"Filter3x3 subnormal scale", storage(0, 3, 3), m("L"), filter3(1e-40f), true},
        {"Filter3x3 infinite weight", storage(0, 3, 3), m("L"), filter3(1, INFINITY), false},
        {"Filter3x3 on I", storage(3, 3, 3), m("I"), filter3(1), true},
        {"Filter3x3 on F", storage(3, 3, 3), m("F"), filter3(1), false},
    });
    // MaxFilter is set up outside the table and changed in place: on a 9x9 L the even size 4 is
    // refused and the odd size 3 is admitted.
    PipelineOp maxf = PipelineOp::MaxFilter{};
    maxf.as<PipelineOp::MaxFilter>().size = 4;
    EXPECT_FALSE(ps::simd_layout_admits(storage(0, 9, 9), maxf, m("L")));
    maxf.as<PipelineOp::MaxFilter>().size = 3;
    EXPECT_TRUE(ps::simd_layout_admits(storage(0, 9, 9), maxf, m("L")));
}

TEST(SimdAdmission, PointAndColourKeys) {
    PipelineOp bright = PipelineOp::Brightness{};
    // An infinite factor is refused; a finite factor on the same storage is not tested here.
    bright.as<PipelineOp::Brightness>().factor = Inf;
    PipelineOp conv = PipelineOp::Convert{};
    conv.as<PipelineOp::Convert>().mode = ConvertMode::RGB;
    // Each Convert variant is a copy of conv with one field changed, so every refusal below is
    // caused by that single field.
    PipelineOp conv_p = conv;
    conv_p.as<PipelineOp::Convert>().mode = ConvertMode::P;
    PipelineOp conv_matrix = conv;
    // The matrix holds 12 zeros; the row shows only that a Convert carrying a matrix is refused on
    // RGB.
    conv_matrix.as<PipelineOp::Convert>().matrix = std::make_shared<const std::vector<float>>(12, 0.0f);
    PipelineOp equalize_masked = PipelineOp::Equalize{};
    equalize_masked.as<PipelineOp::Equalize>().mask = image_of("L", 4, 4);
    // Eval needs 256 table entries per channel of the mode, so 256 for L and 768 for RGB, and a
    // zero-width image is refused. Invert admits an empty L, while Constant admits 16-bit RGB but
    // refuses a zero-width one.
    check({
        {"Eval 255 entries on L", storage(0, 4, 4), m("L"), eval(255), false},
        {"Eval 256 entries on L", storage(0, 4, 4), m("L"), eval(256), true},
        {"Eval 256 entries on RGB", storage(2, 4, 4), m("RGB"), eval(256), false},
        {"Eval 768 entries on RGB", storage(2, 4, 4), m("RGB"), eval(768), true},
        {"Eval on a zero-width image", storage(0, 0, 4), m("L"), eval(256), false},
        {"Posterize on LA", storage(1, 4, 4), m("LA"), PipelineOp::Posterize{}, false},
        {"Posterize on RGB", storage(2, 4, 4), m("RGB"), PipelineOp::Posterize{}, true},
        {"Invert on an empty L", storage(0, 0, 0), m("L"), PipelineOp::Invert{}, true},
        {"Invert on HSV", storage(2, 4, 4), m("HSV"), PipelineOp::Invert{}, false},
        {"Brightness infinite factor", storage(0, 4, 4), m("L"), bright, false},
        {"Convert L to RGB", storage(0, 4, 4), m("L"), conv, true},
        {"Convert to P", storage(0, 4, 4), m("L"), conv_p, false},
        {"Convert with a matrix", storage(2, 4, 4), m("RGB"), conv_matrix, false},
        {"Convert I;16 to RGB", storage(4, 4, 4), m("I;16"), conv, true},
        {"Convert unnamed 16-bit grey", storage(4, 4, 4), std::nullopt, conv, false},
        {"Equalize with a mask", storage(0, 4, 4), m("L"), equalize_masked, false},
        {"EffectNoise on 16-bit RGB", storage(6, 4, 4), std::nullopt, PipelineOp::EffectNoise{}, true},
        {"Constant on 16-bit RGB", storage(6, 4, 4), std::nullopt, PipelineOp::Constant{}, true},
        {"Constant on an empty image", storage(6, 0, 4), std::nullopt, PipelineOp::Constant{}, false},
    });
}

TEST(SimdAdmission, PixelAccessAndMerge) {
    // A shorthand for a grey band of a given size, so the Merge rows differ only in band count,
    // size and mode.
    const auto grey = [](std::uint32_t w, std::uint32_t h) { return image_of("L", w, h); };
    // PutAlpha needs a row of at least 8 bytes: 7 L pixels are refused, 8 L pixels and 4 RGB
    // pixels (12 bytes) are admitted. A P source code needs the P mode. An L code on P is refused
    // by this image rule; the walk test lists that as a known difference. Merge needs three bands
    // of the storage's size on a one-byte storage, and a P first band is accepted.
    check({
        {"PutAlpha on a 7-pixel L", storage(0, 7, 1), m("L"), put_alpha(PixelMode::L), false},
        {"PutAlpha on an 8-pixel L", storage(0, 8, 1), m("L"), put_alpha(PixelMode::L), true},
        {"PutAlpha on a 4-pixel RGB", storage(2, 4, 1), m("RGB"), put_alpha(PixelMode::RGB), true},
        {"PutAlpha code P needs a P mode", storage(0, 8, 1), std::nullopt, put_alpha(PixelMode::P), false},
        {"PutAlpha code P on P", storage(0, 8, 1), m("P"), put_alpha(PixelMode::P), true},
        {"PutAlpha code L on P (image rule)", storage(0, 8, 1), m("P"), put_alpha(PixelMode::L), false},
        {"Merge RGB of three L bands", storage(0, 5, 3), m("L"),
         merge(ConvertMode::RGB, "RGB", {grey(5, 3), grey(5, 3), grey(5, 3)}), true},
        {"Merge RGB of two bands", storage(0, 5, 3), m("L"), merge(ConvertMode::RGB, "RGB", {grey(5, 3), grey(5, 3)}),
         false},
        {"Merge RGB with a band of another size", storage(0, 5, 3), m("L"),
         merge(ConvertMode::RGB, "RGB", {grey(5, 3), grey(5, 4), grey(5, 3)}), false},
        {"Merge from P: the first band P", storage(0, 5, 3), m("P"),
         merge(ConvertMode::RGB, "RGB", {image_of("P", 5, 3), grey(5, 3), grey(5, 3)}), true},
        {"Merge on RGB storage", storage(2, 5, 3), m("RGB"),
         merge(ConvertMode::RGB, "RGB", {grey(5, 3), grey(5, 3), grey(5, 3)}), false},
        {"EffectSpread past 2^31 - 1", storage(2, 4, 4), m("RGB"), spread(0x80000000u), false},
        {"EffectSpread of 2^31 - 1", storage(2, 4, 4), m("RGB"), spread(0x7FFFFFFFu), true},
    });
}

// A drawing must touch the image and needs a whole 16-byte block per row. The line from x -5 to -1
// lies left of a 16-wide image and is refused. Reaching x 2 admits it, but a 15-byte row is not
// enough. A rectangle with x1 below x0 is refused, while a flat one with x1 equal to x0 passes,
// even on an empty or F storage.
TEST(SimdAdmission, DrawingNeedsAWholeBlockPerRow) {
    PipelineOp line = PipelineOp::DrawLine{};
    auto& l = line.as<PipelineOp::DrawLine>();
    // The comma operator lets all four end points be set in one statement; y0 keeps its default.
    l.x0 = -5, l.x1 = -1, l.y0 = 0, l.y1 = 3;
    PipelineOp rect = PipelineOp::DrawRectangle{};
    auto& r = rect.as<PipelineOp::DrawRectangle>();
    r.x0 = 3, r.x1 = 2, r.y1 = 2;
    PipelineOp flat = rect;
    // flat copies rect with x1 raised to equal x0, so the two rectangle rows differ only in that
    // comparison.
    flat.as<PipelineOp::DrawRectangle>().x1 = 3;
    PipelineOp inside = line;
    inside.as<PipelineOp::DrawLine>().x1 = 2;
    check({
        {"line left of the image", storage(2, 16, 4), m("RGB"), line, false},
        {"line reaching the image", storage(2, 16, 4), m("RGB"), inside, true},
        {"line on a 15-byte row", storage(0, 15, 4), m("L"), inside, false},
        {"rectangle with x1 < x0", storage(0, 16, 4), m("L"), rect, false},
        {"rectangle with x1 = x0", storage(0, 16, 4), m("L"), flat, true},
        {"rectangle on an empty image", storage(0, 0, 0), m("L"), flat, true},
        {"rectangle on F", storage(3, 16, 4), m("F"), flat, true},
        {"rectangle on 16-bit", storage(4, 16, 4), std::nullopt, flat, false},
    });
}

// The rule of a drawing with the storage's drawing layout looked up once answers
// as the full layout rule, for every drawing kind, storage and mode.
TEST(SimdAdmission, DrawingRuleWithItsLayoutLookedUpOnce) {
    // The line and rectangle ends span negative, inside and far-right positions, and y values are
    // derived from x so they vary too.
    std::vector<PipelineOp> ops;
    for (std::int32_t x0 : {-40, 0, 3, 20})
        for (std::int32_t x1 : {-1, 2, 50}) {
            PipelineOp::DrawLine l;
            l.x0 = x0, l.x1 = x1, l.y0 = x0 / 2, l.y1 = 5;
            ops.push_back(l);
            PipelineOp::DrawRectangle r;
            r.x0 = x0, r.x1 = x1, r.y0 = 1, r.y1 = x1 / 3;
            ops.push_back(r);
            PipelineOp::DrawRoundedRect rr;
            // A negative x0 gets a NaN radius, so the agreement is also checked on a parameter the
            // rule must refuse.
            rr.x0 = x0, rr.x1 = x1, rr.y0 = 0, rr.y1 = 4, rr.radius = x0 < 0 ? NaN : x1 / 2.0;
            ops.push_back(rr);
        }
    ops.push_back(PipelineOp::DrawEllipse{});
    ops.push_back(PipelineOp::DrawCircle{});
    ops.push_back(PipelineOp::DrawPolygon{});
    ops.push_back(PipelineOp::DrawArc{});
    ops.push_back(PipelineOp::DrawChord{});
    ops.push_back(PipelineOp::DrawPieslice{});
    ops.push_back(PipelineOp::DrawPoint{});
    PipelineOp::DrawPoint some;
    // One point at (1, 1), next to the default DrawPoint with no points, so both an empty and a
    // non-empty point list are compared.
    some.points = std::make_shared<const std::vector<vellum::pipeline::DrawPoint2>>(1, vellum::pipeline::DrawPoint2{1, 1});
    ops.push_back(some);
    // The pairs include mismatches, such as a null mode, "RGB" on variant 0 and variant 8 with no
    // mode, so the shortcut is checked on combinations the rule refuses as well as on those it
    // admits.
    const std::pair<int, const char*> layouts[] = {{0, "L"}, {0, "P"}, {0, nullptr}, {1, "LA"}, {2, "RGB"},
                                                   {2, "RGBA"}, {2, "HSV"}, {3, "CMYK"}, {3, "F"}, {4, nullptr},
                                                   {0, "RGB"}, {8, nullptr}};
    // The sizes include a 15-byte row, an empty image and a zero-height one, which sit on the
    // edges of the whole-block and empty-image rules.
    const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{16, 4}, {15, 4}, {6, 3}, {0, 0}, {33, 1}, {16, 0}};
    for (const auto& [variant, mode] : layouts)
        for (const auto& [w, h] : sizes) {
            const DynamicImage im = storage(variant, w, h);
            const ModeText md = m(mode);
            // The drawing layout is looked up once per storage and mode; every operation must then
            // get the same answer as the full rule, which looks it up on each call.
            const ps::DrawingAdmission drawings(im, md);
            for (const PipelineOp& op : ops)
                EXPECT_EQ(drawings.admits(op), ps::simd_layout_admits(im, op, md))
                    << op.key() << " variant " << variant << " " << (mode ? mode : "none") << " " << w << "x" << h;
            // Only drawings are answered; anything else is refused.
            EXPECT_FALSE(drawings.admits(PipelineOp::Invert{}));
        }
}

// Tests the helper functions the rules call, at the values where they switch from accepting to
// refusing.
TEST(SimdAdmission, ContractsNamedByTheRules) {
    // 2.0 must map to exactly 1.375. Zero, negative zero, negative and infinite radii give no
    // value.
    EXPECT_EQ(ps::gaussian_blur_radius(2.0f), 1.375f);
    EXPECT_FALSE(ps::gaussian_blur_radius(0.0f));
    EXPECT_FALSE(ps::gaussian_blur_radius(-0.0f));
    EXPECT_FALSE(ps::gaussian_blur_radius(-1.0f));
    EXPECT_FALSE(ps::gaussian_blur_radius(INFINITY));
    EXPECT_TRUE(ps::gaussian_blur_radius(1e-40f));  // subnormal radii are positive

    // Expansion: the channels and the new size; a negative border or 32-bit overflow refuses.
    const auto e = ps::native_expand_contract_for_image(storage(2, 4, 3), 2, m("HSV"));
    // A 4x3 storage expanded by 2 on each side becomes 4 + 2x2 = 8 wide and 3 + 2x2 = 7 high, and
    // the HSV mode gives 3 channels.
    ASSERT_TRUE(e);
    EXPECT_EQ(e->channels, 3u);
    EXPECT_EQ(e->width, 8u);
    EXPECT_EQ(e->height, 7u);
    EXPECT_FALSE(ps::native_expand_contract_for_image(storage(2, 4, 3), -1, m("RGB")));
    // 4 + 2 x 0x7FFFFFFF does not fit in 32 bits, so this border is refused even on a small image.
    EXPECT_FALSE(ps::native_expand_contract_for_image(storage(0, 4, 3), 0x7FFFFFFF, m("L")));

    // The autocontrast mask: "L" or "1" of the image's size.
    EXPECT_TRUE(ps::autocontrast_mask_supported(4, 3, nullptr));
    // A null mask is accepted (line above) and so is a "1" mask of the image's size. An LA mask is
    // refused, and so is an L mask with width and height swapped.
    EXPECT_TRUE(ps::autocontrast_mask_supported(4, 3, image_of("1", 4, 3).get()));
    EXPECT_FALSE(ps::autocontrast_mask_supported(4, 3, image_of("LA", 4, 3).get()));
    EXPECT_FALSE(ps::autocontrast_mask_supported(4, 3, image_of("L", 3, 4).get()));

    // 16-bit grey offset: one element per pixel, fewer than 2^31 pixels.
    EXPECT_TRUE(ps::has_vectorized_luma16_offset(storage(4, 5, 5), m("I;16B")));
    // An empty 16-bit grey storage with no mode name passes; the next line shows that an L mode
    // name on the same storage is refused.
    EXPECT_TRUE(ps::has_vectorized_luma16_offset(storage(4, 0, 5), std::nullopt));
    EXPECT_FALSE(ps::has_vectorized_luma16_offset(storage(4, 5, 5), m("L")));

    // Alpha composite operands and module blend.
    EXPECT_TRUE(ps::simd_alpha_composite_operands_supported(storage(3, 4, 2), image_of("RGBA", 4, 2).get(), std::nullopt));
    // An LA operand is refused, and so is a 7x1 RGBA pair, while the 4x2 pair above passes.
    EXPECT_FALSE(ps::simd_alpha_composite_operands_supported(storage(3, 4, 2), image_of("LA", 4, 2).get(), m("RGBA")));
    EXPECT_FALSE(ps::simd_alpha_composite_operands_supported(storage(3, 7, 1), image_of("RGBA", 7, 1).get(), m("RGBA")));
    // Blend admits a YCbCr operand on RGB, refuses a P operand on L and refuses a NaN blend
    // factor.
    EXPECT_TRUE(ps::simd_module_blend_supported(storage(2, 4, 2), image_of("YCbCr", 4, 2).get(), m("RGB"), 0.5));
    EXPECT_FALSE(ps::simd_module_blend_supported(storage(0, 4, 2), image_of("P", 4, 2).get(), m("L"), 0.5));
    EXPECT_FALSE(ps::simd_module_blend_supported(storage(2, 4, 2), image_of("RGB", 4, 2).get(), m("RGB"), NaN));

    // A buffer longer than its size never passes an exact-buffer rule.
    const DynamicImage longer(*vellum::raster::dynamic::ImageLuma8::from_raw(4, 4, std::vector<std::uint8_t>(20)));
    // A 4x4 L needs 16 bytes; a buffer of 20 is refused by Eval's exact-buffer rule, while the
    // next line admits the exactly sized storage.
    EXPECT_FALSE(ps::simd_layout_admits(longer, eval(256), m("L")));
    EXPECT_TRUE(ps::simd_layout_admits(storage(0, 4, 4), eval(256), m("L")));
}

// The output size defaults to 5x5 so rows only name it when testing an empty output.
PipelineOp transform_op(std::uint8_t method, std::uint8_t filter, std::vector<double> k, std::uint32_t w = 5,
                     std::uint32_t h = 5) {
    PipelineOp::Transform t;
    t.method = method;
    t.filter = filter;
    t.width = w;
    t.height = h;
    t.coefficients = std::make_shared<const std::vector<double>>(std::move(k));
    return t;
}

TEST(SimdAdmission, GeometryKeys) {
    // Six coefficients form the identity affine map; the rows change the filter, mode, count and
    // finiteness around it.
    const std::vector<double> affine = {1, 0, 0, 0, 1, 0};
    // Twelve values are one mesh element according to the row name; the 13-value row is refused.
    std::vector<double> mesh(12, 1.0);
    std::vector<double> bad_mesh = mesh;
    bad_mesh[5] = NaN;
    // The Crop fields are left, top, right and bottom: {1, 1, 6, 4} fits a 6x4 image, {1, 1, 7, 4}
    // goes past the right edge, and {2, 1, 2, 4} has no width. Offset needs 16 bytes unless the
    // storage is 16-bit grey or empty. Perspective coefficients are not checked, so a NaN there
    // still passes.
    check({
        {"Crop inside", storage(2, 6, 4), m("RGB"), PipelineOp::Crop{1, 1, 6, 4}, true},
        {"Crop past the right edge", storage(2, 6, 4), m("RGB"), PipelineOp::Crop{1, 1, 7, 4}, false},
        {"Crop of no width", storage(2, 6, 4), m("RGB"), PipelineOp::Crop{2, 1, 2, 4}, false},
        {"Crop of 16-bit grey", storage(4, 6, 4), m("I;16"), PipelineOp::Crop{0, 0, 3, 3}, true},
        {"Crop of 16-bit RGB", storage(6, 6, 4), std::nullopt, PipelineOp::Crop{0, 0, 3, 3}, false},
        {"CropBorder of an empty image", storage(3, 0, 0), m("F"), PipelineOp::CropBorder{3}, true},
        {"CropBorder of 16-bit grey", storage(4, 6, 4), std::nullopt, PipelineOp::CropBorder{1}, false},
        {"Expand by 2", storage(1, 6, 4), m("PA"), PipelineOp::Expand{2, 0}, true},
        {"Expand by -1", storage(1, 6, 4), m("PA"), PipelineOp::Expand{-1, 0}, false},
        {"Expand of I (no chops layout)", storage(3, 6, 4), m("I"), PipelineOp::Expand{1, 0}, false},
        {"Transpose of an empty copy layout", storage(0, 0, 3), m("L"), PipelineOp::Transpose{2}, true},
        {"Transpose of an empty 16-bit grey", storage(4, 0, 3), std::nullopt, PipelineOp::Transpose{2}, false},
        {"Flip of 16-bit grey", storage(4, 3, 3), m("I;16L"), PipelineOp::Flip{}, true},
        {"Mirror of an empty image", storage(0, 0, 3), m("L"), PipelineOp::Mirror{}, false},
        {"Offset of 2x2 L: 4 bytes", storage(0, 2, 2), m("L"), PipelineOp::Offset{1, 1}, false},
        {"Offset of 2x2 RGBA: 16 bytes", storage(3, 2, 2), m("RGBA"), PipelineOp::Offset{1, 1}, true},
        {"Offset of 16-bit grey", storage(4, 2, 2), std::nullopt, PipelineOp::Offset{1, 1}, true},
        {"Offset of an empty L", storage(0, 0, 2), m("L"), PipelineOp::Offset{1, 1}, true},
        {"Duplicate of F", storage(3, 2, 2), m("F"), PipelineOp::Duplicate{}, true},
        {"Duplicate of an empty image", storage(3, 0, 2), m("F"), PipelineOp::Duplicate{}, false},
        {"affine nearest", storage(2, 6, 4), m("RGB"), transform_op(0, 0, affine), true},
        {"affine bilinear on CMYK", storage(3, 6, 4), m("CMYK"), transform_op(0, 1, affine), true},
        {"affine bilinear on P", storage(0, 6, 4), m("P"), transform_op(0, 1, affine), false},
        {"affine bicubic", storage(2, 6, 4), m("RGB"), transform_op(0, 2, affine), false},
        {"affine of 16-bit grey, any filter", storage(4, 6, 4), m("I;16B"), transform_op(0, 3, affine), true},
        {"affine of unnamed 16-bit grey", storage(4, 6, 4), std::nullopt, transform_op(0, 0, affine), false},
        {"affine with 5 values", storage(2, 6, 4), m("RGB"), transform_op(0, 0, {1, 0, 0, 0, 1}), false},
        {"affine with an infinite value", storage(2, 6, 4), m("RGB"), transform_op(0, 0, {1, 0, Inf, 0, 1, 0}), false},
        {"affine to no width", storage(2, 6, 4), m("RGB"), transform_op(0, 0, affine, 0, 5), false},
        {"perspective nearest, values not examined", storage(2, 6, 4), m("RGB"),
         transform_op(1, 0, {NaN, 0, 0, 0, 1, 0, 0, 0}), true},
        {"quad bilinear", storage(2, 6, 4), m("RGB"), transform_op(2, 1, std::vector<double>(8, 1.0)), false},
        {"mesh of one element", storage(2, 6, 4), m("RGB"), transform_op(3, 0, mesh), true},
        {"mesh with NaN", storage(2, 6, 4), m("RGB"), transform_op(3, 0, bad_mesh), false},
        {"mesh of 13 values", storage(2, 6, 4), m("RGB"), transform_op(3, 0, std::vector<double>(13, 1.0)), false},
    });
}

TEST(SimdAdmission, CompositingKeys) {
    // An L mask of any shown size is accepted with an RGB operand; an LA mask is accepted through
    // its alpha, and an HSV operand is refused.
    PipelineOp composite = PipelineOp::CompositeModule{0, image_of("RGB", 3, 4), image_of("L", 6, 4)};
    PipelineOp composite_alpha = PipelineOp::CompositeModule{1, image_of("RGB", 3, 4), image_of("LA", 6, 4)};
    PipelineOp composite_other_mode = PipelineOp::CompositeModule{0, image_of("HSV", 3, 4), image_of("L", 6, 4)};
    PipelineOp alpha = PipelineOp::AlphaComposite{0, 0, 0, 0, image_of("RGBA", 4, 2)};
    // The second field set to 1 moves the composite away from the origin, which the rule refuses.
    PipelineOp alpha_moved = PipelineOp::AlphaComposite{0, 1, 0, 0, image_of("RGBA", 4, 2)};
    PipelineOp rgba_onto_rgb = PipelineOp::Paste{};
    auto& p = rgba_onto_rgb.as<PipelineOp::Paste>();
    p.source = image_of("RGBA", 3, 2);
    p.width = 3;
    p.height = 2;
    // x = 5 places the paste outside a 4-wide storage; the row shows that the position is not
    // checked when RGBA is pasted onto RGB.
    p.x = 5;
    PipelineOp masked_rgba_onto_rgb = rgba_onto_rgb;
    masked_rgba_onto_rgb.as<PipelineOp::Paste>().mask = image_of("L", 3, 2);
    PipelineOp lut = PipelineOp::Color3DLut{};
    auto& l = lut.as<PipelineOp::Color3DLut>();
    // The chained assignment sets all three sizes to 2, so the table needs 2 x 2 x 2 x 3 = 24
    // values; the 23-value copy is refused.
    l.size1 = l.size2 = l.size3 = 2;
    l.channels = 3;
    l.table = std::make_shared<const std::vector<double>>(24);
    PipelineOp lut_short = lut;
    lut_short.as<PipelineOp::Color3DLut>().table = std::make_shared<const std::vector<double>>(23);
    PipelineOp lut_66 = lut;
    // 66 points along one axis is refused even though the table length is not recomputed for it.
    lut_66.as<PipelineOp::Color3DLut>().size3 = 66;
    // The two PutData operations differ only in the source pixel code, which must match the
    // storage: RGB on RGB passes, L on RGB does not.
    PipelineOp put_rgb = PipelineOp::PutData{PixelMode::RGB, {}};
    PipelineOp put_l = PipelineOp::PutData{PixelMode::L, {}};
    check({
        {"composite with an L mask", storage(2, 6, 4), m("RGB"), composite, true},
        {"composite with an LA mask's alpha", storage(2, 6, 4), m("RGB"), composite_alpha, true},
        {"composite of another mode", storage(2, 6, 4), m("RGB"), composite_other_mode, false},
        {"alpha composite in place", storage(3, 4, 2), m("RGBA"), alpha, true},
        {"alpha composite moved", storage(3, 4, 2), m("RGBA"), alpha_moved, false},
        {"alpha composite of 7 pixels", storage(3, 7, 1), std::nullopt, PipelineOp::AlphaComposite{0, 0, 0, 0, image_of("RGBA", 7, 1)}, false},
        {"RGBA onto RGB, wherever it lands", storage(2, 4, 4), m("RGB"), rgba_onto_rgb, true},
        {"RGBA onto RGB with a mask", storage(2, 4, 4), m("RGB"), masked_rgba_onto_rgb, false},
        {"3D table 2x2x2 on RGB", storage(2, 4, 2), std::nullopt, lut, true},
        {"3D table on 7 pixels", storage(2, 7, 1), std::nullopt, lut, false},
        {"3D table of the wrong length", storage(2, 4, 2), std::nullopt, lut_short, false},
        {"3D table of 66 points", storage(2, 4, 2), std::nullopt, lut_66, false},
        {"3D table under another mode", storage(2, 4, 2), m("HSV"), lut, false},
        {"put RGB data on RGB", storage(2, 4, 2), m("RGB"), put_rgb, true},
        {"put L data on RGB", storage(2, 4, 2), m("RGB"), put_l, false},
        {"put RGB data on 16-bit RGB", storage(6, 4, 2), std::nullopt, put_rgb, false},
        {"colorize L", storage(0, 4, 2), m("L"), PipelineOp::Colorize{}, true},
        {"colorize P", storage(0, 4, 2), m("P"), PipelineOp::Colorize{}, false},
        {"remap P", storage(0, 4, 2), m("P"), PipelineOp::RemapPalette{std::make_shared<const std::vector<std::uint8_t>>(256)}, true},
        {"remap with 257 entries", storage(0, 4, 2), m("P"), PipelineOp::RemapPalette{std::make_shared<const std::vector<std::uint8_t>>(257)}, false},
    });
}

// An image whose mode and size cannot be read (undecodable bytes, no header):
// every rule that asks for them refuses instead of failing.
vellum::pipeline::ImageRef unreadable() {
    // The record has default image info and two encoded bytes, so the mode and size cannot be read
    // from it.
    vellum::image::Image::Source s;
    s.source = std::make_shared<const vellum::image::SourceRecord>(
        vellum::image::ImageInfo{}, std::make_shared<const vellum::image::EncodedBytes>(vellum::image::Bytes{0xFF, 0xD8}));
    return std::make_shared<const vellum::image::Image>(vellum::image::Image(std::move(s)));
}

TEST(SimdAdmission, UnreadableSecondImagesAreRefusals) {
    const auto bad = unreadable();
    // The rows below mean something only if the mode really cannot be read, so the test stops here
    // if it can.
    ASSERT_FALSE(bad->mode());
    PipelineOp mul = PipelineOp::Multiply{bad};
    PipelineOp blend = PipelineOp::BlendModule{0.5, bad};
    PipelineOp comp = PipelineOp::CompositeModule{0, image_of("RGB", 4, 4), bad};
    PipelineOp auto_c = PipelineOp::Autocontrast{0.0, bad};
    PipelineOp paste = PipelineOp::Paste{};
    paste.as<PipelineOp::Paste>().source = bad;
    paste.as<PipelineOp::Paste>().width = 4;
    paste.as<PipelineOp::Paste>().height = 4;
    // Each rule that reads a second image's mode or size refuses instead of failing, whatever the
    // role of that image: operand, mask, paste source or merge band.
    check({
        {"chops operand", storage(2, 4, 4), m("RGB"), mul, false},
        {"blend operand", storage(2, 4, 4), m("RGB"), blend, false},
        {"composite mask", storage(2, 4, 4), m("RGB"), comp, false},
        {"autocontrast mask", storage(2, 4, 4), m("RGB"), auto_c, false},
        {"paste source", storage(2, 4, 4), m("RGB"), paste, false},
        {"merge band", storage(0, 4, 4), m("L"), merge(ConvertMode::L, "L", {bad}), false},
    });
    // The walk refuses the operation too, and cannot follow a composite into it.
    EXPECT_FALSE(ps::shape_admits({4, 4, 2}, mul, m("RGB")));
    // With both images unreadable the walk cannot work out the composite's output shape, so it
    // gives no forecast.
    EXPECT_FALSE(ps::shape_after_op({4, 4, 2}, PipelineOp::CompositeModule{0, bad, bad}));
}

// The registry refuses keys whose vector adapter has not landed, whatever the rule says.
TEST(SimdAdmission, RegistryDecidesFirst) {
    // The layout rule alone admits Flip on this storage.
    EXPECT_TRUE(ps::simd_layout_admits(storage(0, 8, 2), PipelineOp::Flip{}, m("L")));
    // The registry's per-key answer must be available here, since the next check compares against
    // it.
    const auto flip = vellum::compute::registry::simd_supports(PipelineOp::Flip{});
    ASSERT_TRUE(flip);
    // simd_supports_for_image gives the registry's answer for Flip even though the layout rule
    // admits it.
    EXPECT_EQ(ps::simd_supports_for_image(storage(0, 8, 2), PipelineOp::Flip{}, m("L")), *flip);
    // Invert on HSV is refused: at least one of the registry or the layout rule says no.
    EXPECT_FALSE(ps::simd_supports_for_image(storage(2, 8, 2), PipelineOp::Invert{}, m("HSV")));
}

}  // namespace
