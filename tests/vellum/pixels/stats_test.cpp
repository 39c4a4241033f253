// Statistics from histograms, the colour census and its order, scalar extrema and
// entropy.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "vellum/image/stats.hpp"

namespace {

using namespace vellum::image;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA16;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb16;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

// std::get throws if v holds a different alternative, so a wrong statistic type fails the test.
template <typename T>
const T& get(const StatValue& v) {
    return std::get<T>(v);
}

// A one-row image of the given layout from flat samples.
template <typename B>
DynamicImage row(std::uint32_t width, std::vector<typename B::Subpixel> samples) {
    return DynamicImage(*B::from_raw(width, 1, std::move(samples)));
}

// Splits each 32-bit value into four little-endian bytes, so 0x01020304 becomes 04 03 02 01. This
// matches four-byte pixel storage.
std::vector<std::uint8_t> scalar_bytes(const std::vector<std::uint32_t>& bits) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t b : bits)
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(b >> (8 * k)));
    return out;
}

std::uint32_t fbits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(StatFromHistogram, WorkedExample) {
    std::vector<double> h(256, 0.0);
    h[10] = 3;
    h[20] = 1;
    // h[10] = 3 and h[20] = 1 give count 4, sum 30+20 = 50 and sum2 300+400 = 700. The mean is
    // 12.5, the rms is √(700/4) = √175, and the variance is 175 − 12.5² = 18.75. The median is 10,
    // since value 10 already holds 3 of the 4 counts.
    const StatResult r = stat_from_histogram(h);
    EXPECT_EQ(get<std::vector<std::int64_t>>(r.count), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(get<std::vector<double>>(r.sum), (std::vector<double>{50}));
    EXPECT_EQ(get<std::vector<double>>(r.sum2), (std::vector<double>{700}));
    EXPECT_EQ(get<std::vector<double>>(r.mean), (std::vector<double>{12.5}));
    EXPECT_EQ(get<std::vector<std::int64_t>>(r.median), (std::vector<std::int64_t>{10}));
    EXPECT_EQ(get<std::vector<double>>(r.rms), (std::vector<double>{std::sqrt(175.0)}));
    EXPECT_EQ(get<std::vector<double>>(r.var), (std::vector<double>{18.75}));
    EXPECT_EQ(get<std::vector<double>>(r.stddev), (std::vector<double>{std::sqrt(18.75)}));
    EXPECT_EQ(get<std::vector<IntPair>>(r.extrema), (std::vector<IntPair>{{10, 20}}));
}

TEST(StatFromHistogram, EmptyZeroAndShortBands) {
    // An empty histogram gives empty vectors for every statistic.
    const StatResult empty = stat_from_histogram({});
    for (const StatValue* v : {&empty.count, &empty.median})
        EXPECT_TRUE(get<std::vector<std::int64_t>>(*v).empty());
    for (const StatValue* v : {&empty.sum, &empty.sum2, &empty.mean, &empty.rms, &empty.var, &empty.stddev})
        EXPECT_TRUE(get<std::vector<double>>(*v).empty());
    EXPECT_TRUE(get<std::vector<IntPair>>(empty.extrema).empty());

    // 300 counts: two bands; the second is the last 44 counts.
    std::vector<double> h(300, 0.0);
    // Index 299 is offset 43 within the second band (256..299).
    h[256 + 43] = 2;
    const StatResult two = stat_from_histogram(h);
    EXPECT_EQ(get<std::vector<std::int64_t>>(two.count), (std::vector<std::int64_t>{0, 2}));
    EXPECT_EQ(get<std::vector<double>>(two.mean), (std::vector<double>{0, 43}));
    // The all-zero band: median 255, extrema (255, 0).
    EXPECT_EQ(get<std::vector<std::int64_t>>(two.median), (std::vector<std::int64_t>{255, 43}));
    EXPECT_EQ(get<std::vector<IntPair>>(two.extrema), (std::vector<IntPair>{{255, 0}, {43, 43}}));
}

TEST(StatFromHistogram, NegativeAndNanCountsStayFinite) {
    // Counts come from the caller; a negative total gives zero statistics and a
    // NaN variance is replaced by 0.
    std::vector<double> h(256, 0.0);
    // A total of -4 gives mean and variance 0 and leaves min at 255. An infinite count makes the
    // variance NaN, which becomes 0, and the count saturates to INT64_MAX when converted.
    h[5] = -4;
    const BandStats neg = band_stats_from_histogram(h);
    EXPECT_EQ(neg.mean, 0.0);
    EXPECT_EQ(neg.var, 0.0);
    EXPECT_EQ(neg.min, 255.0);
    h[5] = std::numeric_limits<double>::infinity();
    const BandStats inf = band_stats_from_histogram(h);
    EXPECT_EQ(inf.var, 0.0);
    EXPECT_EQ(StatResult::from_bands(std::vector<BandStats>{inf}).count,
              StatValue(std::vector<std::int64_t>{INT64_MAX}));
}

TEST(ColorCensus, CountStep) {
    ColorCensus c;
    // count_color returns true only on the first sighting of a key and increments the count on
    // repeats.
    EXPECT_TRUE(count_color(c, 7));
    EXPECT_FALSE(count_color(c, 7));
    EXPECT_TRUE(count_color(c, 8));
    EXPECT_EQ(c.at(7), 2u);
    EXPECT_EQ(c.at(8), 1u);
}

TEST(ColorCensus, OrderByLayout) {
    // LA: odd grey values first, then larger keys: (1, 0) before (2, 0).
    const auto la = census_colors("LA", row<ImageLumaA8>(3, {2, 0, 1, 0, 2, 0}), 256);
    ASSERT_TRUE(la && *la);
    EXPECT_EQ((*la)->kind, CensusKind::LumaAlpha);
    EXPECT_EQ((*la)->entries, (std::vector<ColorCount>{{1, 0x0100}, {2, 0x0200}}));

    // The RGB key is red<<16 | green<<8 | blue. Two pixels are (0, 0, 255), giving key 0x0000FF
    // with count 2.
    const auto rgb = census_colors("RGB", row<ImageRgb8>(3, {0, 0, 255, 1, 2, 3, 0, 0, 255}), 256);
    ASSERT_TRUE(rgb && *rgb);
    EXPECT_EQ((*rgb)->entries, (std::vector<ColorCount>{{1, 0x010203}, {2, 0x0000FF}}));

    // 16-bit RGB is narrowed first ((s + 128) / 257): 0xFFFF and 0xFF80 both give 255,
    // 0x00FF and 0x0100 both give 1.
    const auto rgb16 = census_colors("RGB", row<ImageRgb16>(2, {0xFFFF, 0, 0x00FF, 0xFF80, 0, 0x0100}), 256);
    ASSERT_TRUE(rgb16 && *rgb16);
    EXPECT_EQ((*rgb16)->entries, (std::vector<ColorCount>{{2, 0xFF0001}}));

    const auto rgba = census_colors("RGBA", row<ImageRgba8>(2, {1, 2, 3, 4, 200, 0, 0, 0}), 256);
    ASSERT_TRUE(rgba && *rgba);
    // The RGBA key puts red in the top byte, so (200, 0, 0, 0) is 0xC8000000.
    EXPECT_EQ((*rgba)->entries, (std::vector<ColorCount>{{1, 0xC8000000}, {1, 0x01020304}}));

    const auto l = census_colors("L", row<ImageLuma8>(4, {9, 3, 9, 200}), 256);
    ASSERT_TRUE(l && *l);
    EXPECT_EQ((*l)->entries, (std::vector<ColorCount>{{1, 3}, {2, 9}, {1, 200}}));

    // 16-bit grey and alpha: converted to 8 bits, then the LA order.
    const auto la16 = census_colors("LA", row<ImageLumaA16>(2, {0x0202, 0, 0x0101, 0}), 256);
    ASSERT_TRUE(la16 && *la16);
    EXPECT_EQ((*la16)->entries, (std::vector<ColorCount>{{1, 0x0100}, {1, 0x0200}}));
}

TEST(ColorCensus, ScalarModes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Census of "F" and "I" modes reads each four-byte RGBA8 pixel as one 32-bit scalar.
    auto f_img = [](const std::vector<std::uint32_t>& bits) {
        return row<ImageRgba8>(static_cast<std::uint32_t>(bits.size()), scalar_bytes(bits));
    };
    // -0.0 and +0.0 are one colour with both pixels counted.
    const auto zero = census_colors("F", f_img({fbits(-0.0f), fbits(0.0f)}), 256);
    ASSERT_TRUE(zero && *zero);
    EXPECT_EQ((*zero)->kind, CensusKind::Float);
    EXPECT_EQ((*zero)->entries, (std::vector<ColorCount>{{2, fbits(0.0f)}}));

    // Total order, descending: +NaN, +inf, 1.5, -2, -inf, -NaN.
    const std::uint32_t neg_nan = fbits(nan) | 0x80000000u;
    const auto f = census_colors("F", f_img({fbits(-2.0f), neg_nan, fbits(1.5f), fbits(-inf), fbits(nan), fbits(inf)}), 256);
    ASSERT_TRUE(f && *f);
    std::vector<std::uint32_t> keys;
    for (const ColorCount& c : (*f)->entries) keys.push_back(c.key);
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{fbits(nan), fbits(inf), fbits(1.5f), fbits(-2.0f), fbits(-inf), neg_nan}));

    // The samples are -5, 7, 7 and INT32_MIN. The expected order, 7, -5, INT32_MIN, is descending
    // as signed integers, and 7 counts twice.
    const auto i = census_colors("I", f_img({static_cast<std::uint32_t>(-5), 7, 7, 0x80000000u}), 256);
    ASSERT_TRUE(i && *i);
    EXPECT_EQ((*i)->kind, CensusKind::Int);
    EXPECT_EQ((*i)->entries, (std::vector<ColorCount>{{2, 7}, {1, static_cast<std::uint32_t>(-5)}, {1, 0x80000000u}}));
}

