// Transform kernel: identity maps, half-pixel sampling, the alpha and mode rules,
// clipping, perspective denominators, quads, the mesh overlap and fill rules,
// the float and 16-bit paths, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "vellum/compute/parallel.hpp"
#include "vellum/ops/transform.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::error::VlmError;
using vellum::ops::transform::cpu_transform;
using vellum::pipeline::PipelineOp;
using Tr = PipelineOp::Transform;

using vellum_test::bytes_of;

template <typename B>
DynamicImage from_samples(std::uint32_t w, std::uint32_t h, std::vector<typename B::Subpixel> v) {
    return DynamicImage(*B::from_raw(w, h, std::move(v)));
}

DynamicImage floats(std::uint32_t w, std::uint32_t h, const std::vector<float>& v) {
    std::vector<std::uint8_t> b(v.size() * 4);
    std::memcpy(b.data(), v.data(), b.size());
    return from_samples<ImageRgba8>(w, h, b);
}

std::vector<float> floats_of(const DynamicImage& img) {
    auto b = img.as_bytes();
    std::vector<float> v(b.size() / 4);
    std::memcpy(v.data(), b.data(), b.size());
    return v;
}

Tr op(std::uint8_t method, std::uint8_t filter, std::uint32_t w, std::uint32_t h, std::vector<double> c,
      std::uint32_t fill = 0, bool clear = false) {
    Tr t;
    t.method = method;
    t.filter = filter;
    t.option = 1;
    t.fill = fill;
    t.clear = clear;
    t.width = w;
    t.height = h;
    t.coefficients = std::make_shared<const std::vector<double>>(std::move(c));
    return t;
}

DynamicImage run(const DynamicImage& img, const Tr& t, const std::optional<std::string>& mode = std::nullopt) {
    auto r = cpu_transform(img, PipelineOp(t), mode);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().to_string());
    return r ? *r : DynamicImage();
}

const std::vector<double> IDENTITY = {1, 0, 0, 0, 1, 0};

DynamicImage pattern_rgb(std::uint32_t w, std::uint32_t h) {
    ImageRgb8 b(w, h);
    auto s = b.inner_pixels_mut();
    for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<std::uint8_t>(i * 53 + (i >> 5));
    return DynamicImage(std::move(b));
}

TEST(TransformKernel, IdentityAffine) {
    const DynamicImage rgb = pattern_rgb(7, 5);
    const DynamicImage l = from_samples<ImageLuma8>(3, 2, {0, 9, 99, 100, 200, 255});
    for (std::uint8_t f : {0, 1, 2}) {
        EXPECT_EQ(run(rgb, op(0, f, 7, 5, IDENTITY)), rgb) << int(f);
        EXPECT_EQ(run(l, op(0, f, 3, 2, IDENTITY)), l) << int(f);
    }
    const DynamicImage rgba = from_samples<ImageRgba8>(2, 1, {200, 200, 200, 100, 10, 20, 30, 255});
    EXPECT_EQ(run(rgba, op(0, 0, 2, 1, IDENTITY), "RGBA"), rgba);
    // Interpolation goes through premultiplied alpha: 200 at alpha 100 comes back 198.
    EXPECT_EQ(bytes_of(run(rgba, op(0, 1, 2, 1, IDENTITY), "RGBA")),
              (std::vector<std::uint8_t>{198, 198, 198, 100, 10, 20, 30, 255}));
    EXPECT_EQ(run(rgba, op(0, 2, 2, 1, IDENTITY), "RGBa"), rgba);
    // Other layouts keep their samples exactly.
    const DynamicImage rgb16(ImageRgb16::from_pixel(3, 3, {{1000, 40000, 65535}}));
    for (std::uint8_t f : {0, 1, 2}) EXPECT_EQ(run(rgb16, op(0, f, 3, 3, IDENTITY)), rgb16);
}

TEST(TransformKernel, HalfPixelRulesOfTheBilinearAffine) {
    const DynamicImage l = from_samples<ImageLuma8>(3, 1, {0, 100, 200});
    // Shift by half a pixel: neighbours average; the first column stays.
    EXPECT_EQ(bytes_of(run(l, op(0, 1, 3, 1, {1, 0, -0.5, 0, 1, 0}, 77))), (std::vector<std::uint8_t>{0, 50, 150}));
    // X = 0.2 at the first pixel: the first column; X = -0.2: the fill.
    EXPECT_EQ(bytes_of(run(l, op(0, 1, 1, 1, {1, 0, -0.3, 0, 1, 0}, 77)))[0], 0);
    EXPECT_EQ(bytes_of(run(l, op(0, 1, 1, 1, {1, 0, -0.7, 0, 1, 0}, 77)))[0], 77);
}

