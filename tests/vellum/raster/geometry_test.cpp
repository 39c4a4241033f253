// Whole-image flips, rotations and crop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vellum/raster/dynamic.hpp"

using namespace vellum::raster::dynamic;
using vellum::raster::color::types::Luma;

namespace {

// A 3 x 2 grey image with the rows [a b c] and [d e f].
DynamicImage abcdef() {
    // The six letters become the samples of a 3 x 2 Luma8 image, row by row.
    const std::string s = "abcdef";
    // from_raw gets exactly 3 * 2 = 6 samples, and its result is used directly.
    return DynamicImage(*ImageLuma8::from_raw(3, 2, std::vector<std::uint8_t>(s.begin(), s.end())));
}

// The rows of a grey image as strings.
std::vector<std::string> rows(const DynamicImage& img) {
    std::vector<std::string> out;
    // Reads the Luma8 buffer inside the image and turns each row of samples into one string.
    for (auto r : img.get_if<ImageLuma8>()->rows()) out.emplace_back(r.begin(), r.end());
    return out;
}

using Rows = std::vector<std::string>;

// A W x H image of every layout, each pixel distinct in every channel.
std::vector<DynamicImage> every_layout(std::uint32_t w, std::uint32_t h) {
    std::vector<DynamicImage> v;
    // Sample of channel c at (x, y): for example (1, 2, 3) gives 16 * 2 + 4 + 3 + 1 = 40, so a
    // moved pixel shows up as a different value at that spot.
    auto val = [](std::uint32_t x, std::uint32_t y, int c) { return 16 * y + 4 * x + c + 1; };
    v.emplace_back(ImageLuma8::from_fn(w, h, [&](auto x, auto y) { return Luma<std::uint8_t>{std::uint8_t(val(x, y, 0))}; }));
    v.emplace_back(ImageLumaA8::from_fn(w, h, [&](auto x, auto y) {
        return vellum::raster::color::types::LumaA<std::uint8_t>{std::uint8_t(val(x, y, 0)), std::uint8_t(val(x, y, 1))};
    }));
    v.emplace_back(ImageRgb8::from_fn(w, h, [&](auto x, auto y) {
        return vellum::raster::color::types::Rgb<std::uint8_t>{std::uint8_t(val(x, y, 0)), std::uint8_t(val(x, y, 1)),
                                                               std::uint8_t(val(x, y, 2))};
    }));
    v.emplace_back(ImageRgba8::from_fn(w, h, [&](auto x, auto y) {
        return vellum::raster::color::types::Rgba<std::uint8_t>{std::uint8_t(val(x, y, 0)), std::uint8_t(val(x, y, 1)),
                                                                std::uint8_t(val(x, y, 2)), std::uint8_t(val(x, y, 3))};
    }));
    // Luma16 scales by 1000 to go past the 8-bit range; at most 49 * 1000 = 49000 for the 5 x 3
    // image, which fits in 16 bits.
    v.emplace_back(ImageLuma16::from_fn(w, h, [&](auto x, auto y) { return Luma<std::uint16_t>{std::uint16_t(1000 * val(x, y, 0))}; }));
    v.emplace_back(ImageLumaA16::from_fn(w, h, [&](auto x, auto y) {
        return vellum::raster::color::types::LumaA<std::uint16_t>{std::uint16_t(1000 * val(x, y, 0)), std::uint16_t(val(x, y, 1))};
    }));
    v.emplace_back(ImageRgb16::from_fn(w, h, [&](auto x, auto y) {
        return vellum::raster::color::types::Rgb<std::uint16_t>{std::uint16_t(val(x, y, 0)), std::uint16_t(val(x, y, 1)),
                                                                std::uint16_t(val(x, y, 2))};
    }));
    v.emplace_back(ImageRgba16::from_fn(w, h, [&](auto x, auto y) {
        return vellum::raster::color::types::Rgba<std::uint16_t>{std::uint16_t(val(x, y, 0)), std::uint16_t(val(x, y, 1)),
                                                                 std::uint16_t(val(x, y, 2)), std::uint16_t(val(x, y, 3))};
    }));
    v.emplace_back(ImageRgb32F::from_fn(w, h, [&](auto x, auto y) {
        // Float samples are thirds, some of them negative, with sevenths for alpha, so the moves
        // are checked on values that are not whole numbers.
        return vellum::raster::color::types::Rgb<float>{val(x, y, 0) / 3.0f, val(x, y, 1) / 3.0f, -val(x, y, 2) / 3.0f};
    }));
    v.emplace_back(ImageRgba32F::from_fn(w, h, [&](auto x, auto y) {
        return vellum::raster::color::types::Rgba<float>{val(x, y, 0) / 3.0f, val(x, y, 1) / 3.0f, val(x, y, 2) / 3.0f,
                                                         val(x, y, 3) / 7.0f};
    }));
    return v;
}

// Raw bytes of pixel (x, y) of any layout.
std::vector<std::uint8_t> pixel_bytes(const DynamicImage& img, std::uint32_t x, std::uint32_t y) {
    // Bytes per pixel times the row-major index: an Rgb16 pixel (1, 2) in a width-4 image starts
    // at (2 * 4 + 1) * 6 = 54.
    const std::size_t px = std::size_t{img.channel_count()} * img.bytes_per_sample();
    const auto b = img.as_bytes();
    const std::size_t off = (std::size_t{y} * img.width() + x) * px;
    return {b.begin() + off, b.begin() + off + px};
}

}  // namespace

