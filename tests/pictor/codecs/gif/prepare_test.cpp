/*
 * Checks how prepare_image_with_token turns a decoded image into a GIF palette of RGB triples, one
 * index byte per pixel and an optional transparent index, with the expected bytes given per case
 * for RGB, grey, bilevel, indexed and RGBA input. Other tests check which modes are refused and
 * with which error, and how record_rgb_color caps an ExactHistogram at 256 colours. They also
 * check how many work units a bilevel frame spends on a token, and when keep_or_compact_entries
 * keeps a palette whole or renumbers its used entries. A null token is passed wherever no budget
 * is measured.
 */
#include "pictor/codecs/gif/prepare.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <set>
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

// Builds a one-row P8 image whose width is the number of index bytes; the palette's colour bytes
// and alpha bytes are given apart, and an empty alpha list gives a palette without alpha.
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
            // The second pass walks the colours backwards, so with n = 3 the colour numbers run 0
            // 1 2 2 1 0 and each appears exactly twice.
            const std::uint32_t c = pass ? n - 1 - i : i;
            // The first and last bytes are the low and high byte of c, so colours stay distinct up
            // to n = 65536 even though the middle byte wraps: c = 256 gives (0, 0, 1), unlike c =
            // 0 at (0, 0, 0).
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
    // Grey input comes back as grey triples, and indexed input keeps its palette and indices; in
    // the alpha case entries 1 and 2 both have alpha 0, and the lower one, 1, is expected as the
    // transparent index.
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
    // A bilevel frame gets all 256 grey levels, 768 bytes, whatever it uses; the loop checks that
    // the middle byte of entry i is i.
    ASSERT_EQ(r->palette.size(), 768u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(r->palette[3 * i + 1], i);
    // Set bits map to index 255 and clear bits to 0: row one's bits 1010 0000 and the top two of
    // 0111 1111 give 255 0 255 0 0 0 0 0 0 255, and row two's zero byte and 11 give eight 0s, then
    // 255 255.
    EXPECT_EQ(r->indices, (Bytes{255, 0, 255, 0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255}));
    EXPECT_FALSE(r->transparency.has_value());
}

TEST(GifPrepare, ExactPaletteUpTo256Colours) {
    // 256 distinct colours, each used twice, still fit the exact path, so the palette holds
    // exactly 256 entries.
    auto r = prepare_image_with_token(rgb_with_colours(256), nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->palette.size(), 3u * 256);
    // Every pixel's entry is its own colour.
    const DecodedImage src = rgb_with_colours(256);
    // Reads each pixel's entry back from the palette and compares it with the source pixel, so any
    // merge or mix-up of colours fails here.
    for (std::size_t i = 0; i < r->indices.size(); ++i) {
        const std::size_t e = 3 * std::size_t{r->indices[i]};
        ASSERT_EQ((Bytes{r->palette[e], r->palette[e + 1], r->palette[e + 2]}),
                  (Bytes{src.pixels[3 * i], src.pixels[3 * i + 1], src.pixels[3 * i + 2]}))
            << "pixel " << i;
    }
    // A 257th colour goes to the nearest-colour quantiser: at most 256 entries, no transparency.
    auto more = prepare_image_with_token(rgb_with_colours(257), nullptr);
    ASSERT_TRUE(more.has_value()) << more.error();
    // Only an upper bound on entries is checked, but there must still be one index per pixel, 514
    // for this row.
    EXPECT_LE(more->palette.size(), 3u * 256);
    EXPECT_EQ(more->indices.size(), 2u * 257);
    EXPECT_FALSE(more->transparency.has_value());
}

TEST(GifPrepare, RefusedLayouts) {
    // The mode says RGB but color_type says RGBA; the mismatch alone gets the same refusal as an
    // unsupported mode.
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
    // P8 without a palette is a parameter error, not an unsupported mode.
    EXPECT_EQ(prepare_image_with_token(image_of(ImageMode::P8, 1, 1, {0}), nullptr).error(),
              CodecError::parameter("indexed GIF input requires a palette"));
}

TEST(GifPrepare, HistogramKeepsFirstAppearanceAndStopsAt256) {
    ExactHistogram h;
    // Colours enter in order of first appearance; the repeat of (5, 5, 5) below raises its count
    // to 2 without adding an entry.
    EXPECT_TRUE(record_rgb_color(h, {5, 5, 5}));
    EXPECT_TRUE(record_rgb_color(h, {1, 1, 1}));
    EXPECT_TRUE(record_rgb_color(h, {5, 5, 5}));
    // Every one of these colours ends in 9, so none repeats the first two and the histogram
    // reaches exactly 256 colours.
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
    // The token has no limit and only counts; tick() after the call reads the units spent.
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(prepare_image_with_token(image_of(ImageMode::L1, 3, 5, Bytes(5, 0)), &token).has_value());
    // Five rows of three pixels spend five units, one per row.
    EXPECT_EQ(token.tick(), 5u);
}

