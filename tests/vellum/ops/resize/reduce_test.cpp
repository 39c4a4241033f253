// Reduce by whole factors: 8-bit box averages, premultiplied alpha, "I"/"F" data,
// 16-bit and float layouts, and large boxes.
#include <gtest/gtest.h>

#include <random>

#include "test_images.hpp"
#include "vellum/ops/reduce.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::reduce;
using vellum::error::VlmError;

// The multiplier is 2^24 divided by the box size and truncated: 16777216 / 4 = 4194304, and
// 16777216 / 3 = 5592405 once the third is dropped. The amend checked here is half the box size
// rounded down: 0 for 1 and 2 for 4.
TEST(Reduce, BoxAverageConstants) {
    EXPECT_EQ(box_average(1).mult, 16777216u);
    EXPECT_EQ(box_average(1).amend, 0u);
    EXPECT_EQ(box_average(4).mult, 4194304u);
    EXPECT_EQ(box_average(4).amend, 2u);
    EXPECT_EQ(box_average(3).mult, 5592405u);
    // Rounding to nearest would give 1 for 2/3 and 2 for 5/3. The multiplier for 3 sits just under
    // a third of 2^24, so both come out one lower.
    EXPECT_EQ(box_average(3).average(2), 0);
    EXPECT_EQ(box_average(3).average(5), 1);   // the truncated multiplier rounds down
    // 31 / 2 = 15.5 comes out as 16, so a half rounds up.
    EXPECT_EQ(box_average(2).average(31), 16);
    // Above 65,536 pixels the average is an exact division: a white box stays white.
    EXPECT_EQ(box_average(1000000).average(255ull * 1000000), 255);
    // The sum 255 x 30,000,000 is above 2^32, which is why these sums are built as unsigned long
    // long.
    EXPECT_EQ(box_average(30000000).average(255ull * 30000000), 255);
    EXPECT_EQ(box_average(65536).average(255ull * 65536), 255);
}

