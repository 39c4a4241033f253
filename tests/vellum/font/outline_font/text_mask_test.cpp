/*
 * Checks the low-level steps of building a text mask. These are reading one coverage byte from a
 * rendered glyph bitmap in each pixel mode, and pasting glyph bitmaps into a grey mask at 26.6 pen
 * positions, with clipping and bottom-up rows. They also include composing one colour pixel and
 * expanding a grey mask to RGBA with an ink colour.
 */
#include "vellum/font/outline_font/text_mask.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using vellum::font::outline_font::bitmap_coverage;
using vellum::font::outline_font::compose_color_pixel;
using vellum::font::outline_font::grayscale_mask_to_rgba;
using vellum::font::outline_font::paste_rendered_bitmaps;
using vellum::font::outline_font::RenderedBitmap;
using vellum::font::outline_font::TextMask;

// RenderedBitmap takes its fields in the order rows, width, pitch, bytes, mode, x, left, top, so
// the trailing arguments left, top and x are reordered when the struct is built.
RenderedBitmap bitmap(std::uint32_t rows, std::uint32_t width, std::int32_t pitch, std::vector<std::uint8_t> bytes,
                      std::uint8_t mode, std::int32_t left = 0, std::int32_t top = 0, std::int32_t x = 0) {
    return RenderedBitmap{rows, width, pitch, std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes)),
                          mode, x, left, top};
}

