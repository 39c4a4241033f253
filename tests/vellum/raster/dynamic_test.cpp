// DynamicImage storage: tags, codes, clone, byte views, get_pixel.
#include "vellum/raster/dynamic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "vellum/raster/traits/view.hpp"

using namespace vellum::raster::dynamic;
using vellum::raster::color::types::Rgba;

// Both the tagged image and a plain 16-bit buffer must model the generic image view concept.
static_assert(vellum::raster::traits::view::GenericImageView<DynamicImage>);
static_assert(vellum::raster::traits::view::GenericImageView<ImageRgb16>);

namespace {
using P8 = Rgba<std::uint8_t>;

// Maps a tag index to a zero-filled 2 x 1 image of that layout, in tag order; any index past 8
// gives Rgba32F.
DynamicImage one_of_each(std::size_t tag) {
    switch (tag) {
        case 0: return ImageLuma8(2, 1);
        case 1: return ImageLumaA8(2, 1);
        case 2: return ImageRgb8(2, 1);
        case 3: return ImageRgba8(2, 1);
        case 4: return ImageLuma16(2, 1);
        case 5: return ImageLumaA16(2, 1);
        case 6: return ImageRgb16(2, 1);
        case 7: return ImageRgba16(2, 1);
        case 8: return ImageRgb32F(2, 1);
        default: return ImageRgba32F(2, 1);
    }
}
}  // namespace

TEST(DynamicImage, TagOrderAndTables) {
    // Tables indexed by tag: colour type code, bytes per sample and channel count; the byte length
    // is 2 pixels * channels * bytes per sample, e.g. 2 * 3 * 4 = 24 for Rgb32F.
    const std::uint8_t codes[] = {2, 3, 4, 5, 7, 8, 9, 10, 11, 12};
    const std::uint8_t bps[] = {1, 1, 1, 1, 2, 2, 2, 2, 4, 4};
    const std::uint8_t ch[] = {1, 2, 3, 4, 1, 2, 3, 4, 3, 4};
    for (std::size_t t = 0; t < 10; ++t) {
        const DynamicImage img = one_of_each(t);
        EXPECT_EQ(static_cast<std::size_t>(img.tag()), t);
        EXPECT_EQ(img.color_type_code(), codes[t]);
        EXPECT_EQ(img.bytes_per_sample(), bps[t]);
        EXPECT_EQ(img.channel_count(), ch[t]);
        EXPECT_EQ(img.as_bytes().size(), 2u * ch[t] * bps[t]);
    }
    // tag_name returns the enumerator's own spelling.
    EXPECT_EQ(tag_name(DynamicTag::ImageRgba32F), "ImageRgba32F");
    EXPECT_EQ(tag_name(DynamicTag::ImageLumaA16), "ImageLumaA16");
    // A default-built DynamicImage holds the Luma8 layout.
    EXPECT_EQ(DynamicImage().tag(), DynamicTag::ImageLuma8);
}

TEST(DynamicImage, ZeroedMakesTheLayoutOfItsTag) {
    for (std::size_t t = 0; t < DYNAMIC_TAG_COUNT; ++t) {
        const auto tag = static_cast<DynamicTag>(t);
        // zeroed must match the plain zero-filled buffer of that tag, and the streamed t names the
        // tag when it does not.
        EXPECT_EQ(DynamicImage::zeroed(tag, 2, 1), one_of_each(t)) << t;
        // A zero-width image still keeps its tag and its height of 5, with no bytes.
        const DynamicImage empty = DynamicImage::zeroed(tag, 0, 5);
        EXPECT_EQ(empty.tag(), tag);
        EXPECT_EQ(empty.dimensions(), std::make_pair(0u, 5u));
        EXPECT_TRUE(empty.as_bytes().empty());
    }
}

TEST(DynamicImage, CloneIsDeep) {
    ImageRgb16 b(2, 2);
    b.put_pixel(1, 1, {1, 2, 3});
    const DynamicImage a(std::move(b));
    // The clone compares equal yet owns separate storage, so writing to it leaves the source's
    // pixel (0, 0) at zero.
    DynamicImage c = a.clone();
    EXPECT_EQ(c, a);
    EXPECT_EQ(c.tag(), DynamicTag::ImageRgb16);
    EXPECT_NE(c.as_bytes().data(), a.as_bytes().data());
    c.get_if<ImageRgb16>()->put_pixel(0, 0, {9, 9, 9});
    EXPECT_NE(c, a);
    EXPECT_EQ(a.get_if<ImageRgb16>()->get_pixel(0, 0)[0], 0);
}