TEST(Geometry, WorkedExample3x2) {
    const DynamicImage src = abcdef();
    // rotate90 turns clockwise: result (x, y) takes source (y, H - 1 - x), so row 0 reads source
    // column 0 from the bottom up, d then a.
    EXPECT_EQ(rows(src.rotate90()), (Rows{"da", "eb", "fc"}));
    // rotate270 takes source (W - 1 - y, x), so result rows read source columns c, b and a from
    // the top down.
    EXPECT_EQ(rows(src.rotate270()), (Rows{"cf", "be", "ad"}));
    EXPECT_EQ(rows(src.rotate180()), (Rows{"fed", "cba"}));
    EXPECT_EQ(rows(src.fliph()), (Rows{"cba", "fed"}));
    EXPECT_EQ(rows(src.flipv()), (Rows{"def", "abc"}));
    // A quarter turn swaps the dimensions, so 3 x 2 becomes 2 x 3.
    EXPECT_EQ(src.rotate90().dimensions(), (std::pair<std::uint32_t, std::uint32_t>{2, 3}));
    EXPECT_EQ(rows(src), (Rows{"abc", "def"}));  // the source is unchanged
}

TEST(Geometry, OnePixelUnchanged) {
    // On a 1 x 1 image each move and the full crop must return an equal image, for all ten
    // layouts.
    for (const auto& img : every_layout(1, 1)) {
        EXPECT_EQ(img.fliph(), img);
        EXPECT_EQ(img.flipv(), img);
        EXPECT_EQ(img.rotate90(), img);
        EXPECT_EQ(img.rotate180(), img);
        EXPECT_EQ(img.rotate270(), img);
        EXPECT_EQ(img.crop_imm(0, 0, 1, 1), img);
    }
}

TEST(Geometry, Inverses) {
    for (const auto& img : every_layout(5, 3)) {
        // The tag name marks which layout failed.
        EXPECT_EQ(img.rotate90().rotate270(), img) << tag_name(img.tag());
        EXPECT_EQ(img.rotate270().rotate90(), img);
        EXPECT_EQ(img.fliph().fliph(), img);
        EXPECT_EQ(img.flipv().flipv(), img);
        EXPECT_EQ(img.rotate180().rotate180(), img);
        // A half turn equals both flips, and two quarter turns make a half turn.
        EXPECT_EQ(img.rotate180(), img.fliph().flipv());
        EXPECT_EQ(img.rotate90().rotate90(), img.rotate180());
        // The move keeps the layout.
        EXPECT_EQ(img.rotate90().tag(), img.tag());
    }
}

TEST(Geometry, MappingsForEveryLayout) {
    const std::uint32_t W = 4, H = 3;
    for (const auto& img : every_layout(W, H)) {
        const auto r90 = img.rotate90(), r270 = img.rotate270(), r180 = img.rotate180();
        const auto fh = img.fliph(), fv = img.flipv();
        // Quarter turns give an H x W image, so the loops below run x under H and y under W.
        ASSERT_EQ(r90.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{H, W}));
        ASSERT_EQ(r270.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{H, W}));
        for (std::uint32_t y = 0; y < W; ++y)
            for (std::uint32_t x = 0; x < H; ++x) {
                // Comparing raw bytes checks that 16-bit and float pixels are moved unchanged
                // rather than converted.
                EXPECT_EQ(pixel_bytes(r90, x, y), pixel_bytes(img, y, H - 1 - x));
                EXPECT_EQ(pixel_bytes(r270, x, y), pixel_bytes(img, W - 1 - y, x));
            }
        for (std::uint32_t y = 0; y < H; ++y)
            for (std::uint32_t x = 0; x < W; ++x) {
                // The half turn mirrors both axes, and each flip mirrors one.
                EXPECT_EQ(pixel_bytes(r180, x, y), pixel_bytes(img, W - 1 - x, H - 1 - y));
                EXPECT_EQ(pixel_bytes(fh, x, y), pixel_bytes(img, W - 1 - x, y));
                EXPECT_EQ(pixel_bytes(fv, x, y), pixel_bytes(img, x, H - 1 - y));
            }
    }
}