TEST(GifPrepare, KeepOrCompactEntries) {
    using pictor::codecs::gif::prepare::keep_or_compact_entries;
    using pictor::codecs::gif::prepare::PreparedImage;
    // A 256-entry palette whose entry e is (e, 255 - e, 1); the cases differ in the entries used.
    Bytes palette;
    // The red byte of each entry equals its entry number, which lets the checks below tell which
    // original entry a compacted entry came from.
    for (int e = 0; e < 256; ++e) palette.insert(palette.end(), {static_cast<std::uint8_t>(e), static_cast<std::uint8_t>(255 - e), 1});
    // Bytes from `from` up to but not including `to`, `step` apart.
    const auto range = [](int from, int to, int step) {
        Bytes b;
        for (int e = from; e < to; e += step) b.push_back(static_cast<std::uint8_t>(e));
        return b;
    };
    struct Case {
        const char* what;
        Bytes indices;
        std::optional<std::uint8_t> transparency;
        bool kept;
        std::optional<std::uint8_t> new_transparency;
    };
    Bytes scattered = range(0, 200, 1);
    scattered[150] = 255;  // 199 of 0..199 and entry 255: not the first 200
    // The transparent index follows its entry to its new number: with used entries 0..149,
    // 151..199 and 255, entry 255 is the 200th used and becomes 199, and with even entries only,
    // 40 becomes 40 / 2 = 20.
    const Case cases[] = {
        {"entries 0..199 of 256 are kept whole", range(0, 200, 1), 7, true, 7},
        {"entries 0..99: not above half, compacted", range(0, 100, 1), 99, false, 99},
        {"200 scattered entries are compacted", scattered, 255, false, 199},
        {"even entries only", range(0, 256, 2), 40, false, 20},
        {"an unused transparent entry reads 0", range(10, 20, 1), 3, false, 0},
    };
    for (const Case& c : cases) {
        auto r = keep_or_compact_entries(PreparedImage{palette, c.indices, c.transparency}, nullptr);
        ASSERT_TRUE(r.has_value()) << c.what;
        EXPECT_EQ(r->transparency, c.new_transparency) << c.what;
        if (c.kept) {
            EXPECT_EQ(r->palette, palette) << c.what;
            EXPECT_EQ(r->indices, c.indices) << c.what;
            continue;
        }
        // Used entries only, in ascending order, and every pixel still shows its colour.
        const std::set<std::uint8_t> used(c.indices.begin(), c.indices.end());
        ASSERT_EQ(r->palette.size(), 3 * used.size()) << c.what;
        std::size_t k = 0;
        for (const std::uint8_t e : used) {
            EXPECT_EQ(r->palette[3 * k], e) << c.what;
            ++k;
        }
        // Each pixel's new entry must carry the red byte of its old entry number, so every pixel
        // still shows the same colour.
        for (std::size_t i = 0; i < c.indices.size(); ++i) ASSERT_EQ(r->palette[3 * r->indices[i]], c.indices[i]) << c.what;
    }
}

TEST(GifPrepare, RgbaFrames) {
    struct Case {
        const char* what;
        DecodedImage image;
        Bytes palette;
        Bytes indices;
        std::optional<std::uint8_t> transparency;
    };
    // Only alpha 0 counts as transparent, and an empty frame gives an empty palette, no indices
    // and no transparent index.
    const Case cases[] = {
        {"one opaque colour: one entry after compaction", image_of(ImageMode::Rgba8, 3, 1, {9, 8, 7, 255, 9, 8, 7, 255, 9, 8, 7, 255}),
         {9, 8, 7}, {0, 0, 0}, std::nullopt},
        // Transparent pixels of different colours take the first one's colour: one entry.
        {"clear pixels share one entry",
         image_of(ImageMode::Rgba8, 5, 1, {9, 8, 7, 255, 200, 0, 0, 0, 9, 8, 7, 255, 0, 0, 200, 0, 9, 8, 7, 255}),
         {9, 8, 7, 200, 0, 0}, {0, 1, 0, 1, 0}, 1},
        {"alpha 1 is not transparent", image_of(ImageMode::Rgba8, 2, 1, {0, 0, 0, 1, 0, 0, 0, 1}), {0, 0, 0}, {0, 0},
         std::nullopt},
        {"no pixels", image_of(ImageMode::Rgba8, 0, 0, {}), {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        auto r = prepare_image_with_token(c.image, nullptr);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
        EXPECT_EQ(r->palette, c.palette) << c.what;
        EXPECT_EQ(r->indices, c.indices) << c.what;
        EXPECT_EQ(r->transparency, c.transparency) << c.what;
    }
}

// Opaque red and blue over transparent black with a soft shadow (alpha 16) sharing the clear
// pixels' bucket: that bucket's mean alpha is 3, so no used entry has alpha 0 and the empty
// entries (0, 0, 0, 0) at the end are the only ones that do. The transparent index must be the
// entry the clear pixels use, not one of those: compacted away, it would become entry 0 (red).
TEST(GifPrepare, SoftShadowKeepsClearPixelsClear) {
    Bytes px;
    const auto put = [&](std::initializer_list<std::uint8_t> c, int n) {
        for (int i = 0; i < n; ++i) px.insert(px.end(), c);
    };
    // 250 red, 80 clear, 20 shadow and 50 blue pixels fill the 400-pixel row; clear and shadow
    // together average (80 × 0 + 20 × 16) / 100 = 3.2.
    put({200, 0, 0, 255}, 250);
    put({0, 0, 0, 0}, 80);
    put({0, 0, 0, 16}, 20);
    put({0, 0, 200, 255}, 50);
    auto r = prepare_image_with_token(image_of(ImageMode::Rgba8, 400, 1, px), nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_TRUE(r->transparency.has_value());
    // Index 250 is the first clear pixel because the 250 red ones come first, and 399 is the last
    // blue one.
    EXPECT_EQ(r->indices[250], *r->transparency);  // the first clear pixel
    EXPECT_NE(r->indices[0], *r->transparency);     // red stays opaque
    EXPECT_NE(r->indices[399], *r->transparency);   // blue too
    // Three entries remain: red, the bucket shared by clear and shadow pixels, and blue.
    EXPECT_EQ(r->palette.size(), 9u);
}
