// Crop, border crop, transpose, flip and mirror kernels: index maps against a
// reference written from the method table, identities over every layout, the
// serial/parallel and tiled/per-pixel path agreements, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "vellum/ops/crop.hpp"
#include "vellum/ops/transpose.hpp"

namespace {

using namespace vellum::raster::dynamic;
using vellum::error::VlmError;
using vellum::ops::crop::cpu_crop;
using vellum::ops::crop::cpu_crop_border;
using vellum::ops::transpose::cpu_flip;
using vellum::ops::transpose::cpu_mirror;
using vellum::ops::transpose::cpu_transpose;
using vellum::pipeline::PipelineOp;

// A buffer of layout B whose samples all differ (float layouts: with a NaN
// payload and infinities, so bit-exact moves can be checked).
template <typename B>
DynamicImage make(std::uint32_t w, std::uint32_t h) {
    // Samples are set in storage order, one subpixel at a time.
    B b(w, h);
    auto px = b.inner_pixels_mut();
    for (std::size_t i = 0; i < px.size(); ++i) {
        using S = typename B::Subpixel;
        // Float layouts get i * 0.25, except that sample 1 becomes NaN and sample 2 negative
        // infinity. Any kernel that moves float samples other than bit for bit would then show up
        // in the byte comparison.
        if constexpr (std::is_floating_point_v<S>) {
            px[i] = static_cast<S>(i) * 0.25f;
            if (i == 1) px[i] = std::numeric_limits<float>::quiet_NaN();
            if (i == 2) px[i] = -std::numeric_limits<float>::infinity();
        } else {
            // The value is cast to the subpixel type, so in 8-bit layouts i * 7 + 3 wraps modulo
            // 256.
            px[i] = static_cast<S>(i * 7 + 3);
        }
    }
    return DynamicImage(std::move(b));
}

std::vector<DynamicImage> every_layout(std::uint32_t w, std::uint32_t h) {
    // Ten layouts, covering 8-bit, 16-bit and 32-bit float storage with one to four channels.
    return {make<ImageLuma8>(w, h),   make<ImageLumaA8>(w, h),  make<ImageRgb8>(w, h),
            make<ImageRgba8>(w, h),   make<ImageLuma16>(w, h),  make<ImageLumaA16>(w, h),
            make<ImageRgb16>(w, h),   make<ImageRgba16>(w, h),  make<ImageRgb32F>(w, h),
            make<ImageRgba32F>(w, h)};
}

// Bit-exact equality (NaN payloads included).
void expect_same(const DynamicImage& a, const DynamicImage& b, const char* what) {
    EXPECT_EQ(a.tag(), b.tag()) << what;
    EXPECT_EQ(a.dimensions(), b.dimensions()) << what;
    // Comparing with memcmp rather than float == makes NaN match NaN and tells -0.0 apart from
    // 0.0.
    auto x = a.as_bytes(), y = b.as_bytes();
    EXPECT_TRUE(x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0)
        << what << " in " << tag_name(a.tag());
}

// The method table, pixel by pixel on the stored bytes.
DynamicImage reference_transpose(const DynamicImage& img, int method) {
    const std::uint32_t w = img.width(), h = img.height();
    // Methods 2, 4, 5 and 6 swap width and height; 0, 1 and 3 keep them.
    const bool swap = method == 2 || method == 4 || method == 5 || method == 6;
    const std::uint32_t ow = swap ? h : w, oh = swap ? w : h;
    // px is the byte size of one pixel, the unit copied per step.
    const std::size_t px = std::size_t{img.bytes_per_sample()} * img.channel_count();
    auto src = img.as_bytes();
    std::vector<std::uint8_t> out(std::size_t{ow} * oh * px);
    for (std::uint32_t y = 0; y < oh; ++y)
        for (std::uint32_t x = 0; x < ow; ++x) {
            std::uint32_t sx = 0, sy = 0;
            // Each case maps an output pixel back to its source. For example, with method 2 and w
            // = 5, output (0, 0) reads source (4, 0), the top-right pixel.
            switch (method) {
                case 0: sx = w - 1 - x, sy = y; break;
                case 1: sx = x, sy = h - 1 - y; break;
                case 2: sx = w - 1 - y, sy = x; break;
                case 3: sx = w - 1 - x, sy = h - 1 - y; break;
                case 4: sx = y, sy = h - 1 - x; break;
                case 5: sx = y, sy = x; break;
                case 6: sx = w - 1 - y, sy = h - 1 - x; break;
            }
            std::memcpy(&out[(std::size_t{y} * ow + x) * px], &src[(std::size_t{sy} * w + sx) * px], px);
        }
    // Reassemble in the input's layout by copying the bytes into a fresh buffer.
    return img.visit([&](const auto& b) -> DynamicImage {
        using B = std::remove_cvref_t<decltype(b)>;
        B r(ow, oh);
        std::memcpy(r.inner_pixels_mut().data(), out.data(), out.size());
        return DynamicImage(std::move(r));
    });
}

DynamicImage transpose(const DynamicImage& img, int method) {
    // The method byte is passed through unchecked, so out-of-range values reach the kernel.
    auto r = cpu_transpose(img, PipelineOp(PipelineOp::Transpose{static_cast<std::uint8_t>(method)}), std::nullopt);
    EXPECT_TRUE(r.has_value());
    // On failure a default image is returned after the EXPECT records the error, so later
    // comparisons fail rather than dereferencing an empty result.
    return r ? *r : DynamicImage();
}

TEST(TransposeKernel, EveryMethodFollowsItsIndexMapOnEveryLayout) {
    // A 5 x 3 image is not square, so a swapping method that kept the input's dimensions would
    // fail expect_same.
    for (const DynamicImage& img : every_layout(5, 3))
        for (int m = 0; m <= 6; ++m) expect_same(transpose(img, m), reference_transpose(img, m), "method");
}

TEST(TransposeKernel, TiledAndPerPixelQuarterTurnsAgree) {
    struct Case {
        DynamicImage img;
        const char* what;
    };
    // The labels name the path each size is expected to take. Each pair of sizes differs by a
    // pixel or so, so both paths are compared against the same reference.
    const std::vector<Case> cases = {
        {make<ImageRgb8>(512, 512), "512x512 RGB (tiled)"},
        {make<ImageRgb8>(511, 513), "511x513 RGB (per pixel)"},
        {make<ImageLuma8>(40, 10000), "40x10000 L (tiled)"},
        {make<ImageLuma8>(31, 10000), "31x10000 L (per pixel)"},
        {make<ImageLumaA8>(600, 450), "600x450 LA (tiled, partial band)"},
        {make<ImageRgba8>(1000, 300), "1000x300 RGBA (tiled)"},
    };
    for (const auto& c : cases)
        for (int m : {2, 4}) expect_same(transpose(c.img, m), reference_transpose(c.img, m), c.what);
}

TEST(TransposeKernel, TiledBytePathHandlesEverySideSwappingMethod) {
    const DynamicImage img = make<ImageRgb8>(70, 45);
    for (int m : {2, 4, 5, 6}) {
        std::vector<std::uint8_t> dst(img.as_bytes().size());
        // The byte-level routine is called directly with 3 bytes per pixel, writing into a buffer
        // of the input's byte size, which a side swap keeps unchanged.
        vellum::ops::transpose::transpose_bytes_tiled(img.as_bytes(), dst, 70, 45, 3,
                                                      static_cast<vellum::ops::transpose::TransposeMethod>(m));
        const DynamicImage ref = reference_transpose(img, m);
        auto want = ref.as_bytes();
        EXPECT_TRUE(std::equal(dst.begin(), dst.end(), want.begin(), want.end())) << m;
    }
}

TEST(TransposeKernel, IdentitiesOnEveryLayout) {
    for (const DynamicImage& img : every_layout(7, 4)) {
        // Method 5 is its own inverse. Method 6 equals 3 followed by 5, method 4 undoes method 2,
        // and method 0 is its own inverse.
        expect_same(transpose(transpose(img, 5), 5), img, "transpose twice");
        expect_same(transpose(img, 6), transpose(transpose(img, 3), 5), "transverse = rotate180 then transpose");
        expect_same(transpose(transpose(img, 2), 4), img, "rotate90 then rotate270");
        expect_same(transpose(transpose(img, 0), 0), img, "mirror twice");
    }
}

TEST(TransposeKernel, FlipMirrorAndTagChecks) {
    const DynamicImage img = make<ImageRgb8>(4, 3);
    auto f = cpu_flip(img, PipelineOp(PipelineOp::Flip{}), std::nullopt);
    auto m = cpu_mirror(img, PipelineOp(PipelineOp::Mirror{}), std::nullopt);
    ASSERT_TRUE(f && m);
    // Flip matches method 1 (rows reversed) and mirror matches method 0 (columns reversed).
    expect_same(*f, reference_transpose(img, 1), "flip");
    expect_same(*m, reference_transpose(img, 0), "mirror");
    const PipelineOp other(PipelineOp::Crop{});
    EXPECT_EQ(cpu_flip(img, other, std::nullopt).error(), VlmError::value_error("expected Flip op"));
    EXPECT_EQ(cpu_mirror(img, other, std::nullopt).error(), VlmError::value_error("expected Mirror op"));
    EXPECT_EQ(cpu_transpose(img, other, std::nullopt).error(), VlmError::value_error("expected Transpose op"));
    // Methods run 0 to 6, so 7 is refused.
    EXPECT_FALSE(cpu_transpose(img, PipelineOp(PipelineOp::Transpose{7}), std::nullopt));
}

vellum::error::VlmResult<DynamicImage> crop(const DynamicImage& img, std::uint32_t l, std::uint32_t u,
                                            std::uint32_t r, std::uint32_t lo) {
    // The four coordinates form the box left, upper, right, lower, with right and lower exclusive.
    return cpu_crop(img, PipelineOp(PipelineOp::Crop{l, u, r, lo}), std::nullopt);
}

TEST(CropKernel, BoxesOnEveryLayout) {
    for (const DynamicImage& img : every_layout(6, 5)) {
        auto whole = crop(img, 0, 0, 6, 5);
        ASSERT_TRUE(whole);
        expect_same(*whole, img, "whole-image crop");
        auto inner = crop(img, 1, 2, 4, 5);
        ASSERT_TRUE(inner);
        // The box (1, 2)-(4, 5) is the 3 x 3 block at (1, 2), in crop_imm's x, y, width, height
        // form.
        expect_same(*inner, img.crop_imm(1, 2, 3, 3), "inner crop");
    }
    const DynamicImage rgba = make<ImageRgba8>(3, 2);
    // On a 3 x 2 image, the box (2, 1)-(3, 2) is just the bottom-right pixel.
    auto one = crop(rgba, 2, 1, 3, 2);
    ASSERT_TRUE(one);
    ASSERT_EQ(one->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{1, 1}));
    const auto* b = one->get_if<ImageRgba8>();
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->get_pixel(0, 0).data, rgba.get_if<ImageRgba8>()->get_pixel(2, 1).data);
}