TEST(ColorCensus, MaxColorsAndWrongMode) {
    const DynamicImage l = row<ImageLuma8>(3, {1, 2, 3});
    // The maximum is inclusive: three colours with a limit of 2 give no list, and a limit of 3
    // gives all three. Neither is an error.
    EXPECT_FALSE(census_colors("L", l, 2)->has_value());
    EXPECT_EQ(census_colors("L", l, 3).value()->entries.size(), 3u);

    // Many distinct colours and a small maximum: the answer is "too many".
    ImageRgba8 big(256, 256);
    auto px = big.inner_pixels_mut();
    // Red and green hold the low and high bytes of the pixel number, so all 65536 pixels are
    // distinct colours.
    for (std::size_t i = 0; i < px.size() / 4; ++i) {
        px[4 * i] = static_cast<std::uint8_t>(i);
        px[4 * i + 1] = static_cast<std::uint8_t>(i >> 8);
    }
    EXPECT_FALSE(census_colors("RGBA", DynamicImage(big), 10)->has_value());
    const auto all = census_colors("RGBA", DynamicImage(big), 65536);
    ASSERT_TRUE(all && *all);
    EXPECT_EQ((*all)->entries.size(), 65536u);

    // The storage is valid L8, but every I;16 mode name is refused.
    for (const char* m : {"I;16", "I;16L", "I;16B", "I;16N"}) {
        const auto r = census_colors(m, l, 256);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), VlmError::value_error("image has wrong mode"));
    }
}

