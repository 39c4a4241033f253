#include "pictor/codecs/gif/prepare.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/pictor/test_support.hpp"

using pictor::codecs::error::CodecError;
using pictor::codecs::gif::prepare::ExactHistogram;
using pictor::codecs::gif::prepare::prepare_image_with_token;
using pictor::codecs::gif::prepare::record_rgb_color;
using pictor::types::ColorType;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using pictor::types::ImagePalette;
using pictor_test::Bytes;
using pictor_test::image_of;

namespace {

DecodedImage indexed(Bytes pixels, Bytes rgb, Bytes alpha) {
    DecodedImage img = image_of(ImageMode::P8, static_cast<std::uint32_t>(pixels.size()), 1, std::move(pixels));
    img.palette = ImagePalette{std::move(rgb), std::move(alpha)};
    return img;
}

// An RGB row of `n` distinct colours, each used twice (second half mirrors the first).
DecodedImage rgb_with_colours(std::uint32_t n) {
    Bytes px;
    for (std::uint32_t pass = 0; pass < 2; ++pass) {
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint32_t c = pass ? n - 1 - i : i;
            px.insert(px.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c * 3), static_cast<std::uint8_t>(c >> 8)});
        }
    }
    return image_of(ImageMode::Rgb8, 2 * n, 1, std::move(px));
}

}  // namespace

TEST(GifPrepare, PathsByLayout) {
    struct Case {
        const char* what;
        DecodedImage image;
        Bytes palette;
        Bytes indices;
        std::optional<std::uint8_t> transparency;
    };
    const Case cases[] = {
        {"black then red: the median cut lists red first",
         image_of(ImageMode::Rgb8, 2, 1, {0, 0, 0, 255, 0, 0}), {255, 0, 0, 0, 0, 0}, {1, 0}, std::nullopt},
        {"one colour", image_of(ImageMode::Rgb8, 3, 1, {9, 8, 7, 9, 8, 7, 9, 8, 7}), {9, 8, 7}, {0, 0, 0}, std::nullopt},
        {"grey values 3 and 200", image_of(ImageMode::L8, 4, 1, {200, 3, 3, 200}), {3, 3, 3, 200, 200, 200}, {1, 0, 0, 1},
         std::nullopt},
        {"indexed, alpha 255 0 0", indexed({2, 1, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {255, 0, 0}), {1, 2, 3, 4, 5, 6, 7, 8, 9},
         {2, 1, 0}, 1},
        {"indexed, opaque alpha", indexed({1, 0}, {1, 2, 3, 4, 5, 6}, {255, 255}), {1, 2, 3, 4, 5, 6}, {1, 0}, std::nullopt},
        {"indexed, no alpha", indexed({1, 0}, {1, 2, 3, 4, 5, 6}, {}), {1, 2, 3, 4, 5, 6}, {1, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto r = prepare_image_with_token(c.image, nullptr);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
        EXPECT_EQ(r->palette, c.palette) << c.what;
        EXPECT_EQ(r->indices, c.indices) << c.what;
        EXPECT_EQ(r->transparency, c.transparency) << c.what;
    }
}

TEST(GifPrepare, BilevelGetsTheWholeGreyRamp) {
    // 10 x 2: rows of two bytes, most significant bit first; the padding bits are ignored.
    const DecodedImage img = image_of(ImageMode::L1, 10, 2, {0b10100000, 0b01111111, 0b00000000, 0b11000000});
    auto r = prepare_image_with_token(img, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->palette.size(), 768u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(r->palette[3 * i + 1], i);
    EXPECT_EQ(r->indices, (Bytes{255, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255}));
    EXPECT_FALSE(r->transparency.has_value());
}

TEST(GifPrepare, ExactPaletteUpTo256Colours) {
    auto r = prepare_image_with_token(rgb_with_colours(256), nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->palette.size(), 3u * 256);
    // Every pixel's entry is its own colour.
    const DecodedImage src = rgb_with_colours(256);
    for (std::size_t i = 0; i < r->indices.size(); ++i) {
        const std::size_t e = 3 * std::size_t{r->indices[i]};
        ASSERT_EQ((Bytes{r->palette[e], r->palette[e + 1], r->palette[e + 2]}),
                  (Bytes{src.pixels[3 * i], src.pixels[3 * i + 1], src.pixels[3 * i + 2]}))
            << "pixel " << i;
    }
    // A 257th colour goes to the nearest-colour quantiser: at most 256 entries, no transparency.
    auto more = prepare_image_with_token(rgb_with_colours(257), nullptr);
    ASSERT_TRUE(more.has_value()) << more.error();
    EXPECT_LE(more->palette.size(), 3u * 256);
    EXPECT_EQ(more->indices.size(), 2u * 257);
    EXPECT_FALSE(more->transparency.has_value());
}

TEST(GifPrepare, RefusedLayouts) {
    DecodedImage rgb_as_rgba = image_of(ImageMode::Rgb8, 1, 1, {1, 2, 3});
    rgb_as_rgba.color_type = ColorType::Rgba8;
    const DecodedImage refused[] = {
        image_of(ImageMode::La8, 1, 1, {1, 2}),       image_of(ImageMode::Cmyk8, 1, 1, {1, 2, 3, 4}),
        image_of(ImageMode::L16, 1, 1, {1, 2}),       image_of(ImageMode::Rgb32F, 1, 1, Bytes(12, 0)),
        image_of(ImageMode::Rgba16, 1, 1, Bytes(8, 0)), rgb_as_rgba,
    };
    for (const DecodedImage& img : refused) {
        auto r = prepare_image_with_token(img, nullptr);
        ASSERT_FALSE(r.has_value()) << pictor::types::debug_name(img.mode);
        EXPECT_EQ(r.error(), CodecError::unsupported("GIF cannot encode this image mode"));
    }
    EXPECT_EQ(prepare_image_with_token(image_of(ImageMode::P8, 1, 1, {0}), nullptr).error(),
              CodecError::parameter("indexed GIF input requires a palette"));
}

TEST(GifPrepare, HistogramKeepsFirstAppearanceAndStopsAt256) {
    ExactHistogram h;
    EXPECT_TRUE(record_rgb_color(h, {5, 5, 5}));
    EXPECT_TRUE(record_rgb_color(h, {1, 1, 1}));
    EXPECT_TRUE(record_rgb_color(h, {5, 5, 5}));
    for (std::uint32_t i = 0; i < 254; ++i) {
        ASSERT_TRUE(record_rgb_color(h, {static_cast<std::uint8_t>(i), 0, 9}));
    }
    EXPECT_EQ(h.colours.size(), 256u);
    EXPECT_EQ(h.colours[0], (pictor::codecs::gif::median_cut::Rgb{5, 5, 5}));
    EXPECT_EQ(h.counts[0], 2u);
    EXPECT_EQ(h.position({1, 1, 1}), 1);
    EXPECT_FALSE(record_rgb_color(h, {7, 7, 7}));  // the 257th colour changes nothing
    EXPECT_EQ(h.colours.size(), 256u);
    EXPECT_FALSE(h.position({7, 7, 7}).has_value());
    EXPECT_TRUE(record_rgb_color(h, {1, 1, 1}));  // a known colour still counts
    EXPECT_EQ(h.counts[1], 2u);
}

TEST(GifPrepare, BilevelSpendsOneUnitPerRow) {
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(prepare_image_with_token(image_of(ImageMode::L1, 3, 5, Bytes(5, 0)), &token).has_value());
    EXPECT_EQ(token.tick(), 5u);
}