TEST(CropKernel, SerialAndParallelRowCopiesAgree) {
    // 1024 x 1024 RGBA is exactly 4 MiB of output (parallel), one row less is
    // just under (serial); both must equal the raster layer's copy.
    const DynamicImage img = make<ImageRgba8>(1100, 1030);
    // The box spans x from 40 to 1064, exactly 1024 wide. 1024 rows give 1024 * 1024 * 4 =
    // 4,194,304 bytes.
    for (std::uint32_t rows : {1024u, 1023u}) {
        auto r = crop(img, 40, 3, 1064, 3 + rows);
        ASSERT_TRUE(r);
        expect_same(*r, img.crop_imm(40, 3, 1024, rows), "large crop");
    }
}

TEST(CropKernel, Refusals) {
    const DynamicImage img = make<ImageRgb8>(8, 8);
    // Width is checked before height.
    EXPECT_EQ(crop(img, 5, 6, 4, 2).error(),
              VlmError::internal_error("crop pipeline width underflow after normalization"));
    EXPECT_EQ(crop(img, 1, 6, 4, 2).error(),
              VlmError::internal_error("crop pipeline height underflow after normalization"));
    // Never read outside the input, whatever was queued.
    EXPECT_FALSE(crop(img, 0, 0, 9, 8));
    EXPECT_FALSE(crop(img, 0, 0, 8, 4000000000u));
    // An empty 8-bit box fails the dimension check.
    EXPECT_EQ(crop(img, 3, 3, 3, 5).error().kind(), VlmError::Kind::DimensionError);
    // Any op but Crop is refused with a named message.
    EXPECT_EQ(cpu_crop(img, PipelineOp(PipelineOp::Flip{}), std::nullopt).error(),
              VlmError::value_error("expected Crop op"));
}