TEST(TransformKernel, BicubicOvershootIsClipped) {
    const DynamicImage l = from_samples<ImageLuma8>(6, 1, {0, 0, 255, 255, 0, 0});
    const auto out = bytes_of(run(l, op(0, 2, 6, 1, {1, 0, -0.25, 0, 1, 0})));
    EXPECT_EQ(out[1], 0);    // -35.86 clipped
    EXPECT_EQ(out[2], 191);  // 191.25 truncated
    EXPECT_EQ(out[3], 255);  // 302.81 clipped
    EXPECT_EQ(out[4], 63);   // 63.75 truncated
}

TEST(TransformKernel, ModeRules) {
    // "I" values are never blended byte by byte: a half-pixel shift takes whole values.
    std::vector<std::uint8_t> ib(8);
    const std::int32_t iv[2] = {0x01020304, -5};
    std::memcpy(ib.data(), iv, 8);
    const DynamicImage i = from_samples<ImageRgba8>(2, 1, ib);
    for (std::uint8_t method : {0, 1, 2}) {
        std::vector<double> c = method == 2 ? std::vector<double>{0.3, 0, 0.3, 1, 2.3, 1, 2.3, 0}
                                            : std::vector<double>{1, 0, 0.3, 0, 1, 0, 0, 0};
        const auto out = bytes_of(run(i, op(method, 1, 2, 1, c), "I"));
        std::int32_t got[2];
        std::memcpy(got, out.data(), 8);
        EXPECT_EQ(got[0], iv[0]) << int(method);
        EXPECT_EQ(got[1], iv[1]) << int(method);
    }
    // Palette images take the nearest index whatever the filter.
    const DynamicImage p = from_samples<ImageLuma8>(2, 1, {3, 9});
    // X = 0.9 and 1.9: nearest keeps 3 and 9; the same bytes as "L" blend to 5.
    EXPECT_EQ(bytes_of(run(p, op(0, 1, 2, 1, {1, 0, 0.4, 0, 1, 0}), "P")), (std::vector<std::uint8_t>{3, 9}));
    EXPECT_EQ(bytes_of(run(p, op(0, 1, 2, 1, {1, 0, 0.4, 0, 1, 0}), "L")), (std::vector<std::uint8_t>{5, 9}));
}