TEST(ColorCensus, ThroughTheImage) {
    // getcolors takes the mode from the Image itself, so two pixels holding the float 1.0 merge
    // into one entry.
    const Image img = Image::from_dynamic(row<ImageRgba8>(2, scalar_bytes({fbits(1.0f), fbits(1.0f)})), "F");
    const auto r = getcolors(img, 256);
    ASSERT_TRUE(r && *r) << (r ? "" : r.error().to_string());
    EXPECT_EQ((*r)->entries, (std::vector<ColorCount>{{2, fbits(1.0f)}}));
}

TEST(ScalarExtrema, FloatsIntsAndEmpty) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN samples are skipped, so the extrema are -2 and 1.5, unless every sample is NaN, in which
    // case both ends are NaN.
    EXPECT_EQ(f_extrema(scalar_bytes({fbits(1.5f), fbits(nan), fbits(-2.0f)})), (std::pair{-2.0, 1.5}));
    const auto all_nan = f_extrema(scalar_bytes({fbits(nan), fbits(nan)}));
    ASSERT_TRUE(all_nan.has_value());
    EXPECT_TRUE(std::isnan(all_nan->first) && std::isnan(all_nan->second));
    // Samples compare as signed, so 0xFFFFFFF9 counts as -7.
    EXPECT_EQ(i_extrema(scalar_bytes({5, static_cast<std::uint32_t>(-7), 3})), (std::pair{-7, 5}));
    // A trailing part shorter than 4 bytes is ignored.
    std::vector<std::uint8_t> odd = scalar_bytes({9});
    odd.push_back(0xFF);
    EXPECT_EQ(i_extrema(odd), (std::pair{9, 9}));

    // Empty input gives an internal error for each reader, including a zero-width I;16 image. I;16
    // compares unsigned, so 300, 2 and 65535 give 2..65535.
    EXPECT_EQ(f_extrema({}).error(), VlmError::internal_error("F image has no scalar samples"));
    EXPECT_EQ(i_extrema({}).error(), VlmError::internal_error("I image has no scalar samples"));
    EXPECT_EQ(i16_extrema(ImageLuma16(0, 4)).error(), VlmError::internal_error("I;16 image has no samples"));
    EXPECT_EQ(i16_extrema(*ImageLuma16::from_raw(3, 1, {300, 2, 65535})), (std::pair<std::uint16_t, std::uint16_t>{2, 65535}));
}