TEST(CropBorderKernel, SizesAndRefusals) {
    // A border b takes b pixels off every side, so 10 x 20 with 2 leaves the 6 x 16 block at (2,
    // 2).
    auto border = [](const DynamicImage& img, std::int32_t b) {
        return cpu_crop_border(img, PipelineOp(PipelineOp::CropBorder{b}), std::nullopt);
    };
    const DynamicImage w10h20 = make<ImageLuma16>(10, 20);
    auto zero = border(w10h20, 0);
    ASSERT_TRUE(zero);
    expect_same(*zero, w10h20, "border 0");
    auto two = border(w10h20, 2);
    ASSERT_TRUE(two);
    expect_same(*two, w10h20.crop_imm(2, 2, 6, 16), "border 2");
    // With 5 the width becomes 10 - 10 = 0 while the height stays 10, and this is accepted as an
    // empty image.
    auto five = border(w10h20, 5);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{0, 10}));
    // With 6, right = 4 falls below left = 6. The 20 x 10 image instead fails on height first,
    // since lower = 4 < upper = 6 while its width still fits.
    EXPECT_EQ(border(w10h20, 6).error(), VlmError::value_error("Coordinate 'right' is less than 'left'"));
    EXPECT_EQ(border(make<ImageRgb8>(20, 10), 6).error(),
              VlmError::value_error("Coordinate 'lower' is less than 'upper'"));
    // A negative border and the largest int32 border are both refused.
    EXPECT_FALSE(border(w10h20, -1));
    EXPECT_FALSE(border(w10h20, std::numeric_limits<std::int32_t>::max()));
    EXPECT_EQ(cpu_crop_border(w10h20, PipelineOp(PipelineOp::Crop{}), std::nullopt).error(),
              VlmError::value_error("expected CropBorder op"));
}

}  // namespace
