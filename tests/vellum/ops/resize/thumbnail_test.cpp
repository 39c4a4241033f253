// Thumbnail: reduce step, region resize of the reduced image, and layouts.
#include <gtest/gtest.h>

#include <random>

#include "test_images.hpp"
#include "vellum/ops/reduce.hpp"
#include "vellum/ops/resize/float_resize.hpp"
#include "vellum/ops/thumbnail.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace {

using namespace resize_test;
using vellum::ops::vlm_resize::ResampleFilter;
using vellum::error::VlmError;

// This is the numeric filter code `execute_thumbnail` takes. In ErrorsAndFloatModes, code 1 is
// checked against Bilinear and 3 against Lanczos.
constexpr std::uint8_t BICUBIC = 2;

TEST(Thumbnail, ReducesThenResizesTheSourceExtent) {
    std::mt19937 rng(41);
    struct Case {
        std::uint32_t w, h, tw, th, fx, fy;
    } cases[] = {{1000, 800, 100, 80, 5, 5}, {1001, 800, 100, 80, 5, 5}, {640, 90, 60, 80, 5, 1}};
    for (const Case& c : cases) {
        const DynamicImage src = image8(c.w, c.h, 3, random_bytes(rng, std::size_t{c.w} * c.h * 3, 3, false));
        // The target is clamped to the source size, matching the clamp `execute_thumbnail` applies
        // before choosing a factor.
        EXPECT_EQ(vellum::ops::thumbnail::reduce_factor(c.w, std::min(c.w, c.tw)), c.fx);
        EXPECT_EQ(vellum::ops::thumbnail::reduce_factor(c.h, std::min(c.h, c.th)), c.fy);
        const auto got = vellum::ops::thumbnail::execute_thumbnail(src, BICUBIC, c.tw, c.th, "RGB");
        ASSERT_TRUE(got);
        const auto reduced = vellum::ops::reduce::execute_reduce(src, c.fx, c.fy, "RGB");
        // The expectation is built by hand: reduce by (fx, fy), then resize only the box w/fx by
        // h/fy of the reduced image. For 1001 columns the box is 200.2 wide, so the last reduced
        // column is only partly used.
        const auto want = vellum::ops::vlm_resize::vlm_resize_boxed(*reduced, std::min(c.w, c.tw), std::min(c.h, c.th),
                                                       ResampleFilter::Bicubic, "RGB", 0, 0, double(c.w) / c.fx,
                                                       double(c.h) / c.fy);
        EXPECT_EQ(*got, *want) << c.w << "x" << c.h;
    }
    // 1001 columns reduce to 201, of which the box covers 200.2.
    EXPECT_EQ(vellum::ops::reduce::execute_reduce(image8(1001, 10, 1, std::vector<std::uint8_t>(10010)), 5, 5, std::nullopt)
                  ->width(),
              201u);
}

TEST(Thumbnail, NoReduceStepCases) {
    std::mt19937 rng(42);
    const DynamicImage rgb = image8(1000, 1000, 3, random_bytes(rng, 3000000, 3, false));
    // Factor trunc(1000 / 300 * 0.5) = 1: only the resize runs.
    EXPECT_EQ(*vellum::ops::thumbnail::execute_thumbnail(rgb, BICUBIC, 300, 300, std::nullopt),
              *vellum::ops::vlm_resize::vlm_resize(rgb, 300, 300, ResampleFilter::Bicubic, std::nullopt));
    // A target larger than the source keeps the size.
    const DynamicImage small = image8(40, 30, 1, random_bytes(rng, 1200, 1, false));
    // Equality with `small` shows the image comes back unchanged rather than enlarged.
    EXPECT_EQ(*vellum::ops::thumbnail::execute_thumbnail(small, BICUBIC, 400, 300, "L"), small);
    // RGBA and LA never reduce.
    const DynamicImage rgba = image8(400, 400, 4, random_bytes(rng, 640000, 4, true));
    EXPECT_EQ(*vellum::ops::thumbnail::execute_thumbnail(rgba, BICUBIC, 50, 50, "RGBA"),
              *vellum::ops::vlm_resize::vlm_resize(rgba, 50, 50, ResampleFilter::Bicubic, "RGBA"));
    // "P" images are resized with Nearest and never reduce.
    const DynamicImage p = image8(400, 400, 1, random_bytes(rng, 160000, 1, false));
    EXPECT_EQ(*vellum::ops::thumbnail::execute_thumbnail(p, BICUBIC, 50, 50, "P"),
              *vellum::ops::vlm_resize::vlm_resize(p, 50, 50, ResampleFilter::Nearest, "P"));
}

