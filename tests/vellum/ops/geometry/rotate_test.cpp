// Rotate kernel: the rotation matrix and expanded size, the exact shortcuts, the
// sampling rules per mode (palette, premultiplied alpha, "F", "I", "PA"), the
// serial/parallel agreement and the size limit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vellum/compute/parallel.hpp"
#include "vellum/ops/rotate.hpp"
#include "vellum/ops/transpose.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::error::VlmError;
using vellum::ops::rotate::cpu_rotate;
using vellum::ops::rotate::plan_rotation;
using vellum::ops::rotate::round_15;
using vellum::pipeline::PipelineOp;
using Rot = PipelineOp::Rotate;

using vellum_test::bytes_of;

template <typename B>
DynamicImage from_bytes(std::uint32_t w, std::uint32_t h, std::vector<typename B::Subpixel> v) {
    return DynamicImage(*B::from_raw(w, h, std::move(v)));
}

DynamicImage ramp_rgb(std::uint32_t w, std::uint32_t h) {
    ImageRgb8 b(w, h);
    auto s = b.inner_pixels_mut();
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 7));
    return DynamicImage(std::move(b));
}

DynamicImage rotate(const DynamicImage& img, const Rot& r, const std::optional<std::string>& mode = std::nullopt) {
    auto out = cpu_rotate(img, PipelineOp(r), mode);
    EXPECT_TRUE(out.has_value()) << (out ? "" : out.error().to_string());
    return out ? *out : DynamicImage();
}

TEST(RotateMatrix, RoundsTo15PlacesAndExpands) {
    EXPECT_EQ(round_15(0.7071067811865476), 0.707106781186548);
    EXPECT_EQ(round_15(-0.7071067811865475), -0.707106781186547);
    EXPECT_EQ(round_15(6.123233995736766e-17), 0.0);
    EXPECT_TRUE(std::isinf(round_15(INFINITY)));

    const auto p45 = plan_rotation(100, 100, 45.0, true, std::nullopt, std::nullopt);
    EXPECT_EQ(p45.m.a, 0.707106781186548);
    EXPECT_EQ(p45.m.e, 0.707106781186548);
    EXPECT_EQ(p45.m.b, -0.707106781186547);
    EXPECT_EQ(p45.m.d, 0.707106781186547);
    EXPECT_EQ(p45.width, 142u);
    EXPECT_EQ(p45.height, 142u);

    const auto p90 = plan_rotation(4, 2, 90.0, false, std::pair{2.0, 1.0}, std::nullopt);
    EXPECT_EQ(p90.m.a, 0.0);
    EXPECT_EQ(p90.m.e, 0.0);
    EXPECT_EQ(p90.m.b, -1.0);
    EXPECT_EQ(p90.m.d, 1.0);
    EXPECT_EQ(p90.m.c, 3.0);
    EXPECT_EQ(p90.m.f, -1.0);
    EXPECT_EQ(p90.width, 4u);
}

TEST(RotateKernel, ExpandedFortyFiveDegreesKeepsTheCentre) {
    ImageLuma8 b(100, 100);
    b.put_pixel(50, 50, {{200}});
    const DynamicImage out = rotate(DynamicImage(std::move(b)), Rot{.filter = 0, .expand = true, .angle = 45.0});
    ASSERT_EQ(out.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{142, 142}));
    const auto* l = out.get_if<ImageLuma8>();
    ASSERT_NE(l, nullptr);
    // The marked pixel lands at the centre, and the corners are outside the turned square.
    int hits = 0;
    for (std::uint32_t y = 69; y <= 72; ++y)
        for (std::uint32_t x = 69; x <= 72; ++x) hits += l->get_pixel(x, y).data[0] == 200;
    EXPECT_GE(hits, 1);
    EXPECT_EQ(l->get_pixel(0, 0).data[0], 0);
    EXPECT_EQ(l->get_pixel(141, 141).data[0], 0);
}

TEST(RotateKernel, PlainShortcuts) {
    const DynamicImage img = ramp_rgb(4, 2);
    // Angle 0: a copy, even with expand and an interpolating filter.
    EXPECT_EQ(rotate(img, Rot{.filter = 2, .expand = true, .angle = 0.0}), img);
    // 90 with expand: the counter-clockwise quarter turn.
    const DynamicImage ccw = *vellum::ops::transpose::transpose_image(img, 2);
    EXPECT_EQ(rotate(img, Rot{.filter = 1, .expand = true, .angle = 90.0}), ccw);
    EXPECT_EQ(rotate(img, Rot{.expand = true, .angle = 270.0}), *vellum::ops::transpose::transpose_image(img, 4));
    EXPECT_EQ(rotate(img, Rot{.angle = 180.0}), img.rotate180());
    EXPECT_EQ(rotate(img, Rot{.angle = -180.0}), img.rotate180());

    // 90 without expand on 4 x 2: the middle 2 x 2 holds the turned pixels.
    const DynamicImage kept = rotate(img, Rot{.filter = 2, .fill = 0x00030201u, .angle = 90.0});
    ASSERT_EQ(kept.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{4, 2}));
    const auto* k = kept.get_if<ImageRgb8>();
    const auto* c = ccw.get_if<ImageRgb8>();  // 2 x 4
    for (std::uint32_t y = 0; y < 2; ++y) {
        for (std::uint32_t x : {0u, 3u}) EXPECT_EQ(k->get_pixel(x, y).data, (std::array<std::uint8_t, 3>{1, 2, 3}));
        for (std::uint32_t x = 1; x <= 2; ++x) EXPECT_EQ(k->get_pixel(x, y).data, c->get_pixel(x - 1, y + 1).data);
    }
}