TEST(Reduce, WorkedRowAndEdgeBoxes) {
    // Three pixels by 2 give two outputs: (10 + 20) / 2 = 15, and the last pixel is a box of its
    // own and stays 31.
    const auto r = execute_reduce(image8(3, 1, 1, {10, 20, 31}), 2, 1, std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(bytes_of(*r), (std::vector<std::uint8_t>{15, 31}));
    std::vector<std::uint8_t> px(25);
    for (int i = 0; i < 25; ++i) px[i] = std::uint8_t(i * 10);
    // Five by a factor of 2 rounds up to three outputs per axis, so the last row and the last
    // column are one-pixel edge boxes.
    const auto five = execute_reduce(image8(5, 5, 1, px), 2, 2, std::nullopt);
    ASSERT_TRUE(five);
    EXPECT_EQ(five->dimensions(), (std::pair{3u, 3u}));
    EXPECT_EQ(bytes_of(*five), naive::reduce8(as_naive(image8(5, 5, 1, px)), 2, 2, false).px);
    EXPECT_EQ(bytes_of(*five)[8], 240);  // the 1 x 1 corner copies its pixel
}

// Random sizes up to 60 x 60, one to four channels and factors up to 7 on each axis, under no mode
// and three named modes, cover uneven edges and each alpha case.
TEST(Reduce, MatchesNaiveReferenceOverRandomImages) {
    std::mt19937 rng(77);
    const std::optional<std::string_view> modes[] = {std::nullopt, "RGBA", "RGBa", "CMYK"};
    for (int round = 0; round < 150; ++round) {
        const std::uint32_t w = 1 + rng() % 60, h = 1 + rng() % 60;
        const std::size_t ch = 1 + rng() % 4;
        const std::uint32_t fx = 1 + rng() % 7, fy = 1 + rng() % 7;
        const auto mode = modes[rng() % 4];
        const DynamicImage src = image8(w, h, ch, random_bytes(rng, std::size_t{w} * h * ch, ch, true));
        const auto got = execute_reduce(src, fx, fy, mode);
        ASSERT_TRUE(got);
        if (fx == 1 && fy == 1) {
            EXPECT_EQ(*got, src);
            continue;
        }
        // The naive reference weights by alpha only for two or four channels, and not under RGBa
        // or CMYK.
        const bool alpha = (ch == 2 || ch == 4) && !(mode && (*mode == "RGBa" || *mode == "CMYK"));
        ASSERT_EQ(bytes_of(*got), naive::reduce8(as_naive(src), fx, fy, alpha).px)
            << w << "x" << h << "x" << ch << " by " << fx << "," << fy;
    }
    // Large sources run their rows on the pool; same answer.
    const DynamicImage big = image8(700, 450, 4, random_bytes(rng, 700 * 450 * 4, 4, true));
    // 700 = 3 x 233 + 1 and 450 = 4 x 112 + 2, so the large image also has edge boxes on both
    // axes.
    EXPECT_EQ(bytes_of(*execute_reduce(big, 3, 4, "RGBA")), naive::reduce8(as_naive(big), 3, 4, true).px);
}

TEST(Reduce, FactorsOfOneZeroAndEmptySources) {
    const DynamicImage src = image8(4, 6, 1, std::vector<std::uint8_t>(24, 7));
    EXPECT_EQ(*execute_reduce(src, 1, 1, std::nullopt), src);
    // A factor of 0 acts as 1. (0, 1) returns the source, and (0, 3) keeps the width of 4 while
    // the 6 rows become 2.
    EXPECT_EQ(*execute_reduce(src, 0, 1, std::nullopt), src);
    EXPECT_EQ(execute_reduce(src, 0, 3, std::nullopt)->dimensions(), (std::pair{4u, 2u}));
    // A zero-width 8-bit source fails with a dimension error. Under "F", the same zero width
    // yields 0 x 3, with the 5 rows halved and rounded up.
    const auto empty = execute_reduce(DynamicImage(ImageLuma8(0, 5)), 2, 2, std::nullopt);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().kind(), VlmError::Kind::DimensionError);
    const auto fempty = execute_reduce(DynamicImage(ImageRgba8(0, 5)), 2, 2, "F");
    ASSERT_TRUE(fempty);
    EXPECT_EQ(fempty->dimensions(), (std::pair{0u, 3u}));
}