TEST(Thumbnail, ErrorsAndFloatModes) {
    const DynamicImage img = image8(10, 10, 1, std::vector<std::uint8_t>(100, 3));
    // A zero side is rejected with a value error rather than giving an empty image.
    EXPECT_EQ(vellum::ops::thumbnail::execute_thumbnail(img, BICUBIC, 0, 5, std::nullopt).error(),
              VlmError::value_error("thumbnail size must be > 0"));
    // "F": reduce by averaging floats, then the boxed float resize.
    std::vector<float> f(400 * 100);
    // Each row is the ramp 0, 0.5, ... 199.5 across the columns, so averaging and resampling move
    // real values.
    for (std::size_t i = 0; i < f.size(); ++i) f[i] = float(i % 400) * 0.5f;
    const DynamicImage fimg = words_image(400, 100, f);
    const auto got = vellum::ops::thumbnail::execute_thumbnail(fimg, 1, 40, 10, "F");
    ASSERT_TRUE(got);
    // The reduced image is 80 x 20, which is 400/5 by 100/5. The resize below then covers that
    // whole extent as its box.
    const auto red = vellum::ops::reduce::reduce_f_thumbnail(fimg, 80, 20, 5, 5);
    EXPECT_EQ(*got, *vellum::ops::vlm_resize::vlm_resize_boxed(*red, 40, 10, ResampleFilter::Bilinear, "F", 0, 0, 80, 20));
    // "I": integer reduce, then the boxed integer resize.
    std::vector<std::int32_t> iv(400 * 100);
    // Values run from -20000000 up to 19079023 (i = 39999), so both signs are averaged.
    for (std::size_t i = 0; i < iv.size(); ++i) iv[i] = std::int32_t(i * 977) - 20000000;
    const DynamicImage iimg = words_image(400, 100, iv);
    const auto gi = vellum::ops::thumbnail::execute_thumbnail(iimg, 3, 40, 10, "I");
    const auto ri = vellum::ops::reduce::reduce_i_thumbnail(iimg, 80, 20, 5, 5);
    EXPECT_EQ(*gi, *vellum::ops::resize::float_resize::resize_i_boxed(*ri, 40, 10, ResampleFilter::Lanczos, 80, 20));
}

TEST(Thumbnail, HugeReductionBoxesStayBright) {
    // 8200 x 8200 to 1 x 1: one reduce box of 4100 x 4100 pixels (over 2^24).
    const DynamicImage white = image8(8200, 8200, 1, std::vector<std::uint8_t>(8200ull * 8200, 200));
    const auto t = vellum::ops::thumbnail::execute_thumbnail(white, BICUBIC, 1, 1, "L");
    ASSERT_TRUE(t);
    EXPECT_EQ(bytes_of(*t), (std::vector<std::uint8_t>{200}));
}

TEST(Thumbnail, SixteenBitSourcesKeepTheirLayout) {
    // 40000 is above the signed 16-bit range, so a constant output of 40000 shows the samples are
    // read unsigned and the layout is kept.
    std::vector<std::uint16_t> v(200 * 100, 40000);
    const auto t = vellum::ops::thumbnail::execute_thumbnail(DynamicImage(*ImageLuma16::from_raw(200, 100, v)), BICUBIC, 20, 10,
                                                "I;16");
    ASSERT_TRUE(t);
    ASSERT_EQ(t->tag(), DynamicTag::ImageLuma16);
    for (auto s : t->get_if<ImageLuma16>()->as_raw()) EXPECT_EQ(s, 40000);
}

}  // namespace