TEST(DynamicImage, AsBytes) {
    ImageRgb16 b(3, 2);
    b.put_pixel(0, 0, {0x1234, 0, 0});
    DynamicImage img(std::move(b));
    const auto bytes = img.as_bytes();
    // Six Rgb16 pixels take 6 * 3 * 2 = 36 bytes.
    ASSERT_EQ(bytes.size(), 36u);
    EXPECT_EQ(bytes[0], 0x34);  // least significant byte first
    EXPECT_EQ(bytes[1], 0x12);
    // No mutable byte view is given for this Rgb16 image or for the Rgba32F one below, but one is
    // given for the LumaA8 image.
    EXPECT_FALSE(img.as_bytes_mut().has_value());

    DynamicImage f(ImageRgba32F::from_pixel(1, 1, {1.0f, 0.0f, 0.0f, 0.0f}));
    ASSERT_EQ(f.as_bytes().size(), 16u);
    float first;
    // memcpy reads the leading float out of the bytes without treating the byte pointer as a float
    // pointer.
    std::memcpy(&first, f.as_bytes().data(), 4);
    EXPECT_EQ(first, 1.0f);
    EXPECT_FALSE(f.as_bytes_mut().has_value());

    DynamicImage g(ImageLumaA8(2, 2));
    auto m = g.as_bytes_mut();
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->size(), 8u);
    (*m)[7] = 42;
    EXPECT_EQ(g.get_if<ImageLumaA8>()->get_pixel(1, 1)[1], 42);
}

TEST(DynamicImage, GetPixel8Bit) {
    // get_pixel answers in Rgba8: grey is copied to all three colours, and a missing alpha reads
    // as 255.
    EXPECT_EQ(DynamicImage(ImageLuma8::from_pixel(1, 1, {7})).get_pixel(0, 0), (P8{7, 7, 7, 255}));
    EXPECT_EQ(DynamicImage(ImageLumaA8::from_pixel(1, 1, {7, 9})).get_pixel(0, 0), (P8{7, 7, 7, 9}));
    EXPECT_EQ(DynamicImage(ImageRgb8::from_pixel(1, 1, {1, 2, 3})).get_pixel(0, 0), (P8{1, 2, 3, 255}));
    EXPECT_EQ(DynamicImage(ImageRgba8::from_pixel(1, 1, {1, 2, 3, 4})).get_pixel(0, 0), (P8{1, 2, 3, 4}));
    auto b = ImageRgb8::from_fn(3, 2, [](std::uint32_t x, std::uint32_t y) {
        return vellum::raster::color::types::Rgb<std::uint8_t>{std::uint8_t(x), std::uint8_t(y), 0};
    });
    EXPECT_EQ(DynamicImage(b).get_pixel(2, 1), (P8{2, 1, 0, 255}));
}

TEST(DynamicImage, GetPixelLuma16IsScaledNotClipped) {
    // Luma16 narrows by rounding division by 257: 129 gives (129 + 128) / 257 = 1, and 128 gives
    // 0.
    EXPECT_EQ(DynamicImage(ImageLuma16::from_pixel(1, 1, {65535})).get_pixel(0, 0), (P8{255, 255, 255, 255}));
    EXPECT_EQ(DynamicImage(ImageLuma16::from_pixel(1, 1, {129})).get_pixel(0, 0), (P8{1, 1, 1, 255}));
    EXPECT_EQ(DynamicImage(ImageLuma16::from_pixel(1, 1, {128})).get_pixel(0, 0), (P8{0, 0, 0, 255}));
    // to_luma8 clips the same sample instead
    EXPECT_EQ(DynamicImage(ImageLuma16::from_pixel(1, 1, {128})).to_luma8().as_raw()[0], 128);
}

TEST(DynamicImage, GetPixel16BitLayouts) {
    // Every 16-bit sample, alpha included, narrows the same way: 257, 514 and 771 give 1, 2 and 3,
    // and alpha 386 gives 2.
    EXPECT_EQ(DynamicImage(ImageLumaA16::from_pixel(1, 1, {300, 65535})).get_pixel(0, 0), (P8{1, 1, 1, 255}));
    EXPECT_EQ(DynamicImage(ImageRgb16::from_pixel(1, 1, {65535, 129, 128})).get_pixel(0, 0), (P8{255, 1, 0, 255}));
    EXPECT_EQ(DynamicImage(ImageRgba16::from_pixel(1, 1, {257, 514, 771, 386})).get_pixel(0, 0), (P8{1, 2, 3, 2}));
}

TEST(DynamicImage, GetPixelFloat) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Float samples scale by 255 and clamp: -1 gives 0, NaN and 2.0 give 255, and below 0.25 gives
    // 64, -inf gives 0 and the missing alpha reads 255.
    EXPECT_EQ(DynamicImage(ImageRgba32F::from_pixel(1, 1, {0.5f, -1.0f, nan, 2.0f})).get_pixel(0, 0),
              (P8{128, 0, 255, 255}));
    EXPECT_EQ(DynamicImage(ImageRgb32F::from_pixel(1, 1, {0.0f, 0.25f, -std::numeric_limits<float>::infinity()}))
                  .get_pixel(0, 0),
              (P8{0, 64, 0, 255}));
}