TEST(Entropy, Values) {
    // One band, two values in equal numbers: 1 bit.
    const Image two = Image::from_dynamic(row<ImageLuma8>(4, {0, 9, 0, 9}));
    // Half 0s and half 9s gives p = 0.5 each, so the entropy is -2·0.5·log2(0.5) = 1 bit.
    EXPECT_EQ(entropy_with_mask(two, nullptr).value(), 1.0);
    // Three bands each holding one value: log2(3).
    const Image rgb = Image::from_dynamic(row<ImageRgb8>(2, {1, 2, 3, 1, 2, 3}));
    // The bands share one histogram: six samples split evenly over 1, 2 and 3 give log2(3).
    EXPECT_NEAR(entropy_with_mask(rgb, nullptr).value(), std::log2(3.0), 1e-15);
    // 16-bit RGB counts three bands of its 8-bit RGBA form (alpha not counted).
    const Image rgb16 = Image::from_dynamic(row<ImageRgb16>(1, {0xFFFF, 0, 0x0101}));
    // 0xFFFF, 0 and 0x0101 narrow to 255, 0 and 1, which are three distinct values in three bands.
    EXPECT_NEAR(entropy_with_mask(rgb16, nullptr).value(), std::log2(3.0), 1e-15);
    // An all-zero histogram gives negative zero, as the signbit check shows.
    EXPECT_TRUE(std::signbit(entropy_from_histogram(std::vector<std::uint32_t>(256, 0))));
}

TEST(Entropy, Masks) {
    const Image img = Image::from_dynamic(row<ImageLuma8>(4, {0, 9, 0, 7}));
    const Image none = Image::from_dynamic(row<ImageLuma8>(4, {0, 0, 0, 0}));
    // An all-zero mask excludes every pixel, giving -0.0 just like an empty histogram.
    const auto masked_out = entropy_with_mask(img, &none);
    ASSERT_TRUE(masked_out.has_value());
    EXPECT_EQ(*masked_out, 0.0);
    EXPECT_TRUE(std::signbit(*masked_out));  // -0.0

    // Only pixels 1 and 3 count: two values, one each -> 1 bit.
    const Image sel = Image::from_dynamic(row<ImageLuma8>(4, {0, 1, 0, 255}));
    EXPECT_EQ(entropy_with_mask(img, &sel).value(), 1.0);

    // A mask of a different width is refused as a mismatch, and an RGB mask as a bad transparency
    // mask.
    const Image small = Image::from_dynamic(row<ImageLuma8>(3, {1, 1, 1}));
    EXPECT_EQ(entropy_with_mask(img, &small).error(), VlmError::value_error("images do not match"));
    const Image rgb_mask = Image::from_dynamic(row<ImageRgb8>(4, std::vector<std::uint8_t>(12, 1)));
    EXPECT_EQ(entropy_with_mask(img, &rgb_mask).error(), VlmError::value_error("bad transparency mask"));
}

}  // namespace