TEST(TransformKernel, FillBytesPerChannelCount) {
    // Shift everything out of the image: every pixel is the fill.
    const std::vector<double> away = {1, 0, 100, 0, 1, 0};
    const std::uint32_t fill = 0x04030201u;
    EXPECT_EQ(bytes_of(run(from_samples<ImageLuma8>(1, 1, {9}), op(0, 1, 1, 1, away, fill))),
              (std::vector<std::uint8_t>{1}));
    EXPECT_EQ(bytes_of(run(from_samples<ImageLumaA8>(1, 1, {9, 9}), op(0, 0, 1, 1, away, fill))),
              (std::vector<std::uint8_t>{1, 2}));
    // With interpolation the fill is written into the premultiplied buffer and
    // un-premultiplied with the rest: 1 at alpha 2 reads back as 127.
    EXPECT_EQ(bytes_of(run(from_samples<ImageLumaA8>(1, 1, {9, 9}), op(0, 1, 1, 1, away, fill))),
              (std::vector<std::uint8_t>{127, 2}));
    EXPECT_EQ(bytes_of(run(from_samples<ImageRgb8>(1, 1, {9, 9, 9}), op(0, 1, 1, 1, away, fill))),
              (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(bytes_of(run(from_samples<ImageRgba8>(1, 1, {9, 9, 9, 9}), op(0, 0, 1, 1, away, fill))),
              (std::vector<std::uint8_t>{1, 2, 3, 4}));
    // A palette fill is the index with opaque alpha.
    Tr pal = op(0, 0, 1, 1, away, fill);
    pal.palette_fill = true;
    pal.palette_index = 42;
    EXPECT_EQ(bytes_of(run(from_samples<ImageLuma8>(1, 1, {9}), pal, "P")), (std::vector<std::uint8_t>{42}));
    // Without the fill flag the outside is zero.
    Tr none = op(0, 0, 1, 1, away, fill);
    none.option = 0;
    EXPECT_EQ(bytes_of(run(from_samples<ImageRgb8>(1, 1, {9, 9, 9}), none)), (std::vector<std::uint8_t>{0, 0, 0}));
}

TEST(TransformKernel, PerspectiveZeroDenominatorGivesFill) {
    const DynamicImage l = from_samples<ImageLuma8>(2, 2, {10, 20, 30, 40});
    // den = 1 - 2u: exactly +0.0 at the first column's centre.
    const auto out = bytes_of(run(l, op(1, 0, 2, 1, {-1, 0, 0, 0, -1, 0, -2, 0}, 99)));
    EXPECT_EQ(out[0], 99);
    EXPECT_EQ(out[1], 10);  // u = 1.5: den = -2, (X, Y) = (0.75, 0.25)
}

TEST(TransformKernel, QuadCoveringTheOutputIsTheIdentity) {
    const DynamicImage rgb = pattern_rgb(6, 4);
    const std::vector<double> corners = {0, 0, 0, 4, 6, 4, 6, 0};  // NW, SW, SE, NE
    for (std::uint8_t f : {0, 1, 2}) EXPECT_EQ(run(rgb, op(2, f, 6, 4, corners)), rgb) << int(f);
    const DynamicImage fl = floats(2, 2, {0.1f, 0.2f, 0.3f, 0.4f});
    EXPECT_EQ(floats_of(run(fl, op(2, 1, 2, 2, {0, 0, 0, 2, 2, 2, 2, 0}), "F")),
              (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST(TransformKernel, MeshRules) {
    const DynamicImage l = from_samples<ImageLuma8>(4, 1, {10, 20, 30, 40});
    // No entries: the fill everywhere.
    EXPECT_EQ(bytes_of(run(l, op(3, 0, 3, 2, {}, 5))), std::vector<std::uint8_t>(6, 5));
    // An entry starting left of the output maps its first visible pixel as the
    // box corner: box x in [-2, 2) over source columns 0..3 (1:1), so the first
    // output pixel reads column 0, not column 2.
    const std::vector<double> shifted = {-2, 0, 2, 1, 0, 0, 0, 1, 4, 1, 4, 0};
    EXPECT_EQ(bytes_of(run(l, op(3, 0, 3, 1, shifted, 5))), (std::vector<std::uint8_t>{10, 20, 5}));
    // x1 <= x0 is ignored; a later overlapping entry wins.
    const std::vector<double> overlap = {
        2, 0, 1, 1, 0, 0, 0, 1, 4, 1, 4, 0,   // ignored
        0, 0, 3, 1, 0, 0, 0, 1, 3, 1, 3, 0,   // columns 0..2
        1, 0, 3, 1, 3, 0, 3, 1, 4, 1, 4, 0,   // columns 1..2 from column 3
    };
    EXPECT_EQ(bytes_of(run(l, op(3, 0, 3, 1, overlap, 5))), (std::vector<std::uint8_t>{10, 40, 40}));
    // Unmapped pixels of an entry: left alone, or zero with fill_none.
    const std::vector<double> outside = {0, 0, 3, 1, 2, 0, 2, 1, 5, 1, 5, 0};  // X = 2.5, 3.5, 4.5
    EXPECT_EQ(bytes_of(run(l, op(3, 0, 3, 1, outside, 5, false))), (std::vector<std::uint8_t>{30, 40, 5}));
    EXPECT_EQ(bytes_of(run(l, op(3, 0, 3, 1, outside, 5, true))), (std::vector<std::uint8_t>{30, 40, 0}));
    // Boxes with huge coordinates are clipped, not overflowed.
    const std::vector<double> huge = {-1e300, -1e300, 1e300, 1e300, 0, 0, 0, 1, 4, 1, 4, 0};
    EXPECT_TRUE(cpu_transform(l, PipelineOp(op(3, 1, 3, 2, huge, 5)), std::nullopt));
}

TEST(TransformKernel, FloatPaths) {
    const DynamicImage fl = floats(2, 1, {0.25f, 0.75f});
    float one_and_half = 1.5f;
    std::uint32_t fill;
    std::memcpy(&fill, &one_and_half, 4);
    // X = 1.0 is half-way between the two columns, exactly 0.5; X = 2.0 and 3.0
    // are outside and keep the fill.
    const auto out = floats_of(run(fl, op(0, 1, 3, 1, {1, 0, 0.5, 0, 1, 0}, fill), "F"));
    EXPECT_EQ(out, (std::vector<float>{0.5f, 1.5f, 1.5f}));
    EXPECT_EQ(floats_of(run(fl, op(0, 1, 3, 1, {1, 0, 0.5, 0, 1, 0}, 0), "F"))[2], 0.0f);
    // X = 1.5 is the second column's centre.
    EXPECT_EQ(floats_of(run(fl, op(0, 1, 1, 1, {1, 0, 1.0, 0, 1, 0}, fill), "F"))[0], 0.75f);
    // Bicubic overshoot stays.
    const DynamicImage step = floats(4, 1, {0, 0, 1, 1});
    const auto cubic = floats_of(run(step, op(0, 2, 4, 1, {1, 0, -0.25, 0, 1, 0}), "F"));
    EXPECT_LT(cubic[1], 0.0f);
    EXPECT_GT(cubic[3], 1.0f);
    // Mesh: a pixel without a source is 0.0 with fill_none.
    const auto mesh = floats_of(run(fl, op(3, 1, 2, 1, {0, 0, 2, 1, 1, 0, 1, 1, 3, 1, 3, 0}, fill, true), "F"));
    EXPECT_EQ(mesh, (std::vector<float>{0.75f, 0.0f}));
    // F needs four-byte storage.
    for (auto [method, text] : {std::pair{0, "F affine transform requires four-byte storage"},
                                std::pair{1, "F projective transform requires four-byte storage"},
                                std::pair{3, "F mesh transform requires four-byte storage"}}) {
        auto r = cpu_transform(from_samples<ImageLuma8>(1, 1, {0}),
                               PipelineOp(op(method, 1, 1, 1, {1, 0, 0, 0, 1, 0, 0, 0})), "F");
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), VlmError::internal_error(text));
    }
    EXPECT_EQ(vellum::ops::transform::sample_transform_f32(std::vector<float>{0.25f, 0.75f}, 2, 1,
                                                           vellum::ops::transform::Filter::Bilinear, 1.0, 0.5),
              0.5f);
}

TEST(TransformKernel, SixteenBitAffine) {
    ImageLuma16 b(4, 4);
    for (std::uint32_t i = 0; i < 16; ++i) b.inner_pixels_mut()[i] = static_cast<std::uint16_t>(1000 * i + 7);
    const DynamicImage img(std::move(b));
    for (std::uint8_t f : {0, 1, 2}) EXPECT_EQ(run(img, op(0, f, 4, 4, IDENTITY)), img) << int(f);
    const DynamicImage scaled = run(img, op(0, 1, 3, 3, {2, 0, 0, 0, 2, 0}, 0x0102));
    ASSERT_EQ(scaled.tag(), DynamicTag::ImageLuma16);
    const auto* s = scaled.get_if<ImageLuma16>();
    EXPECT_EQ(s->get_pixel(1, 1).data[0], img.get_if<ImageLuma16>()->get_pixel(2, 2).data[0]);
    EXPECT_EQ(s->get_pixel(2, 2).data[0], 0x0102);  // source (4, 4) is outside: fill c0 + 256 c1
}

TEST(TransformKernel, ParallelRowsEqualSerialRows) {
    const DynamicImage img = pattern_rgb(600, 500);
    for (std::uint8_t method : {0, 1}) {
        const Tr t = op(method, 1, 600, 500, {0.9, 0.2, 3, -0.1, 1.1, 2, 0.0001, 0.0002}, 0x00123456);
        const DynamicImage parallel = run(img, t);
        DynamicImage serial;
        vellum::compute::parallel::parallel_for(0, 1, 1, [&](std::size_t, std::size_t) { serial = run(img, t); });
        EXPECT_EQ(parallel, serial) << int(method);
    }
}

TEST(TransformKernel, Refusals) {
    const DynamicImage img = pattern_rgb(2, 2);
    auto big = cpu_transform(img, PipelineOp(op(0, 0, 20000, 20000, IDENTITY)), std::nullopt);
    ASSERT_FALSE(big);
    EXPECT_EQ(big.error().kind(), VlmError::Kind::DimensionError);
    EXPECT_EQ(cpu_transform(img, PipelineOp(op(1, 0, 2, 2, IDENTITY)), std::nullopt).error(),
              VlmError::value_error("transform needs 8 coefficients"));
    EXPECT_FALSE(cpu_transform(img, PipelineOp(op(0, 0, 2, 2, {1, 0})), std::nullopt));
    EXPECT_FALSE(cpu_transform(img, PipelineOp(op(9, 0, 2, 2, IDENTITY)), std::nullopt));
    Tr no_coeffs = op(0, 0, 2, 2, {});
    no_coeffs.coefficients.reset();
    EXPECT_FALSE(cpu_transform(img, PipelineOp(no_coeffs), std::nullopt));
    EXPECT_EQ(cpu_transform(img, PipelineOp(PipelineOp::Flip{}), std::nullopt).error(),
              VlmError::value_error("expected Transform op"));
    // Huge and non-finite coefficients are defined: everything is fill.
    const auto out = bytes_of(run(img, op(0, 1, 2, 2, {1e308, 1e308, 1e308, NAN, 1, 0}, 0x00070707)));
    EXPECT_EQ(out, std::vector<std::uint8_t>(12, 7));
}

}  // namespace