TEST(Geometry, EmptyImages) {
    // Zero width and height 5: a quarter turn gives 5 x 0, still with no bytes.
    const DynamicImage e(ImageRgb8(0, 5));
    const auto r = e.rotate90();
    EXPECT_EQ(r.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{5, 0}));
    EXPECT_TRUE(r.as_bytes().empty());
    EXPECT_EQ(e.rotate270().dimensions(), (std::pair<std::uint32_t, std::uint32_t>{5, 0}));
    EXPECT_EQ(e.fliph().dimensions(), e.dimensions());
    EXPECT_EQ(e.flipv().dimensions(), e.dimensions());
    EXPECT_EQ(e.rotate180().dimensions(), e.dimensions());
    // crop_imm takes x, y, width and height, so a 0 x 5 crop of the 0 x 5 image keeps its
    // dimensions.
    EXPECT_EQ(e.crop_imm(0, 0, 0, 5).dimensions(), e.dimensions());
}

TEST(Geometry, Crop) {
    // Sample 10 * y + x names each pixel by its row and column digits.
    const DynamicImage src(ImageLuma8::from_fn(4, 4, [](std::uint32_t x, std::uint32_t y) {
        return Luma<std::uint8_t>{std::uint8_t(10 * y + x)};
    }));
    // The 2 x 2 crop from (1, 1) takes rows 1 and 2 of columns 1 and 2: 11, 12, 21 and 22.
    const auto c = src.crop_imm(1, 1, 2, 2);
    EXPECT_EQ(c.tag(), DynamicTag::ImageLuma8);
    EXPECT_EQ(c.get_if<ImageLuma8>()->as_raw(), (std::vector<std::uint8_t>{11, 12, 21, 22}));
    // A zero-width crop keeps its height of 3 and has no bytes.
    const auto e = src.crop_imm(1, 1, 0, 3);
    EXPECT_EQ(e.dimensions(), (std::pair<std::uint32_t, std::uint32_t>{0, 3}));
    EXPECT_TRUE(e.as_bytes().empty());
    EXPECT_EQ(src.crop_imm(0, 0, 4, 4), src);
    // The one-column crop at x = 3 gathers the last column from top to bottom.
    EXPECT_EQ(src.crop_imm(3, 0, 1, 4).get_if<ImageLuma8>()->as_raw(), (std::vector<std::uint8_t>{3, 13, 23, 33}));
}

TEST(Geometry, CropMovesWholePixelsKeepingNaNPayloads) {
    // A NaN with a payload and a signalling-looking pattern survive bit for bit.
    const std::uint32_t nan_bits = 0x7FA00001u;  // signalling NaN pattern
    float nan;
    // The float is built from its bits with memcpy so that the pattern is set exactly.
    std::memcpy(&nan, &nan_bits, 4);
    auto b = ImageRgba32F::from_pixel(3, 3, {0.1f, 0.2f, 0.3f, 0.4f});
    // The centre pixel holds the NaN pattern, a negative zero and a large value among the 0.1 to
    // 0.4 filler.
    b.put_pixel(1, 1, {nan, -0.0f, 1e30f, 0.5f});
    const DynamicImage src(std::move(b));
    const auto c = src.crop_imm(1, 1, 2, 2);
    // Four Rgba32F pixels of 16 bytes each make 64 bytes.
    ASSERT_EQ(c.as_bytes().size(), 64u);
    std::uint32_t got;
    std::memcpy(&got, c.as_bytes().data(), 4);
    // The crop starts at (1, 1), so its first four bytes are the NaN's bits.
    EXPECT_EQ(got, nan_bits);
    EXPECT_EQ(pixel_bytes(c, 0, 0), pixel_bytes(src, 1, 1));
    EXPECT_EQ(pixel_bytes(c, 1, 1), pixel_bytes(src, 2, 2));
    const auto r = src.rotate90();
    // A quarter turn of a 3 x 3 image keeps the centre in place: result (1, 1) takes source (1, 3
    // - 1 - 1).
    EXPECT_EQ(pixel_bytes(r, 1, 1), pixel_bytes(src, 1, 1));

    auto la = ImageLumaA16::from_fn(3, 2, [](std::uint32_t x, std::uint32_t y) {
        // Luma is 1000 + x + 10 * y and alpha is 60000 - x, so each pixel shows where it came
        // from.
        return vellum::raster::color::types::LumaA<std::uint16_t>{std::uint16_t(1000 + x + 10 * y), std::uint16_t(60000 - x)};
    });
    const DynamicImage s2(std::move(la));
    const auto c2 = s2.crop_imm(1, 0, 2, 2);
    EXPECT_EQ(c2.tag(), DynamicTag::ImageLumaA16);
    // The 2 x 2 crop from (1, 0) keeps pixels (1, 0), (2, 0), (1, 1) and (2, 1), with luma and
    // alpha interleaved.
    EXPECT_EQ(c2.get_if<ImageLumaA16>()->as_raw(),
              (std::vector<std::uint16_t>{1001, 59999, 1002, 59998, 1011, 59999, 1012, 59998}));
}