TEST(TextMaskCoverage, PixelModes) {
    struct Case {
        RenderedBitmap b;
        std::vector<std::uint8_t> row0;
    };
    // Mode 1 is one bit per pixel, high bit first; bit 6 of the second byte is column 9. Mode 3 is
    // two bits per pixel times 85 (0b10 gives 170). Mode 4 is four bits times 17 (0x8 gives 136).
    // Mode 2 uses the bytes as they are.
    const Case cases[] = {
        {bitmap(1, 10, 2, {0b10100000, 0b01000000}, 1), {255, 0, 255, 0, 0, 0, 0, 0, 0, 255}},
        {bitmap(1, 4, 1, {0b00011011}, 3), {0, 85, 170, 255}},
        {bitmap(1, 3, 2, {0xF1, 0x80}, 4), {255, 17, 136}},
        {bitmap(1, 3, 3, {0, 9, 200}, 2), {0, 9, 200}},
        // Bytes past the buffer's end read as 0.
        {bitmap(1, 4, 4, {7, 8}, 2), {7, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        for (std::uint32_t j = 0; j < c.row0.size(); ++j) {
            EXPECT_EQ(bitmap_coverage(c.b, 0, j), c.row0[j]) << "mode " << int(c.b.pixel_mode) << " column " << j;
        }
    }
}

TEST(TextMaskCoverage, ColourPixelsCoverByAlphaLessLuminance) {
    // Premultiplied BGRA: black covers fully, white at full alpha not at
    // all, transparent never.
    const auto b = bitmap(1, 4, 16, {0, 0, 0, 255, 255, 255, 255, 255, 9, 9, 9, 0, 40, 80, 120, 128}, 7);
    EXPECT_EQ(bitmap_coverage(b, 0, 0), 255);
    EXPECT_EQ(bitmap_coverage(b, 0, 1), 0);
    EXPECT_EQ(bitmap_coverage(b, 0, 2), 0);
    // The weights 4731, 46868 and 13937 sum to 65536 and apply to the squared B, G and R. Here
    // luma is 7754, so coverage is 128 - 60 = 68. For white, 255 - 65025 / 128 is negative and
    // gives 0.
    const std::uint32_t luma = (40u * 40 * 4731 + 80u * 80 * 46868 + 120u * 120 * 13937) >> 16;
    EXPECT_EQ(bitmap_coverage(b, 0, 3), 128 - luma / 128);
}

TEST(TextMaskPaste, OverlapsCombineWithoutPassingFull) {
    // The second glyph's pen x of 64 is one pixel in 26.6 units, so the two glyphs overlap only in
    // column 1.
    std::vector<std::uint8_t> mask(3, 0);
    const std::vector<RenderedBitmap> glyphs{bitmap(1, 2, 2, {128, 255}, 2, 0, 0, 0),
                                             bitmap(1, 2, 2, {128, 100}, 2, 0, 0, 64)};
    paste_rendered_bitmaps(glyphs, mask, 3, 1, 0, 0);
    // 128 over 255 stays 255; 128 over 128 is 128 + 128 x 127 / 255 = 192.
    EXPECT_EQ(mask[0], 128);
    EXPECT_EQ(mask[1], 255);
    EXPECT_EQ(mask[2], 100);
    std::vector<std::uint8_t> twice(1, 0);
    const std::vector<RenderedBitmap> same{bitmap(1, 1, 1, {128}, 2), bitmap(1, 1, 1, {128}, 2)};
    paste_rendered_bitmaps(same, twice, 1, 1, 0, 0);
    EXPECT_EQ(twice[0], 192);
}

TEST(TextMaskPaste, PlacementClippingAndBottomUpRows) {
    // Rows stored bottom-up (negative pitch): source row 0 is the last
    // stored byte.
    std::vector<std::uint8_t> mask(4 * 4, 0);
    const std::vector<RenderedBitmap> glyphs{bitmap(3, 1, -1, {3, 2, 1}, 2, 1, 1, 64)};
    paste_rendered_bitmaps(glyphs, mask, 4, 4, 0, -128);
    // Column: floor((0 + 64 + 32) / 64) + left 1 = 2. Row: -(floor((-128 + 32) / 64) + 1) = 1.
    EXPECT_EQ(mask[1 * 4 + 2], 1);
    EXPECT_EQ(mask[2 * 4 + 2], 2);
    EXPECT_EQ(mask[3 * 4 + 2], 3);
    int inked = 0;
    for (auto v : mask) inked += v != 0;
    EXPECT_EQ(inked, 3);

    // Parts outside the mask on every side are skipped.
    std::vector<std::uint8_t> small(2 * 2, 0);
    // Pen 0 with left -1 and top 1 starts the glyph at column -1 and row -1 by the placement
    // above. Its 4 by 4 block covers the whole 2 by 2 mask, and the outer row and column on each
    // side are dropped.
    const std::vector<RenderedBitmap> big{bitmap(4, 4, 4, std::vector<std::uint8_t>(16, 9), 2, -1, 1)};
    paste_rendered_bitmaps(big, small, 2, 2, 0, 0);
    EXPECT_EQ(small, (std::vector<std::uint8_t>{9, 9, 9, 9}));
}

TEST(TextMaskColour, CompositionExamples) {
    std::uint8_t px[4] = {0, 0, 0, 0};
    // The un-premultiplied colour of BGRA (40, 80, 120, 128) at coverage 128.
    compose_color_pixel(px, 239, 159, 79, 128);
    EXPECT_EQ(px[0], 239);
    EXPECT_EQ(px[1], 159);
    EXPECT_EQ(px[2], 79);
    EXPECT_EQ(px[3], 128);
    // Coverage 0 changes nothing (and divides by nothing).
    std::uint8_t blank[4] = {0, 0, 0, 0};
    compose_color_pixel(blank, 255, 255, 255, 0);
    EXPECT_EQ(blank[3], 0);
    // Full coverage replaces; partial over opaque mixes.
    std::uint8_t opaque[4] = {0, 0, 255, 255};
    // Full coverage writes the new colour and alpha over the old.
    compose_color_pixel(opaque, 255, 0, 0, 255);
    EXPECT_EQ((std::vector<int>{opaque[0], opaque[1], opaque[2], opaque[3]}), (std::vector<int>{255, 0, 0, 255}));
    std::uint8_t half[4] = {0, 0, 255, 255};
    // At coverage 128 over an opaque pixel, alpha stays 255 and each channel moves about halfway:
    // 255 × 128 / 255 and 255 × 127 / 255.
    compose_color_pixel(half, 255, 0, 0, 128);
    EXPECT_EQ(half[3], 255);
    EXPECT_NEAR(half[0], 128, 1);
    EXPECT_NEAR(half[2], 127, 1);
}

TEST(TextMaskColour, GreyMaskToRgba) {
    const TextMask grey{{0, 7, 255}, 3, 1};
    const TextMask rgba = grayscale_mask_to_rgba(grey, 0x11223344);
    EXPECT_EQ(rgba.width, 3);
    // Each pixel takes the ink's low three bytes, lowest first, with the grey coverage as alpha in
    // place of the ink's top byte; coverage 0 gives an all-zero pixel.
    EXPECT_EQ(rgba.buffer, (std::vector<std::uint8_t>{0, 0, 0, 0, 0x44, 0x33, 0x22, 7, 0x44, 0x33, 0x22, 255}));
}

}  // namespace
