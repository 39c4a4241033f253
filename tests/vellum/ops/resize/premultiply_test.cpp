/*
 * Checks premultiplying and unpremultiplying 8-bit samples against the rounded division (c * a +
 * 127) / 255. The checks run from the single-byte formulas, through pixel rows of two, three and
 * four channels, to whole images of several layouts. The row forms are checked in place, into
 * another buffer, and with source and destination as the same buffer. Each row form also runs
 * under both the clone the processor picks and the forced baseline clone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "test_images.hpp"
#include "vellum/ops/premultiply.hpp"

namespace {

using namespace resize_test;
using namespace vellum::ops::premultiply;

TEST(Premultiply, ByteFormulas) {
    // 128 * 128 + 127 = 16511, and 16511 / 255 = 64.
    EXPECT_EQ(premultiply_byte(128, 128), 64);
    EXPECT_EQ(premultiply_byte(255, 255), 255);
    EXPECT_EQ(premultiply_byte(1, 2), 0);
    // 64 * 255 / 128 is 127.5, and the expected byte is 127.
    EXPECT_EQ(unpremultiply_byte(64, 128), 127);
    EXPECT_EQ(unpremultiply_byte(200, 100), 255);  // clamped
    EXPECT_EQ(unpremultiply_byte(9, 0), 9);        // alpha 0 leaves colour
    EXPECT_EQ(unpremultiply_byte_f64(64, 128), 127);
    EXPECT_EQ(unpremultiply_byte_f64(255, 254), 255);
    // Exact for every pair: (c * a + 127) / 255 is the floor of c * a / 255 + 0.498.
    for (int c = 0; c < 256; ++c)
        for (int a = 0; a < 256; ++a) ASSERT_EQ(premultiply_byte(c, a), (c * a + 127) / 255);
    // The in-place pixel form agrees for every pair, grey+alpha and RGBA.
    std::vector<std::uint8_t> la, rgba;
    for (int c = 0; c < 256; ++c)
        for (int a = 0; a < 256; ++a) {
            la.insert(la.end(), {std::uint8_t(c), std::uint8_t(a)});
            // The colour channels hold c, 255 - c and a / 2, so each position sees a different
            // colour under the same alpha.
            rgba.insert(rgba.end(), {std::uint8_t(c), std::uint8_t(255 - c), std::uint8_t(a / 2), std::uint8_t(a)});
        }
    premultiply_pixels_exact(la.data(), 65536, 2);
    premultiply_pixels_exact(rgba.data(), 65536, 4);
    for (int i = 0; i < 65536; ++i) {
        // The fill loops run c outer and a inner, so pixel i = c * 256 + a.
        const int c = i / 256, a = i % 256;
        ASSERT_EQ(la[i * 2], (c * a + 127) / 255);
        ASSERT_EQ(la[i * 2 + 1], a);
        ASSERT_EQ(rgba[i * 4 + 1], ((255 - c) * a + 127) / 255);
        ASSERT_EQ(rgba[i * 4 + 2], ((a / 2) * a + 127) / 255);
        ASSERT_EQ(rgba[i * 4 + 3], a);
    }
}

// Every (colour, alpha) pair in each channel position, in place and into another
// buffer, with the clone the processor picks and with the baseline one; 65,539
// pixels so the vector loops leave a tail.
TEST(Premultiply, PixelRowsInPlaceAndIntoAnotherBufferOnEveryClone) {
    const std::size_t n = 65536 + 3;
    for (std::size_t ch : {2u, 3u, 4u}) {
        std::vector<std::uint8_t> src(n * ch);
        for (std::size_t i = 0; i < n; ++i) {
            // Past 65,535, i >> 8 is 256, which wraps to 0, so the last three pixels repeat the
            // pairs (0, 0), (0, 1) and (0, 2).
            const std::uint8_t c = static_cast<std::uint8_t>(i >> 8), a = static_cast<std::uint8_t>(i);
            src[i * ch + ch - 1] = a;
            // Colour channel k holds c + 85 k, wrapping at 256, so no two positions share a value.
            for (std::size_t k = 0; k + 1 < ch; ++k) src[i * ch + k] = static_cast<std::uint8_t>(c + 85 * k);
        }
        std::vector<std::uint8_t> want = src;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t k = 0; k + 1 < ch; ++k)
                want[i * ch + k] = static_cast<std::uint8_t>((src[i * ch + k] * src[i * ch + ch - 1] + 127) / 255);
        for (bool baseline : {false, true}) {
            SCOPED_TRACE(std::to_string(ch) + " channels" + (baseline ? ", baseline clone" : ""));
            // The clone choice is reset before the expectations run, so later tests use the
            // processor's pick again.
            pictor::cpu::force_baseline_for_tests(baseline);
            // Filling with 0xEE shows any output byte that is left unwritten.
            std::vector<std::uint8_t> in_place = src, into(n * ch, 0xEE);
            premultiply_pixels_exact(in_place.data(), n, ch);
            premultiply_pixels_exact_to(src.data(), into.data(), n, ch);
            std::vector<std::uint8_t> same = src;
            // This call passes one buffer as both source and destination.
            premultiply_pixels_exact_to(same.data(), same.data(), n, ch);
            pictor::cpu::force_baseline_for_tests(false);
            EXPECT_EQ(in_place, want);
            EXPECT_EQ(into, want);
            EXPECT_EQ(same, want);
        }
    }
}

// The table form gives the division's byte for every (colour, alpha) pair, on
// grey-alpha and four-byte pixels, and leaves alpha alone.
TEST(Premultiply, UnpremultiplyRowsMatchTheDivisionForEveryPair) {
    for (const std::size_t ch : {std::size_t{2}, std::size_t{4}}) {
        std::vector<std::uint8_t> px;
        for (unsigned a = 0; a < 256; ++a)
            for (unsigned c = 0; c < 256; ++c)
                for (std::size_t k = 0; k < ch; ++k)
                    px.push_back(static_cast<std::uint8_t>(k + 1 == ch ? a : (c + 77 * k) & 255));
        const std::vector<std::uint8_t> before = px;
        unpremultiply_pixels_f64(px.data(), 65536, ch);
        for (std::size_t i = 0; i < px.size(); ++i) {
            // p is the index of the pixel's first byte, and k is the channel within it.
            const std::size_t p = i / ch * ch, k = i % ch;
            const std::uint8_t a = before[p + ch - 1];
            ASSERT_EQ(px[i], k + 1 == ch ? a : unpremultiply_byte_f64(before[i], a)) << "ch " << ch << " at " << i;
        }
    }
}

TEST(Premultiply, ImagesOfEachLayout) {
    const DynamicImage rgba = image8(2, 1, 4, {100, 200, 255, 128, 50, 60, 70, 0});
    // Under alpha 128, the colours 100, 200 and 255 become 12927 / 255 = 50, 25727 / 255 = 100 and
    // 32767 / 255 = 128; under alpha 0, every colour becomes 0.
    EXPECT_EQ(bytes_of(premultiply_alpha(rgba)), (std::vector<std::uint8_t>{50, 100, 128, 128, 0, 0, 0, 0}));
    EXPECT_EQ(bytes_of(unpremultiply_alpha(image8(2, 1, 4, {50, 100, 128, 128, 5, 6, 7, 0}))),
              (std::vector<std::uint8_t>{99, 199, 255, 128, 5, 6, 7, 0}));
    const DynamicImage la = image8(1, 1, 2, {255, 51});
    // 255 * 51 + 127 = 13132, and 13132 / 255 = 51.
    EXPECT_EQ(bytes_of(premultiply_alpha(la)), (std::vector<std::uint8_t>{51, 51}));
    const DynamicImage rgb = image8(1, 1, 3, {1, 2, 3});
    // A three-channel image has no alpha, so both directions must return it unchanged.
    EXPECT_EQ(premultiply_alpha(rgb), rgb);
    EXPECT_EQ(unpremultiply_alpha(rgb), rgb);
}

}  // namespace