TEST(RotateKernel, QuarterTurnShortcutMatchesNearestSampling) {
    // Giving the default centre explicitly disables the shortcut; the nearest
    // rule must then place the pixels exactly as the shortcut does.
    for (auto [w, h] : {std::pair{4u, 2u}, std::pair{5u, 8u}, std::pair{7u, 7u}, std::pair{6u, 3u}})
        for (double angle : {90.0, 270.0}) {
            ImageRgba16 wide(w, h);
            for (std::size_t i = 0; i < wide.inner_pixels().size(); ++i)
                wide.inner_pixels_mut()[i] = static_cast<std::uint16_t>(i * 4099);
            for (const DynamicImage& img : {ramp_rgb(w, h), DynamicImage(std::move(wide))}) {
                const Rot plain{.fill = 0x00090807u, .angle = angle};
                Rot centred = plain;
                centred.center = std::pair{w / 2.0, h / 2.0};
                const DynamicImage a = rotate(img, plain), b = rotate(img, centred);
                EXPECT_EQ(a.tag(), img.tag());
                EXPECT_EQ(a, b) << w << "x" << h << " " << angle << " " << tag_name(img.tag());
            }
        }
}

TEST(RotateKernel, CentreOrTranslationAlwaysSamples) {
    // RGBA with bilinear goes through premultiplication: 200 at alpha 100 comes back 198.
    const DynamicImage rgba = from_bytes<ImageRgba8>(2, 1, {200, 200, 200, 100, 200, 200, 200, 100});
    Rot r{.filter = 1, .angle = 0.0};
    r.center = std::pair{1.0, 0.5};
    EXPECT_EQ(bytes_of(rotate(rgba, r, "RGBA")), (std::vector<std::uint8_t>{198, 198, 198, 100, 198, 198, 198, 100}));
    // The same bytes as "RGBa" are interpolated channel by channel, unchanged.
    EXPECT_EQ(rotate(rgba, r, "RGBa"), rgba);
    // A plain zero angle is a copy, premultiplication or not.
    EXPECT_EQ(rotate(rgba, Rot{.filter = 1, .angle = 0.0}, "RGBA"), rgba);
}

TEST(RotateKernel, PaletteAlphaSamplesWithoutTheHalfPixelShift) {
    // "PA" positions are not shifted by half a pixel and not premultiplied: the
    // first output centre (0.5) lies half-way between the first two pixels.
    const DynamicImage pa = from_bytes<ImageLumaA8>(2, 1, {10, 255, 20, 128});
    Rot r{.filter = 1, .fill = 0x04030201u, .angle = 0.0};
    r.center = std::pair{1.0, 0.5};
    EXPECT_EQ(bytes_of(rotate(pa, r, "PA")), (std::vector<std::uint8_t>{15, 191, 20, 128}));
    // Unmapped "PA" pixels take (c0, c3).
    r.translate = std::pair{1.0, 0.0};
    EXPECT_EQ(bytes_of(rotate(pa, r, "PA")), (std::vector<std::uint8_t>{1, 4, 15, 191}));
}

TEST(RotateKernel, PaletteImagesAreNeverInterpolated) {
    const DynamicImage p =
        from_bytes<ImageLuma8>(4, 4, {10, 20, 30, 40, 50, 60, 70, 80, 90, 10, 20, 30, 40, 50, 60, 70});
    Rot r{.filter = 2, .fill = 7u, .angle = 45.0};
    for (const char* mode : {"P", "1"}) {
        const auto out = bytes_of(rotate(p, r, mode));
        for (std::uint8_t v : out) EXPECT_TRUE(v == 7 || (v % 10 == 0 && v >= 10 && v <= 90)) << int(v);
        EXPECT_NE(std::count(out.begin(), out.end(), 7), 0);
    }
    // The same image as "L" is interpolated: some value is new.
    const auto l = bytes_of(rotate(p, r, "L"));
    EXPECT_TRUE(std::any_of(l.begin(), l.end(), [](std::uint8_t v) { return v != 7 && v % 10 != 0; }));
}