TEST(Reduce, PremultipliedAlpha) {
    // Only the first pixel has colour, and its alpha is 0, so it adds nothing and every channel
    // averages to zero.
    const auto r = execute_reduce(image8(2, 2, 4, {200, 100, 50, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), 2, 2,
                                  std::nullopt);
    EXPECT_EQ(bytes_of(*r), (std::vector<std::uint8_t>{0, 0, 0, 0}));
    // Opaque pixels average plainly: (10 + 30) / 2 = 20, (20 + 40) / 2 = 30 and (30 + 50) / 2 =
    // 40.
    const auto opaque = execute_reduce(image8(2, 1, 4, {10, 20, 30, 255, 30, 40, 50, 255}), 2, 1, "RGBA");
    EXPECT_EQ(bytes_of(*opaque), (std::vector<std::uint8_t>{20, 30, 40, 255}));
}

TEST(Reduce, LargeBoxesKeepTheirBrightness) {
    const DynamicImage white = image8(1000, 1000, 1, std::vector<std::uint8_t>(1000000, 255));
    EXPECT_EQ(bytes_of(*execute_reduce(white, 1000, 1000, std::nullopt)), (std::vector<std::uint8_t>{255}));
    const DynamicImage grey = image8(500, 300, 3, std::vector<std::uint8_t>(500 * 300 * 3, 100));
    EXPECT_EQ(bytes_of(*execute_reduce(grey, 500, 300, std::nullopt)), (std::vector<std::uint8_t>{100, 100, 100}));
}

TEST(Reduce, IntAndFloatBoxes) {
    // The mean of -2 and -3 is -2.5, and the result is -3.
    const auto i = execute_reduce(words_image(2, 1, std::vector<std::int32_t>{-2, -3}), 2, 1, "I");
    EXPECT_EQ(words_of<std::int32_t>(*i), (std::vector<std::int32_t>{-3}));
    // A group of four large samples wraps in 32 bits before it is widened.
    const std::int32_t big = 1 << 30;
    // Four copies of 2^30 sum to 2^32, which is 0 in 32 bits, so the average is 0.
    const auto wrap = reduce_i_thumbnail(words_image(2, 2, std::vector<std::int32_t>(4, big)), 1, 1, 2, 2);
    EXPECT_EQ(words_of<std::int32_t>(*wrap), (std::vector<std::int32_t>{0}));
    // Edge boxes add samples one at a time in double: no wrap.
    const auto edge = reduce_i_thumbnail(words_image(3, 1, std::vector<std::int32_t>{0, 0, big}), 2, 1, 2, 1);
    EXPECT_EQ(words_of<std::int32_t>(*edge), (std::vector<std::int32_t>{0, big}));
    // A 3 x 3 grid by 2 x 2 gives these boxes: {1, 2, 4, 5} averages 3, the right edge {3, 6}
    // gives 4.5, the bottom edge {7, 8} gives 7.5, and the corner 9 stays.
    const auto f = reduce_f_thumbnail(words_image(3, 3, std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8, 9}), 2, 2, 2, 2);
    EXPECT_EQ(words_of<float>(*f), (std::vector<float>{3.0f, 4.5f, 7.5f, 9.0f}));
    // A 0 as the first size argument gives a zero-width result of height 2 rather than an error.
    EXPECT_EQ(reduce_f_thumbnail(words_image(3, 3, std::vector<float>(9)), 0, 2, 2, 2)->dimensions(),
              (std::pair{0u, 2u}));
}

TEST(Reduce, SixteenBitAndFloatLayoutsAverageTheirOwnSamples) {
    // Pixels (1000, 60000) and (3000, 60001) average to 2000 and 60000.5, which rounds up to
    // 60001. The third pixel is an edge box and is kept.
    const std::vector<std::uint16_t> v = {1000, 60000, 3000, 60001, 7, 8};
    const auto r = execute_reduce(DynamicImage(*ImageLumaA16::from_raw(3, 1, v)), 2, 1, std::nullopt);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->tag(), DynamicTag::ImageLumaA16);
    EXPECT_EQ(r->get_if<ImageLumaA16>()->as_raw(), (std::vector<std::uint16_t>{2000, 60001, 7, 8}));
    // 16-bit grey storage holds the sample values whatever the mode's byte order:
    // 255 and 256 average (rounded up) to 256 in each.
    for (const char* m : {"I;16", "I;16L", "I;16B", "I;16N"}) {
        const auto r16 = execute_reduce(DynamicImage(*ImageLuma16::from_raw(2, 1, {255, 256})), 2, 1, m);
        ASSERT_TRUE(r16);
        EXPECT_EQ(r16->get_if<ImageLuma16>()->as_raw(), (std::vector<std::uint16_t>{256})) << m;
    }
    // Float samples are averaged without clamping: (0.25 + 0.75) / 2 = 0.5, (-1 + 1) / 2 = 0 and
    // (0.5 + 2) / 2 = 1.25.
    const std::vector<float> f = {0.25f, -1.0f, 0.5f, 0.75f, 1.0f, 2.0f};
    const auto rf = execute_reduce(DynamicImage(*ImageRgb32F::from_raw(2, 1, f)), 2, 1, std::nullopt);
    ASSERT_EQ(rf->tag(), DynamicTag::ImageRgb32F);
    EXPECT_EQ(rf->get_if<ImageRgb32F>()->as_raw(), (std::vector<float>{0.5f, 0.0f, 1.25f}));
}

}  // namespace