TEST(RotateKernel, FloatAndIntegerModesInterpolateValues) {
    // A translation of half a pixel samples half-way between neighbouring columns.
    Rot r{.filter = 1, .angle = 0.0};
    r.translate = std::pair{0.5, 0.0};
    std::vector<std::uint8_t> fb(8);
    const float fv[2] = {0.25f, 0.75f};
    std::memcpy(fb.data(), fv, 8);
    const auto f = bytes_of(rotate(from_bytes<ImageRgba8>(2, 1, fb), r, "F"));
    float got[2];
    std::memcpy(got, f.data(), 8);
    EXPECT_EQ(got[1], 0.5f);
    EXPECT_EQ(got[0], 0.25f);

    std::vector<std::uint8_t> ib(16);
    const std::int32_t iv[4] = {1, 4, -1, -4};
    std::memcpy(ib.data(), iv, 16);
    const auto i = bytes_of(rotate(from_bytes<ImageRgba8>(2, 2, ib), r, "I"));
    std::int32_t gi[4];
    std::memcpy(gi, i.data(), 16);
    EXPECT_EQ(gi[1], 2);   // 2.5 truncated
    EXPECT_EQ(gi[3], -2);  // -2.5 truncated toward zero
    // Extreme integers: the wrapping difference keeps the result defined.
    const std::int32_t ext[4] = {INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX};
    std::memcpy(ib.data(), ext, 16);
    r.filter = 2;
    EXPECT_TRUE(cpu_rotate(from_bytes<ImageRgba8>(2, 2, ib), PipelineOp(r), "I"));
}

TEST(RotateKernel, ParallelRowsEqualSerialRows) {
    const DynamicImage img = ramp_rgb(640, 480);  // 307,200 output pixels
    for (std::uint8_t filter : {0, 1, 2}) {
        const Rot r{.filter = filter, .fill = 0x00ff00ffu, .angle = 30.0};
        const DynamicImage parallel = rotate(img, r);
        DynamicImage serial;
        // Inside a pool task the kernel's own loop runs inline on this thread.
        vellum::compute::parallel::parallel_for(0, 1, 1, [&](std::size_t, std::size_t) { serial = rotate(img, r); });
        EXPECT_EQ(parallel, serial) << int(filter);
    }
}

TEST(RotateKernel, LimitsAndDefinedBehaviour) {
    // A 1 x 200000 strip turned by 45 degrees with expand would need about
    // 141422 x 141422 pixels: refused before allocation.
    const DynamicImage strip(ImageLuma8(1, 200000));
    auto big = cpu_rotate(strip, PipelineOp(Rot{.expand = true, .angle = 45.0}), std::nullopt);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind(), VlmError::Kind::DimensionError);
    // Huge centres and NaN angles give defined results, not crashes.
    const DynamicImage img = ramp_rgb(8, 8);
    Rot far{.fill = 0x00050505u, .angle = 10.0};
    far.center = std::pair{1e300, -1e300};
    for (std::uint8_t f : {0, 1, 2}) {
        far.filter = f;
        const auto out = bytes_of(rotate(img, far));
        EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t v) { return v == 5; })) << int(f);
    }
    EXPECT_TRUE(cpu_rotate(img, PipelineOp(Rot{.filter = 1, .angle = NAN}), std::nullopt));
    EXPECT_FALSE(cpu_rotate(img, PipelineOp(Rot{.expand = true, .angle = NAN}), std::nullopt));
    EXPECT_EQ(cpu_rotate(img, PipelineOp(PipelineOp::Flip{}), std::nullopt).error(),
              VlmError::value_error("expected Rotate op"));
}

TEST(RotateKernel, SixteenBitAndFloatLayoutsKeepTheirLayout) {
    ImageLuma16 b(4, 4);
    for (auto& s : b.inner_pixels_mut()) s = 40000;
    const DynamicImage img(std::move(b));
    for (std::uint8_t f : {0, 1, 2}) {
        Rot r{.filter = f, .angle = 0.0};
        r.center = std::pair{2.0, 2.0};
        EXPECT_EQ(rotate(img, r), img) << int(f);  // identity keeps 16-bit values
        const DynamicImage turned = rotate(img, Rot{.filter = f, .fill = 0x0201u, .angle = 45.0});
        ASSERT_EQ(turned.tag(), DynamicTag::ImageLuma16);
        const auto* t = turned.get_if<ImageLuma16>();
        EXPECT_EQ(t->get_pixel(0, 0).data[0], 0x0201);
        EXPECT_EQ(t->get_pixel(2, 2).data[0], 40000);
    }
    const DynamicImage fl(ImageRgb32F::from_pixel(3, 3, {{0.5f, -2.0f, 7.25f}}));
    const DynamicImage ft = rotate(fl, Rot{.filter = 1, .angle = 33.0});
    ASSERT_EQ(ft.tag(), DynamicTag::ImageRgb32F);
    EXPECT_EQ(ft.get_if<ImageRgb32F>()->get_pixel(1, 1).data, (std::array<float, 3>{0.5f, -2.0f, 7.25f}));
}

}  // namespace
